// The phone burst benchmark: PHOTOS distinct JPEGs (1,000 by default) of PHOTO_SIZE (160x120 by
// default; 4000x3000 is a phone's 12 MP photo of some 4 MB) posted to the running station's phone
// upload, 8 at a time, while the page imports them. Prints how long the uploads took
// to be answered, the photos a second brought into the library (from the first upload until every
// photo is stored and no placeholder is left), the page's longest blocked stretch meanwhile (the
// longest gap between two turns of a 5 ms timer), how long clicks on the navigation rail took to
// show their panel, the memory of the program, and the native side's processor time per photo beside
// that of vipsthumbnail making the same thumbnail (the longer side 1,500 pixels, quality 85, no
// chroma subsampling) from one of the photos. Uploads the server did not answer with 200 are counted
// by their answer, and the library is then awaited for the photos it took. Run it through
// bench/upload_burst_bench.sh.
//
// BURSTS=N repeats it N times, each in a program of its own with a library of its own, and after
// each burst LISTING seconds (0 by default) of photo lists: a few seconds of lists, then long enough
// without a call that the web view lets its script context go, again and again. It then prints how
// many of the programs crashed (a program that ended while it was driven), with each crash's last
// lines of output. With OUTPUT_DIR set, each program's whole output is kept there too. With WATCH=1
// each program runs with the build's web object watch preloaded (bench/web_object_watch.c), and each
// burst tells how many script contexts WebKit made and how many references of its objects were taken
// or let go off the main thread.
import { spawn, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

import { APP, Driver, ROOT, applicationPid, eventually } from "../tests/e2e/lib/app.mjs";
import { distinctPhotos, postBurst, readQrCode } from "../tests/e2e/lib/phone.mjs";
import { descendants, pssMiB } from "./lib/processes.mjs";

const PHOTOS = Number(process.env.PHOTOS ?? 1000);
const [WIDTH, HEIGHT] = (process.env.PHOTO_SIZE ?? "160x120").split("x").map(Number);
const BURSTS = Number(process.env.BURSTS ?? 1);
const LISTING_SECONDS = Number(process.env.LISTING ?? 0);
const LANES = 8;
const WATCH = process.env.WATCH === "1" ? { LD_PRELOAD: path.resolve(APP, "../../../bench/libvelmora_web_object_watch.so") } : {};
// The web view drops its script context after 10 s without a message, checked every 10 s.
const LISTING_TURN = { listMs: 4000, quietMs: 16000 };
// Photos larger than this many pixels are one photo with noise in it, told apart by a comment
// segment of their own: drawing hundreds of 12 MP photos would take the page minutes.
const DRAWN_PIXELS = 1_000_000;
// With PROFILE=1 the program is sampled with perf during the burst, and where its processor time
// went is told by library and by thread.
const PROFILE = Boolean(process.env.PROFILE);
// Thumbnails vipsthumbnail makes for its processor time.
const VIPS_RUNS = 20;

const programPssMiB = (pid) => descendants(pid).reduce((sum, each) => sum + pssMiB(each), 0);
// The memory of each process of the program, by name.
const pssByProcess = (pid) => {
  const total = {};
  for (const each of descendants(pid)) {
    const { name } = cpuSeconds(each);
    total[name] = (total[name] ?? 0) + pssMiB(each);
  }
  return Object.entries(total).map(([name, mib]) => `${name} ${mib.toFixed(0)}`).join(", ");
};
const seconds = (ms) => (ms / 1000).toFixed(1);
// The processor time a process has used, in seconds, by its name.
function cpuSeconds(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
    return { name, seconds: (Number(fields[11]) + Number(fields[12])) / 100 };
  } catch {
    return { name: "gone", seconds: 0 };
  }
}
const cpuByProcess = (pid) => {
  const total = {};
  for (const each of descendants(pid)) {
    const { name, seconds: used } = cpuSeconds(each);
    total[name] = (total[name] ?? 0) + used;
  }
  return total;
};

// The page's own clock of how long it could not run: a 5 ms timer whose longest gap is kept.
const STRETCH_PROBE = `
  window.__stretch = { longest: 0, last: performance.now() };
  const tick = () => {
    const now = performance.now();
    window.__stretch.longest = Math.max(window.__stretch.longest, now - window.__stretch.last);
    window.__stretch.last = now;
    window.__stretchTimer = setTimeout(tick, 5);
  };
  tick();`;

// A click on a rail tab, from the driver's press to the panel drawn: milliseconds.
async function clickTime(app, tab) {
  const pressed = Date.now();
  await app.click(`nav [title=${tab}]`);
  const shown = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const look = () => (document.querySelector("[data-panel=" + arguments[0] + "]") ? done(Date.now()) : requestAnimationFrame(look));
    look();`, tab);
  return shown - pressed;
}

// One large photo with detail everywhere (so that it weighs what a phone's does), then a copy of it
// per photo with its own JPEG comment after the start of image.
async function largePhotos(app, count) {
  const base64 = await app.driver.executeScript(`
    const [w, h] = arguments;
    const c = document.createElement("canvas"); c.width = w; c.height = h;
    const g = c.getContext("2d");
    const gradient = g.createLinearGradient(0, 0, w, h); gradient.addColorStop(0, "#36c"); gradient.addColorStop(1, "#c63");
    g.fillStyle = gradient; g.fillRect(0, 0, w, h);
    const noise = g.getImageData(0, 0, w, h);
    let seed = 11;
    for (let i = 0; i < noise.data.length; i += 4) {
      seed = (seed * 1103515245 + 12345) & 0x7fffffff;
      const delta = (seed >> 16) % 48 - 24;
      noise.data[i] += delta; noise.data[i + 1] += delta; noise.data[i + 2] -= delta;
    }
    g.putImageData(noise, 0, 0);
    return c.toDataURL("image/jpeg", 0.92).split(",")[1];`, WIDTH, HEIGHT);
  const photo = Buffer.from(base64, "base64");
  return Array.from({ length: count }, (_, i) => {
    const text = Buffer.from(`burst photo ${i}`);
    const segment = Buffer.concat([Buffer.from([0xff, 0xfe, 0, text.length + 2]), text]);
    return Buffer.concat([photo.subarray(0, 2), segment, photo.subarray(2)]);
  });
}

// vipsthumbnail's processor time (user and system, seconds) for one thumbnail of the photo: a run
// over VIPS_RUNS + 1 copies less a run over one, so that its own start is left out.
function vipsThumbnailSeconds(photo) {
  const sources = Array.from({ length: VIPS_RUNS + 1 }, (_, i) => {
    const source = path.join(ROOT, `vips-source-${i}.jpg`);
    writeFileSync(source, photo);
    return source;
  });
  const cpu = (files) => {
    const run = spawnSync("/usr/bin/time", ["-f", "%U %S", "vipsthumbnail", ...files, "-s", "1500x1500", "-o", "%s-thumb.jpg[Q=85,subsample-mode=off]"], { encoding: "utf8" });
    if (run.status !== 0) throw new Error(`vipsthumbnail failed: ${run.stderr}`);
    const [user, system] = run.stderr.trim().split(/\s+/).slice(-2).map(Number);
    return user + system;
  };
  return Math.max(0, cpu(sources) - cpu(sources.slice(0, 1))) / VIPS_RUNS;
}

function startProfile(pid) {
  if (!PROFILE) return null;
  const data = path.join(ROOT, "burst.perf");
  return { data, proc: spawn("perf", ["record", "-q", "-F", "499", "-p", String(pid), "-o", data], { stdio: "ignore" }) };
}

// The largest shares of the samples, by library and by thread, one line each.
async function reportProfile(profile) {
  if (!profile) return;
  const ended = new Promise((resolve) => profile.proc.once("exit", resolve));
  profile.proc.kill("SIGINT");
  await ended;
  for (const sort of ["dso", "comm"]) {
    const report = spawnSync("perf", ["report", "-i", profile.data, "--stdio", "--no-children", "-g", "none", "--sort", sort], { encoding: "utf8" });
    const shares = report.stdout.split("\n").filter((line) => /^\s+\d/.test(line)).slice(0, 8).map((line) => line.trim().replace(/\s+/, " "));
    console.log(`where the native side's time went, by ${sort === "dso" ? "library" : "thread"}: ${shares.join(", ")}`);
  }
}

const alive = (pid) => {
  try {
    return !/^\S+ \(.*\) Z/.test(readFileSync(`/proc/${pid}/stat`, "utf8"));
  } catch {
    return false;
  }
};

const listPhotos = (app) => app.driver.executeAsyncScript(`
  const done = arguments[arguments.length - 1];
  window.__VELMORA__.invoke("get_all_photos").then(
    (library) => done({ stored: library.total_count, placeholders: document.querySelectorAll('[data-thumbnail="placeholder"]').length }),
    (error) => done({ error: String(error) }));`);

// Photo lists for `seconds`: lists back to back for a few seconds, then a quiet stretch, in turns.
// Answers the web processes' memory (PSS, MiB) at the start and at the end of each turn's quiet
// stretch, with the lists made.
async function listingTurns(app, pid, seconds) {
  const webPss = () => descendants(pid).filter((each) => cpuSeconds(each).name.startsWith("WebKitWebProces"))
    .reduce((sum, each) => sum + pssMiB(each), 0);
  const memory = [webPss()];
  let lists = 0;
  const end = Date.now() + seconds * 1000;
  while (Date.now() < end) {
    const turnEnd = Math.min(end, Date.now() + LISTING_TURN.listMs);
    while (Date.now() < turnEnd) {
      const state = await listPhotos(app);
      if (state.error) throw new Error(state.error);
      ++lists;
    }
    await sleep(Math.max(0, Math.min(end - Date.now(), LISTING_TURN.quietMs)));
    memory.push(webPss());
  }
  // The program must still answer after the last quiet stretch, when the web view let its context go.
  const state = await listPhotos(app);
  if (state.error) throw new Error(state.error);
  return { lists, memory };
}

// One burst in a program of its own; prints its measurements.
async function burst(app, driver) {
  await app.mainPage();
  const photos = WIDTH * HEIGHT > DRAWN_PIXELS ? await largePhotos(app, PHOTOS) : await distinctPhotos(app, PHOTOS, WIDTH, HEIGHT);
  const bytes = photos.reduce((sum, photo) => sum + photo.length, 0);
  await app.click("[title='Upload from phone']");
  const qr = await eventually(
    () => app.driver.executeScript("return document.querySelector('img[alt=\"QR Code\"]')?.getAttribute('src');"), 20000, "the QR code");
  const address = readQrCode(qr).replace(/\/\/[^/:]+:/, "//127.0.0.1:");
  const pid = applicationPid(driver.proc.pid);
  const idle = programPssMiB(pid);
  let peak = idle;
  const sampling = setInterval(() => (peak = Math.max(peak, programPssMiB(pid))), 500);

  await app.driver.executeScript(STRETCH_PROBE);
  const profile = startProfile(pid);
  const cpuBefore = cpuByProcess(pid);
  const started = Date.now();
  let answeredAt = 0;
  // Photos answered with 200, once every upload has been answered: what the library should come to.
  let accepted = PHOTOS;
  const uploads = postBurst(address, photos, LANES).then((statuses) => {
    answeredAt = Date.now();
    accepted = statuses.filter((status) => status === 200).length;
    return statuses;
  });
  const clicks = [];
  let stored = 0;
  try {
    for (;;) {
      const state = await listPhotos(app);
      if (state.error) throw new Error(state.error);
      stored = state.stored;
      if (answeredAt && stored >= accepted && state.placeholders === 0) break;
      if (Date.now() - started > 20 * 60_000) {
        const answered = answeredAt ? `all answered, ${accepted} with 200` : "not all answered";
        throw new Error(`only ${stored} of ${PHOTOS} photos stored after 20 minutes (uploads ${answered})`);
      }
      clicks.push(await clickTime(app, "Preview"), await clickTime(app, "Library"));
      await sleep(300);
    }
  } finally {
    clearInterval(sampling);
  }
  const importedAt = Date.now();
  const cpuAfter = cpuByProcess(pid);
  const profiled = reportProfile(profile);
  const longest = await app.driver.executeScript("clearTimeout(window.__stretchTimer); return window.__stretch.longest;");
  const statuses = await uploads;
  await sleep(3000);
  const after = programPssMiB(pid);
  const afterByProcess = pssByProcess(pid);

  const answered200 = statuses.filter((status) => status === 200).length;
  const sorted = [...clicks].sort((a, b) => a - b);
  console.log(`phone burst: ${PHOTOS} photos of ${WIDTH} x ${HEIGHT} (${(bytes / PHOTOS / 1024).toFixed(1)} KiB each), ${LANES} uploads at a time`);
  console.log(`uploads answered: ${answered200} with 200 in ${seconds(answeredAt - started)} s`);
  if (answered200 < PHOTOS) {
    const others = {};
    for (const status of statuses.filter((each) => each !== 200)) others[status] = (others[status] ?? 0) + 1;
    const told = Object.entries(others).map(([status, count]) => `${count} with ${status === "0" ? "no answer (the connection failed)" : status}`);
    console.log(`uploads refused: ${told.join(", ")}`);
  }
  console.log(`in the library: ${stored} photos in ${seconds(importedAt - started)} s, ${(stored / ((importedAt - started) / 1000)).toFixed(1)} photos a second`);
  console.log(`the page's longest blocked stretch meanwhile: ${longest.toFixed(0)} ms`);
  console.log(`rail clicks to their panel meanwhile: ${clicks.length}, median ${sorted[Math.floor(sorted.length / 2)] ?? 0} ms, longest ${sorted.at(-1) ?? 0} ms`);
  const cpu = Object.entries(cpuAfter).filter(([name]) => cpuBefore[name] !== undefined)
    .map(([name, used]) => `${name} ${(used - cpuBefore[name]).toFixed(1)} s`).join(", ");
  console.log(`processor time meanwhile: ${cpu}`);
  const nativePerPhoto = ((cpuAfter.velmora ?? 0) - (cpuBefore.velmora ?? 0)) / PHOTOS;
  const vipsPerPhoto = vipsThumbnailSeconds(photos[0]);
  console.log(`native side's processor time per photo: ${(nativePerPhoto * 1000).toFixed(0)} ms; vipsthumbnail making its thumbnail: ${(vipsPerPhoto * 1000).toFixed(0)} ms (${(nativePerPhoto / vipsPerPhoto).toFixed(2)} x)`);
  await profiled;
  console.log(`memory (PSS of the program and its web processes): before ${idle.toFixed(0)} MiB, peak ${peak.toFixed(0)} MiB, after ${after.toFixed(0)} MiB (${afterByProcess})`);
  if (LISTING_SECONDS > 0) {
    const { lists, memory } = await listingTurns(app, pid, LISTING_SECONDS);
    console.log(`photo lists for ${LISTING_SECONDS} s after the burst: the program answered ${lists} lists`);
    console.log(`web process memory (PSS, MiB) before the lists and after each turn: ${memory.map((mib) => mib.toFixed(0)).join(", ")}`);
  }
}

const crashes = [];
for (let round = 1; round <= BURSTS; ++round) {
  if (BURSTS > 1) console.log(`burst ${round} of ${BURSTS} (${new Date().toISOString()})`);
  // Each program has a library of its own, so every burst finds the same empty library.
  const driver = await Driver.start({ XDG_DATA_HOME: mkdtempSync(path.join(ROOT, "burst-data-")), ...WATCH });
  let app, pid;
  try {
    app = await driver.session();
    pid = applicationPid(driver.proc.pid);
    await burst(app, driver);
  } catch (error) {
    // A program that has ended crashed; anything else is a fault of the benchmark's own.
    if (!pid || alive(pid)) throw error;
    const lines = driver.output().trimEnd().split("\n").slice(-8).join("\n  ");
    crashes.push(round);
    console.log(`burst ${round}: the program (pid ${pid}) ended: ${error.message.split("\n")[0]}\n  ${lines}`);
  } finally {
    await app?.quit();
    driver.stop();
    if (process.env.OUTPUT_DIR) {
      mkdirSync(process.env.OUTPUT_DIR, { recursive: true });
      writeFileSync(path.join(process.env.OUTPUT_DIR, `burst-${round}.log`), driver.output());
    }
    if (WATCH.LD_PRELOAD) {
      const lines = driver.output().split("\n");
      const count = (prefix) => lines.filter((line) => line.startsWith(prefix)).length;
      console.log(`script contexts made: ${count("WEB OBJECT: script context made")}, references of web objects off the main thread: ${count("WEB OBJECT OFF MAIN THREAD")}`);
    }
  }
}
if (BURSTS > 1 || crashes.length) console.log(`crashes: ${crashes.length} of ${BURSTS} bursts${crashes.length ? ` (bursts ${crashes.join(", ")})` : ""}`);
