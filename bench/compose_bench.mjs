// The print benchmark: what the operator waits for, from the Print click to the job file in a queue
// of a private CUPS scheduler (Letter at 600 dpi), for a 24-megapixel and a 200-megapixel photo with
// Auto Enhance, a crop turned 12 degrees and brightness, contrast and saturation, each print
// followed by one-thread libvips doing the same steps (bench/compose_native.cpp). Also the web
// process's peak PSS above its rest and its rest after each print, and the longest stretch the
// page's thread is blocked during a print beside the longest an idle page shows, and the
// application's own process at rest after each print (what a print leaves behind in it) and
// around a page of 16384 x 16384 sent and never printed, then reloaded.
// Run by bench/compose_bench.sh; RUNS (10) prints of the 24 MP photo, LARGE_RUNS (3) of the 200 MP
// (0 leaves that photo out).
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { Driver, applicationPid, eventually } from "../tests/e2e/lib/app.mjs";
import { clickButton, openAdjustmentsDialog, openCropDialog, selectNewPhoto, shownEdits, slide, withWhiteMat } from "../tests/e2e/lib/editor.mjs";
import { makeTestPhoto } from "../tests/e2e/lib/imaging.mjs";
import { chooseCard } from "../tests/e2e/lib/page.mjs";
import { descendants, processorMs, pssMiB, rssMiB } from "./lib/processes.mjs";

const RUNS = Number(process.env.RUNS ?? 10);
const LARGE_RUNS = Number(process.env.LARGE_RUNS ?? 3);
const nativeProgram = process.argv[2];
const fixture = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../tests/printing/cupsd_fixture.sh");

const TURN = 12;
const ADJUSTMENTS = { brightness: 8, contrast: 12, saturation: 15 };
// Letter at 600 dpi; the default 8 x 10 inch frame with a 1 inch mat, turned for the landscape
// photo: an 8 x 6 inch print.
const PAGE = [5100, 6600];
const DPI = 600;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];
const min = (values) => Math.min(...values);

// The PSS in MiB of the web process (the page's process), or of another process named `comm`, under
// the given WebDriver process.
function webProcessPss(driverPid, comm = "WebKitWebProces") {
  let largest = 0;
  for (const pid of descendants(driverPid)) {
    try {
      if (!readFileSync(`/proc/${pid}/comm`, "utf8").startsWith(comm)) continue;
      largest = Math.max(largest, pssMiB(pid));
    } catch {
      // not readable any more
    }
  }
  return largest;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The web process once it has settled: two readings a second apart within 3 MiB of each other.
async function restingPss(driverPid, comm) {
  let last = webProcessPss(driverPid, comm);
  for (let i = 0; i < 30; ++i) {
    await sleep(1000);
    const now = webProcessPss(driverPid, comm);
    if (Math.abs(now - last) < 3) return now;
    last = now;
  }
  return last;
}

// The application's own process once it has settled: its PSS and RSS in MiB.
async function nativeRest(driverPid) {
  const pss = await restingPss(driverPid, "velmora");
  return { pss, rss: rssMiB(applicationPid(driverPid)) };
}

// A timer in the page that notes the longest time its thread could not run.
const watchPage = (app) =>
  app.driver.executeScript(`
    const watch = { last: performance.now(), longest: 0 };
    watch.timer = setInterval(() => { const now = performance.now(); watch.longest = Math.max(watch.longest, now - watch.last); watch.last = now; }, 5);
    window.__benchWatch = watch;`);
const pageLongest = (app) =>
  app.driver.executeScript(`const watch = window.__benchWatch; clearInterval(watch.timer);
    return Math.max(watch.longest, performance.now() - watch.last);`);

// The photo with the edits of the benchmark, as the operator makes them.
async function edit(app, work, photo) {
  const record = await selectNewPhoto(app, work, photo);
  await clickButton(app, "[data-canvas-toolbar]", "Auto Enhance");
  await eventually(async () => /\|enhanced\{.+\}\|/.test((await shownEdits(app)) ?? ""), 120000, "the enhanced photo");
  await openCropDialog(app);
  await slide(app, "rotate", TURN);
  await clickButton(app, "[role=dialog]", "Apply");
  await eventually(async () => new RegExp(`,${TURN}\\|enhanced`).test((await shownEdits(app)) ?? ""), 120000, "the turned crop");
  await openAdjustmentsDialog(app);
  for (const [name, value] of Object.entries(ADJUSTMENTS)) await slide(app, name, value);
  await clickButton(app, "[role=dialog]", "Apply");
  const wanted = `|${ADJUSTMENTS.brightness},${ADJUSTMENTS.contrast},${ADJUSTMENTS.saturation}`;
  await eventually(async () => ((await shownEdits(app)) ?? "").endsWith(wanted), 120000, "the adjustments");
  await app.click("nav [title=Print]");
  await eventually(async () => app.driver.executeScript("return !document.querySelector('[data-canvas-cover=loading]') && !!document.querySelector('[data-print-button]:not([disabled])');"), 60000, "the paper");
  return app.driver.executeScript(`const settings = JSON.parse(localStorage.getItem("kavrel_settings"));
    return { ...window.__velmoraAutomation__.selectedPhoto().operationState, photoMm: [settings.photo_width_mm, settings.photo_height_mm], id: arguments[0] };`, record.id);
}

// The processor time so far of the program and of its web process.
const processorTimes = (driverPid) => ({ program: processorMs(driverPid, "velmora"), web: processorMs(driverPid, "WebKitWebProces") });

// One print from the Print click to its job file, with the web process's peak PSS meanwhile and the
// processor time the program and its web process took for it (to the print's end).
async function print(app, driverPid, jobs) {
  const before = new Set(readdirSync(jobs));
  await watchPage(app);
  const cpuBefore = processorTimes(driverPid);
  let peak = webProcessPss(driverPid);
  const sampler = setInterval(() => (peak = Math.max(peak, webProcessPss(driverPid))), 250);
  const started = performance.now();
  try {
    await app.click("[data-print-button]");
    await eventually(() => readdirSync(jobs).some((name) => name.endsWith(".pdf") && !before.has(name)), 900000, "the job's file");
    const ms = performance.now() - started;
    const blocked = await pageLongest(app);
    await eventually(async () => app.driver.executeScript("return !!document.querySelector('[data-print-button]:not([disabled])');"), 60000, "the print's end");
    const cpuAfter = processorTimes(driverPid);
    const cpu = { program: cpuAfter.program - cpuBefore.program, web: cpuAfter.web - cpuBefore.web };
    return { ms, blocked, cpu, peak: Math.max(peak, webProcessPss(driverPid)) };
  } finally {
    clearInterval(sampler);
  }
}

// What the print's stages logged: the page's times of each stage and the working copy's.
const stageLines = (log) => log.split("\n").filter((line) => /Print: |Working copy /.test(line)).map((line) => line.trim());

// The same steps in libvips on one thread: decode, crop, Auto Enhance, turn, adjustments, fill,
// page, JPEG. Answers its wall and processor time in ms.
function native(photo, state) {
  const crop = state.cropRect;
  const { brightness, contrast, saturation } = state.adjustments;
  const photoPixels = state.photoMm.map((mm) => Math.round((mm / 25.4) * DPI));
  const out = execFileSync(
    nativeProgram,
    [photo, crop.x, crop.y, crop.width, crop.height, crop.rotate, 1 + contrast / 100, brightness * 2.55, ...photoPixels, ...PAGE, "enhance", 1 + saturation / 100].map(String),
    { encoding: "utf8", env: { ...process.env, VIPS_CONCURRENCY: "1" } },
  );
  const [ms, , cpu] = out.trim().split(" ").map(Number);
  return { ms, cpu };
}

async function main() {
  const work = mkdtempSync(path.join(os.tmpdir(), "velmora-print-bench-"));
  const cups = mkdtempSync(path.join(os.tmpdir(), "velmora-print-bench-cups-"));
  execFileSync(fixture, ["start", cups], { stdio: ["ignore", "ignore", "inherit"] });
  const jobs = path.join(cups, "out", "PhotoSink");
  const driver = await Driver.start({ CUPS_SERVER: path.join(cups, "cups.sock") });
  try {
    const app = await driver.session();
    await withWhiteMat(app);
    const pid = driver.proc.pid;
    const results = [];
    for (const [name, size, runs] of [["24 MP", [6000, 4000], RUNS], ["200 MP", [16320, 12240], LARGE_RUNS]]) {
      if (runs === 0) continue;
      const photo = makeTestPhoto(work, `photo-${name.replace(" ", "")}.jpg`, ...size);
      const state = await edit(app, work, photo);
      await watchPage(app);
      await sleep(5000);
      const idle = await pageLongest(app);
      const rest = await restingPss(pid);
      const nativeBefore = await nativeRest(pid);
      const web = [];
      const libvips = [];
      for (let i = 0; i < runs; ++i) {
        const logged = driver.output().length;
        const run = await print(app, pid, jobs);
        run.stages = stageLines(driver.output().slice(logged));
        run.rest = await restingPss(pid);
        run.native = await nativeRest(pid);
        web.push(run);
        libvips.push(native(photo, state));
      }
      results.push({ name, state, idle, rest, nativeBefore, web, libvips });
    }

    // The largest paper, 20 x 30 inches at 600 dpi, from the 24 MP photo unedited: what the
    // application's own process still holds afterwards.
    await app.driver.executeScript(`const settings = JSON.parse(localStorage.getItem("kavrel_settings"));
      localStorage.setItem("kavrel_settings", JSON.stringify({ ...settings, paper_width_mm: 508, paper_height_mm: 762 }));
      location.reload();`);
    await app.ready();
    await app.mainPage();
    await chooseCard(app, `[data-photo-card="${results[0].state.id}"]`);
    await app.click("nav [title=Print]");
    await eventually(async () => app.driver.executeScript("return !document.querySelector('[data-canvas-cover=loading]') && !!document.querySelector('[data-print-button]:not([disabled])');"), 60000, "the large paper");
    const largeBefore = await nativeRest(pid);
    const large = await print(app, pid, jobs);
    const largeAfter = await nativeRest(pid);

    // The largest page, its rows sent as a print sends them and never printed, then the page
    // reloaded: the rows go with the page.
    const unsentBefore = await nativeRest(pid);
    const sent = await app.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      (async () => {
        const side = 16384, rows = Math.floor(${8 * 1024 * 1024} / (side * 3));
        const piece = new Uint8Array(side * rows * 3).fill(200);
        for (let from = 0; from < side; from += rows) {
          const count = Math.min(rows, side - from);
          const answer = await fetch("/native/print-page/rows?page=never-printed&width=" + side + "&height=" + side + "&from=" + from,
            { method: "POST", body: piece.subarray(0, side * count * 3) });
          if (!answer.ok) throw new Error("the rows were answered " + answer.status);
        }
      })().then(() => done(null), (error) => done(String(error)));`);
    if (sent !== null) throw new Error(sent);
    const unsentHeld = await nativeRest(pid);
    await app.driver.navigate().refresh();
    await app.ready();
    const unsentAfter = await nativeRest(pid);
    await app.quit();

    console.log(`Letter at ${DPI} dpi (${PAGE.join(" x ")}), a photo of ${results[0].state.photoMm.join(" x ")} mm; Auto Enhance, a crop turned ${TURN} degrees, ` +
      `brightness ${ADJUSTMENTS.brightness}, contrast ${ADJUSTMENTS.contrast}, saturation ${ADJUSTMENTS.saturation}; the Print click to the job file`);
    for (const { name, state, idle, rest, nativeBefore, web, libvips } of results) {
      const times = web.map((run) => run.ms);
      const nativeTimes = libvips.map((run) => run.ms);
      const program = web.map((run) => run.cpu.program);
      const webCpu = web.map((run) => run.cpu.web);
      const total = web.map((run) => run.cpu.program + run.cpu.web);
      const nativeCpu = libvips.map((run) => run.cpu);
      const crop = state.cropRect;
      console.log("");
      console.log(`${name} photo (crop ${crop.width.toFixed(3)} x ${crop.height.toFixed(3)} of it), ${web.length} prints, each followed by one-thread libvips`);
      console.log(`  print, web view:        min ${min(times).toFixed(0).padStart(6)} ms   median ${median(times).toFixed(0).padStart(6)} ms`);
      console.log(`  libvips, one thread:    min ${min(nativeTimes).toFixed(0).padStart(6)} ms   median ${median(nativeTimes).toFixed(0).padStart(6)} ms`);
      console.log(`  ratio of medians: ${(median(times) / median(nativeTimes)).toFixed(2)} (goal: at most 1); of minimums: ${(min(times) / min(nativeTimes)).toFixed(2)}; ` +
        `run by run: ${times.map((ms, i) => (ms / nativeTimes[i]).toFixed(2)).join(", ")}`);
      console.log(`  processor time a print, median: ${(median(total) / 1000).toFixed(1)} s (the program ${(median(program) / 1000).toFixed(1)} s, ` +
        `its web process ${(median(webCpu) / 1000).toFixed(1)} s), libvips ${(median(nativeCpu) / 1000).toFixed(1)} s: ` +
        `${(median(total) / median(nativeCpu)).toFixed(2)}x (goal: at most 1.5x); each print (program + web process, s): ` +
        `${web.map((run) => `${(run.cpu.program / 1000).toFixed(1)} + ${(run.cpu.web / 1000).toFixed(1)}`).join(", ")}`);
      console.log(`  web process at rest before the prints: ${rest.toFixed(0)} MiB; peak above it: ${(Math.max(...web.map((run) => run.peak)) - rest).toFixed(0)} MiB (goal: at most 600)`);
      console.log(`  at rest after each print (MiB): ${web.map((run) => run.rest.toFixed(0)).join(", ")}; ` +
        `${(web.at(-1).rest - rest).toFixed(0)} MiB over ${web.length} prints (goal: at most 20 over 10)`);
      console.log(`  the last print's stages:\n${web.at(-1).stages.map((line) => `    ${line}`).join("\n")}`);
      console.log(`  longest stretch the page's thread was blocked: ${Math.max(...web.map((run) => run.blocked)).toFixed(0)} ms during a print, ` +
        `${idle.toFixed(0)} ms on the idle page (goal: at most 100 ms more)`);
      const natives = web.map((run) => run.native);
      console.log(`  the application's process at rest (MiB PSS / RSS): before the prints ${nativeBefore.pss.toFixed(0)} / ${nativeBefore.rss.toFixed(0)}; ` +
        `after each print ${natives.map(({ pss, rss }) => `${pss.toFixed(0)} / ${rss.toFixed(0)}`).join(", ")}`);
      console.log(`  after the last print, above its rest after the first: ${(natives.at(-1).pss - natives[0].pss).toFixed(0)} MiB PSS, ` +
        `${(natives.at(-1).rss - natives[0].rss).toFixed(0)} MiB RSS (goal: at most 30 after 10 prints)`);
    }
    console.log("");
    console.log(`20 x 30 in at ${DPI} dpi (12000 x 18000), the 24 MP photo unedited: printed in ${(large.ms / 1000).toFixed(1)} s; ` +
      `the application's process held ${(largeAfter.pss - largeBefore.pss).toFixed(0)} MiB more afterwards (${largeBefore.pss.toFixed(0)} -> ${largeAfter.pss.toFixed(0)} MiB PSS, ` +
      `${largeBefore.rss.toFixed(0)} -> ${largeAfter.rss.toFixed(0)} MiB RSS; goal: at most 50)`);
    const memory = ({ pss, rss }) => `${pss.toFixed(0)} / ${rss.toFixed(0)}`;
    console.log(`16384 x 16384 page (805 MB of rows) sent and never printed, the application's process (MiB PSS / RSS): ${memory(unsentBefore)} before, ` +
      `${memory(unsentHeld)} with its rows, ${memory(unsentAfter)} once the page reloaded (goal: back to within 30 of before)`);
  } finally {
    driver.stop();
    execFileSync(fixture, ["stop", cups], { stdio: "inherit" });
    execFileSync("rm", ["-rf", work, cups]);
  }
}

await main();
