// The print composition benchmark: composing Letter at 600 dpi from a 24-megapixel JPEG with a
// crop, a turn and adjustments, and from it and a 200-megapixel JPEG with Auto Enhance too, in the
// real web view of the real binary, beside the same steps done natively with libvips
// (bench/compose_native.cpp); the longest stretch the page's script is blocked while it composes,
// the image library's load time in the page and in its worker, and the memory of the web process.
// Run by bench/compose_bench.sh.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";

import { Driver } from "../tests/e2e/lib/app.mjs";
import { descendants, pssMiB } from "./lib/processes.mjs";
import { composeInPage, inPage, makeTestPhoto, printSettings } from "../tests/e2e/lib/imaging.mjs";

const RUNS = Number(process.env.RUNS ?? 3);
const nativeProgram = process.argv[2];

// Letter at 600 dpi; a 7.5 x 9.5 inch photo filled from the middle of the photo, turned 3 degrees.
const CROP = { x: 0.25, y: 0.02, width: 0.5, height: 0.96, rotate: 3, rotated: false };
const settings = printSettings({ photo_width_mm: 190.5, photo_height_mm: 241.3, dpi: 600 });
const PHOTO = [4500, 5700];
const PAGE = [5100, 6600];
const linearEdits = { adjustments: { brightness: 8, contrast: 12, saturation: 0 }, rotation: 0, autoEnhance: false, cropRect: CROP };
const allEdits = { ...linearEdits, adjustments: { ...linearEdits.adjustments, saturation: 15 } };
const enhancedEdits = { ...linearEdits, autoEnhance: true };
const LARGE = [16320, 12240];

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The PSS in MiB of the web process (the page's process) under the given WebDriver process.
function webProcessPss(driverPid) {
  let largest = 0;
  for (const pid of descendants(driverPid)) {
    try {
      if (!readFileSync(`/proc/${pid}/comm`, "utf8").startsWith("WebKitWebProces")) continue;
      largest = Math.max(largest, pssMiB(pid));
    } catch {
      // not readable any more
    }
  }
  return largest;
}

// Reading a process's memory map holds back the process itself, so timed runs are not sampled:
// the peak comes from one run of its own.
async function withPeak(driverPid, work) {
  let peak = webProcessPss(driverPid);
  const timer = setInterval(() => (peak = Math.max(peak, webProcessPss(driverPid))), 100);
  try {
    return { result: await work(), peak: Math.max(peak, webProcessPss(driverPid)) };
  } finally {
    clearInterval(timer);
  }
}

// Composes in the page as the print flow does (the stored file read, then composed), with a timer
// that notes the longest time the page's script could not run meanwhile, while the file is read
// and while the page is composed.
function composeWatched(session, photo, edits) {
  return inPage(
    session,
    `const [filePath, state, settings] = args;
     let last = performance.now();
     let longest = 0;
     const timer = setInterval(() => {
       const now = performance.now();
       longest = Math.max(longest, now - last);
       last = now;
     }, 5);
     try {
       const base64 = await window.__VELMORA__.invoke("read_file_as_base64", { filePath });
       const reading = Math.max(longest, performance.now() - last);
       longest = 0;
       const started = performance.now();
       await a.replayOperationsForPrint("data:image/jpeg;base64," + base64, state, settings, null);
       return { ms: performance.now() - started, reading, blocked: Math.max(longest, performance.now() - last) };
     } finally {
       clearInterval(timer);
     }`,
    photo,
    edits,
    settings,
  );
}

function native(photo, gain, offset, concurrency, enhance = false) {
  const runs = [];
  for (let i = 0; i < RUNS; ++i) {
    const out = execFileSync(
      nativeProgram,
      [photo, CROP.x, CROP.y, CROP.width, CROP.height, CROP.rotate, gain, offset, ...PHOTO, ...PAGE, ...(enhance ? ["enhance"] : [])].map(String),
      { encoding: "utf8", env: { ...process.env, VIPS_CONCURRENCY: String(concurrency) } },
    );
    const [ms, peak] = out.trim().split(" ").map(Number);
    runs.push({ ms, peak });
  }
  return { ms: median(runs.map((r) => r.ms)), peak: median(runs.map((r) => r.peak)) };
}

async function main() {
  const work = mkdtempSync(path.join(os.tmpdir(), "velmora-compose-bench-"));
  const photo = makeTestPhoto(work);
  const largePhoto = makeTestPhoto(work, "photo-200mp.jpg", ...LARGE);
  const driver = await Driver.start();
  try {
    // Load times and memory, each from a fresh start of the application.
    const loads = [];
    for (let i = 0; i < RUNS; ++i) {
      const session = await driver.session();
      const load = await inPage(
        session,
        `await a.ensureImageLibrary();
         const [measure] = performance.getEntriesByName("image-library-load");
         await a.initImageWorker();
         const canvas = document.createElement("canvas");
         canvas.width = canvas.height = 16;
         const src = canvas.toDataURL("image/png");
         let started = performance.now();
         await a.sendWorkerRequest("assess", { src });
         const first = performance.now() - started;
         started = performance.now();
         await a.sendWorkerRequest("assess", { src });
         return { page: measure.duration, workerFirst: first, workerNext: performance.now() - started };`,
      );
      if (load.error) throw new Error(load.error);
      load.pssWithBoth = webProcessPss(driver.proc.pid);
      loads.push(load);
      await session.quit();
    }

    const session = await driver.session();
    await inPage(session, "await a.ensureImageLibrary(); return true;");
    const pssLibrary = webProcessPss(driver.proc.pid);
    const web = {};
    for (const [name, edits] of [["linear", linearEdits], ["all", allEdits]]) {
      const compose = async () => {
        const result = await composeInPage(session, photo, "image/jpeg", edits, settings, null);
        if (result.error) throw new Error(result.error);
        return result.ms;
      };
      const times = [];
      for (let i = 0; i < RUNS; ++i) times.push(await compose());
      const { peak } = await withPeak(driver.proc.pid, compose);
      web[name] = { ms: median(times), peak };
    }
    const watched = {};
    for (const [name, file] of [["24 MP", photo], ["200 MP", largePhoto]]) {
      const runs = [];
      for (let i = 0; i < RUNS; ++i) {
        const run = await composeWatched(session, file, enhancedEdits);
        if (run.error) throw new Error(run.error);
        runs.push(run);
      }
      const { peak, result: after } = await withPeak(driver.proc.pid, async () => {
        const run = await composeWatched(session, file, enhancedEdits);
        if (run.error) throw new Error(run.error);
        return webProcessPss(driver.proc.pid);
      });
      watched[name] = {
        ms: median(runs.map((r) => r.ms)),
        blocked: Math.max(...runs.map((r) => r.blocked)),
        reading: Math.max(...runs.map((r) => r.reading)),
        peak,
        after,
      };
    }
    await session.quit();

    const gain = 1 + linearEdits.adjustments.contrast / 100;
    const offset = linearEdits.adjustments.brightness * 2.55;
    const vipsAll = native(photo, gain, offset, 0);
    const vipsOne = native(photo, gain, offset, 1);
    const vipsEnhanced = { "24 MP": native(photo, gain, offset, 1, true), "200 MP": native(largePhoto, gain, offset, 1, true) };

    const line = (label, ms, peak) => console.log(`${label.padEnd(52)} ${ms.toFixed(0).padStart(6)} ms  ${peak.toFixed(0).padStart(6)} MiB`);
    console.log(`Letter at 600 dpi (5100 x 6600) from a 6000 x 4000 JPEG: crop 50 % x 96 %, turn 3 degrees, fill 4500 x 5700 (median of ${RUNS})`);
    console.log(`${"".padEnd(52)} ${"time".padStart(9)}  ${"peak".padStart(10)}`);
    line("web view: brightness and contrast (peak PSS)", web.linear.ms, web.linear.peak);
    line("web view: brightness, contrast, saturation", web.all.ms, web.all.peak);
    line("libvips, one process, all threads (peak RSS)", vipsAll.ms, vipsAll.peak);
    line("libvips, one process, one thread", vipsOne.ms, vipsOne.peak);
    console.log(`ratio, web view to libvips (all threads): ${(web.linear.ms / vipsAll.ms).toFixed(2)} x   (goal: at most 3 x)`);
    console.log(`ratio, web view to libvips (one thread):  ${(web.linear.ms / vipsOne.ms).toFixed(2)} x`);
    console.log("");
    console.log(`The same with Auto Enhance, from the 6000 x 4000 and from a ${LARGE.join(" x ")} JPEG (median of ${RUNS})`);
    for (const name of Object.keys(watched)) {
      const run = watched[name];
      line(`web view, ${name} (peak PSS)`, run.ms, run.peak);
      line(`libvips, one thread, ${name} (peak RSS)`, vipsEnhanced[name].ms, vipsEnhanced[name].peak);
      console.log(`  ratio to libvips one thread: ${(run.ms / vipsEnhanced[name].ms).toFixed(2)} x (goal: at most 2 x); ` +
        `peak PSS goal 600 MiB; PSS after the print ${run.after.toFixed(0)} MiB; ` +
        `longest blocked stretch of the page while composing ${run.blocked.toFixed(0)} ms (goal: under 100 ms), ` +
        `while the stored file is read ${run.reading.toFixed(0)} ms`);
    }
    console.log("");
    console.log(`Image Library ready in the page:            ${median(loads.map((l) => l.page)).toFixed(0)} ms after its load began`);
    console.log(`first worker request (loads the library):   ${median(loads.map((l) => l.workerFirst)).toFixed(0)} ms`);
    console.log(`next worker request:                        ${median(loads.map((l) => l.workerNext)).toFixed(0)} ms`);
    console.log(`web process PSS, library in the page:       ${pssLibrary.toFixed(0)} MiB`);
    console.log(`web process PSS, library in page and worker: ${median(loads.map((l) => l.pssWithBoth)).toFixed(0)} MiB`);
  } finally {
    driver.stop();
    execFileSync("rm", ["-rf", work]);
  }
}

await main();
