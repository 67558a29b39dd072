// The pixels' road of a print, step by step, in the real web view: the deltas of a working copy the
// size of the 24 MP benchmark's (4628 x 4000 RGB) undone byte by byte and a 32-bit word at a time;
// a Letter page at 600 dpi (5100 x 6600 RGB) and the photo's area of it (4800 x 3600) sent to the
// native side as rows in pieces of 8 MB and of 2 MB; and ten seconds of the page with a turning
// spinner and without. Each step's wall time, and the processor time of the program and of its web
// process meanwhile. All of it on the page's thread: the page's policy lets no test script into a
// worker. Run by bench/print_transport_bench.sh.
import { Driver } from "../tests/e2e/lib/app.mjs";
import { processorMs } from "./lib/processes.mjs";

const RUNS = Number(process.env.RUNS ?? 3);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];

// The page's own timing of `script` (an async function's body answering nothing; it may time its
// own part in `timed`), with the processor time the program and its web process took meanwhile
// (all of the script's, the untimed part too).
async function measured(app, pid, script) {
  const before = { program: processorMs(pid, "velmora"), web: processorMs(pid, "WebKitWebProces") };
  const ms = await app.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    const started = performance.now(); let timed;
    (async () => { ${script} })().then(() => done(timed ?? performance.now() - started), (error) => done(-1 - String(error).length));`);
  if (ms < 0) throw new Error(`the step failed: ${script.slice(0, 80)}`);
  return { ms, program: processorMs(pid, "velmora") - before.program, web: processorMs(pid, "WebKitWebProces") - before.web };
}

// Bytes of a working copy's size, made quickly (the making is not timed).
const MAKE = `const rows = new Uint8Array(Math.ceil((4628 * 3) / 4) * 4 * 4000);
    for (let at = 0; at < rows.length; at += 65536) crypto.getRandomValues(rows.subarray(at, Math.min(rows.length, at + 65536)));`;

// Steps whose script times itself: it sets `timed` to the ms of the part that counts.
const UNDELTA = {
  "undo the deltas byte by byte (55.5 MB)": `${MAKE} const rowBytes = 4628 * 3; const started = performance.now();
    for (let at = rowBytes; at < rows.length; ++at) rows[at] = (rows[at] + rows[at - rowBytes]) & 255;
    timed = performance.now() - started;`,
  "undo the deltas a word at a time (55.5 MB)": `${MAKE} const stride = Math.ceil((4628 * 3) / 4); const words = new Int32Array(rows.buffer);
    const started = performance.now();
    for (let at = stride; at < words.length; ++at) { const a = words[at], b = words[at - stride]; words[at] = ((a & 0x7f7f7f7f) + (b & 0x7f7f7f7f)) ^ ((a ^ b) & 0x80808080); }
    timed = performance.now() - started;`,
};

const rowsSent = (name, width, height, piece, area) => [
  `send ${name} in pieces of ${piece} MB (${((width * height * 3) / 1e6).toFixed(0)} MB)`,
  `const rowBytes = ${width} * 3; const rgb = new Uint8Array(rowBytes * ${height}).fill(200);
    const perPiece = Math.max(1, Math.floor((${piece} * 1024 * 1024) / rowBytes));
    for (let from = 0; from < ${height}; from += perPiece) {
      const rows = Math.min(perPiece, ${height} - from);
      const answer = await fetch("app://localhost/native/print-page/rows?page=bench&width=5100&height=6600&${area}from=" + from,
        { method: "POST", body: rgb.subarray(from * rowBytes, (from + rows) * rowBytes) });
      if (!answer.ok) throw new Error(await answer.text());
    }`,
];

const SENDING = [
  rowsSent("the whole page", 5100, 6600, 8, ""),
  rowsSent("the photo's area", 4800, 3600, 8, "x=150&y=1500&area_width=4800&area_height=3600&"),
  rowsSent("the photo's area", 4800, 3600, 2, "x=150&y=1500&area_width=4800&area_height=3600&"),
];

const SPINNER = {
  "10 s of the page at rest": `await new Promise((resolve) => setTimeout(resolve, 10000));`,
  "10 s of the page with a turning spinner": `const spinner = document.createElement("div");
    spinner.className = "animate-spin"; spinner.style.cssText = "position:fixed;left:10px;top:10px;width:16px;height:16px;border:2px solid #36c";
    document.body.append(spinner);
    await new Promise((resolve) => setTimeout(resolve, 10000)); spinner.remove();`,
};

async function main() {
  const driver = await Driver.start();
  try {
    const app = await driver.session();
    await app.mainPage();
    const pid = driver.proc.pid;
    const steps = { ...UNDELTA, ...Object.fromEntries(SENDING), ...SPINNER };
    const results = Object.fromEntries(Object.keys(steps).map((name) => [name, []]));
    for (let run = 0; run < RUNS; ++run) {
      for (const [name, script] of Object.entries(steps)) results[name].push(await measured(app, pid, script));
    }
    await app.quit();
    console.log(`The pixels' road in the web view, medians of ${RUNS} runs: wall time, processor time of the program and of its web process`);
    for (const [name, runs] of Object.entries(results)) {
      const [ms, program, web] = ["ms", "program", "web"].map((key) => median(runs.map((run) => run[key])));
      console.log(`  ${name.padEnd(52)} ${(ms / 1000).toFixed(2).padStart(6)} s   program ${(program / 1000).toFixed(2).padStart(5)} s   web process ${(web / 1000).toFixed(2).padStart(5)} s`);
    }
  } finally {
    driver.stop();
  }
}

await main();
