// Library benchmark: a library of PHOTOS stored photos (5,000 by default) in the real window. Prints
// the time from the Library panel being shown to the first screen of thumbnails drawn (at the page's
// start, and when the tab is chosen again), how many thumbnails are read again on a tab switch, and
// then scrolls the panel end to end as an operator would (a flick of a few screens, a stop, the next
// flick once the stop's thumbnails show): how long each stop takes to show its thumbnails, the
// longest gap between two frames, and the memory (PSS of the program and its web processes) at the
// first screen, at its peak during the scroll and once the scroll has stopped. Run it through
// bench/library_bench.sh, which provides the display and a fresh application home.
import { execFileSync } from "node:child_process";
import { linkSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

import { Driver, ROOT, eventually, velmoraWindows } from "../tests/e2e/lib/app.mjs";
import { importPaths } from "./lib/library.mjs";
import { descendants, pssMiB } from "./lib/processes.mjs";

const PHOTOS = Number(process.env.PHOTOS ?? 5000);
const RUNS = Number(process.env.RUNS ?? 3);
const [PHOTO_WIDTH, PHOTO_HEIGHT] = (process.env.PHOTO_SIZE ?? "3000x2000").split("x").map(Number);
// Screens one flick of the scroll passes, and how long it takes.
const FLICK_SCREENS = Number(process.env.FLICK_SCREENS ?? 4);
const FLICK_MS = 400;
// Imports the library is filled with at a time.
const FILL_AT_ONCE = 8;
// Seconds after the scroll's last stop that its memory is read.
const SETTLE_S = Number(process.env.SETTLE_S ?? 10);

// Page scripts: `__firstScreen(since)` waits, frame by frame, until every card in the panel's visible
// area shows its decoded thumbnail and answers when that happened, after `since` (performance.now()
// times); `__flicks(n)` scrolls the panel by up to n flicks, each followed by a stop that lasts until
// its screen is drawn; the bridge's reads of thumbnails are counted.
const PAGE_SCRIPTS = `
  const panel = () => document.querySelector("aside");
  const visibleCards = () => {
    const view = panel()?.getBoundingClientRect();
    if (!view) return [];
    return [...document.querySelectorAll("[data-photo-card]")].filter((card) => { const r = card.getBoundingClientRect(); return r.bottom > view.top && r.top < view.bottom; });
  };
  // What the visible tiles show, for a screen that took long: "image 10, loading 2".
  const shown = () => {
    const kinds = {};
    for (const card of visibleCards()) {
      const kind = card.querySelector("[data-thumbnail]")?.getAttribute("data-thumbnail") ?? "nothing";
      kinds[kind] = (kinds[kind] ?? 0) + 1;
    }
    return Object.entries(kinds).map(([kind, n]) => kind + " " + n).join(", ");
  };
  const drawn = () => {
    const visible = visibleCards();
    return visible.length > 0 && visible.every((card) => {
      const image = card.querySelector("[data-thumbnail=image]");
      return image && (!(image instanceof HTMLImageElement) || (image.complete && image.naturalWidth > 0));
    });
  };
  window.__firstScreen = (since) => new Promise((resolve) => {
    // A screen that never draws (a tile that failed) ends the wait after 30 s.
    const check = () => {
      if (drawn()) resolve({ at: performance.now(), ms: performance.now() - since });
      else if (performance.now() - since > 30000) resolve({ at: performance.now(), ms: performance.now() - since, shown: shown() });
      else requestAnimationFrame(check);
    };
    check();
  });
  // The longest gap between two frames since the last time it was asked for.
  let lastFrame = performance.now(), longestGap = 0;
  const frame = (now) => { longestGap = Math.max(longestGap, now - lastFrame); lastFrame = now; requestAnimationFrame(frame); };
  requestAnimationFrame(frame);
  const takeGap = () => { const gap = longestGap; longestGap = 0; return gap; };
  window.__flicks = async (count, screens, flickMs) => {
    const stops = [];
    const unfinished = [];
    let movingGap = 0, stoppedGap = 0, atEnd = false;
    for (let flick = 0; flick < count && !atEnd; ++flick) {
      const scroller = panel();
      const from = scroller.scrollTop;
      const to = Math.min(scroller.scrollHeight - scroller.clientHeight, from + screens * scroller.clientHeight);
      takeGap();
      const start = performance.now();
      await new Promise((resolve) => {
        const step = (now) => {
          const progress = Math.min(1, (now - start) / flickMs);
          scroller.scrollTop = from + (to - from) * progress;
          if (progress < 1) requestAnimationFrame(step); else resolve();
        };
        requestAnimationFrame(step);
      });
      movingGap = Math.max(movingGap, takeGap());
      const stopped = performance.now();
      const stop = await window.__firstScreen(stopped);
      stops.push(stop.ms);
      if (stop.shown) unfinished.push(stop.shown);
      stoppedGap = Math.max(stoppedGap, takeGap());
      atEnd = scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 1;
    }
    return { stops, unfinished, movingGap, stoppedGap, atEnd };
  };
  // Thumbnails read: as Base64 through the bridge, or by a photo's id from the app scheme, in a
  // tiles' worker or on the page. The bridge itself is frozen; its messages to the native side are
  // counted instead, and so are the page's requests to its workers.
  window.__thumbnailReads = 0;
  const channel = window.webkit.messageHandlers.velmora;
  const post = channel.postMessage.bind(channel);
  channel.postMessage = (message) => {
    if (JSON.parse(message).cmd === "read_file_as_base64") window.__thumbnailReads++;
    return post(message);
  };
  if (channel.postMessage === post) throw new Error("the bridge's messages cannot be counted");
  const thumbnailAddress = (address) => typeof address === "string" && address.startsWith("/native/photo-thumbnail/");
  const toWorker = Worker.prototype.postMessage;
  Worker.prototype.postMessage = function (message, ...rest) {
    if (thumbnailAddress(message?.source)) window.__thumbnailReads++;
    return toWorker.call(this, message, ...rest);
  };
  const pageFetch = window.fetch.bind(window);
  window.fetch = (input, ...rest) => {
    if (thumbnailAddress(String(input))) window.__thumbnailReads++;
    return pageFetch(input, ...rest);
  };`;

// The program with its web processes.
const programPssMiB = (pid) => descendants(pid).reduce((sum, each) => sum + pssMiB(each), 0);
// The same by process name: where the memory is.
function pssByProcess(pid) {
  const total = {};
  for (const each of descendants(pid)) {
    let name = "gone";
    try {
      const stat = readFileSync(`/proc/${each}/stat`, "utf8");
      name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
    } catch {}
    total[name] = (total[name] ?? 0) + pssMiB(each);
  }
  return Object.entries(total).filter(([, mib]) => mib >= 1).map(([name, mib]) => `${name} ${mib.toFixed(0)}`).join(", ");
}

// The application the WebDriver started: the child of the driver running the binary under test.
function applicationPid(driver) {
  return descendants(driver.proc.pid).find((pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0")[0] === process.env.VELMORA_APP_BIN;
    } catch {
      return false;
    }
  });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const format = (values) => `median ${median(values).toFixed(0)} ms (min ${Math.min(...values).toFixed(0)}, max ${Math.max(...values).toFixed(0)})`;
const verdict = (ok) => (ok ? "met" : "NOT met");

// A photo of a common camera shape with detail in it, so that its thumbnail (at most 1,500 pixels a
// side) weighs what a real one does; the library holds it under PHOTOS names.
async function fillLibrary(app) {
  const stored = (await app.invoke("get_all_photos", {})).value?.total_count ?? 0;
  if (stored >= PHOTOS) {
    console.log(`library: ${stored} photos already stored`);
    return;
  }
  const jpeg = await app.driver.executeScript(`
    const [w, h] = arguments;
    const c = document.createElement("canvas"); c.width = w; c.height = h;
    const g = c.getContext("2d");
    const gradient = g.createLinearGradient(0, 0, w, h); gradient.addColorStop(0, "#36c"); gradient.addColorStop(1, "#c63");
    g.fillStyle = gradient; g.fillRect(0, 0, w, h);
    let seed = 7;
    const random = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
    for (let i = 0; i < w * h / 1000; ++i) {
      g.fillStyle = "hsl(" + Math.floor(random() * 360) + ",60%," + Math.floor(30 + random() * 40) + "%)";
      g.fillRect(random() * w, random() * h, (4 + random() * 60) * w / 3000, (4 + random() * 60) * w / 3000);
    }
    return c.toDataURL("image/jpeg", 0.9).split(",")[1];`, PHOTO_WIDTH, PHOTO_HEIGHT);
  const camera = path.join(ROOT, "camera");
  mkdirSync(camera, { recursive: true });
  writeFileSync(path.join(camera, "original.jpg"), Buffer.from(jpeg, "base64"));
  const files = [];
  for (let i = stored; i < PHOTOS; ++i) {
    const file = path.join(camera, `photo-${String(i).padStart(5, "0")}.jpg`);
    linkSync(path.join(camera, "original.jpg"), file);
    files.push(file);
  }
  const filling = Date.now();
  await importPaths(app, files, FILL_AT_ONCE);
  console.log(`library: ${files.length} photos of ${PHOTO_WIDTH} x ${PHOTO_HEIGHT} stored in ${((Date.now() - filling) / 1000).toFixed(1)} s (${PHOTOS} in all)`);
}

// The program's PSS read every 200 ms while `during` runs: its result, the highest reading and the
// processes' shares then.
async function peakPssDuring(pid, during) {
  let peak = 0;
  let shares = "";
  const read = () => {
    const now = programPssMiB(pid);
    if (now > peak) [peak, shares] = [now, pssByProcess(pid)];
  };
  read();
  const timer = setInterval(read, 200);
  try {
    const result = await during();
    read();
    return { result, peak, shares };
  } finally {
    clearInterval(timer);
  }
}

// The figures, in a fresh program.
async function measure(app, driver) {
  const cold = [];
  const warm = [];
  const reads = [];
  for (let run = 0; run < RUNS; ++run) {
    // A fresh page: no photo list and no thumbnail in memory. The page starts on the Library tab, so
    // the panel is shown when the start-up splash hands over.
    await app.driver.navigate().refresh();
    await app.ready();
    await app.driver.executeScript(PAGE_SCRIPTS);
    await app.driver.executeScript(`
      window.__shown = new Promise((resolve) => {
        const look = () => (document.querySelector("[data-panel=Library]") ? resolve(performance.now()) : requestAnimationFrame(look));
        look();
      });`);
    const first = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.__shown.then((shown) => window.__firstScreen(shown)).then(done);`);
    cold.push(first.ms);

    // Away and back: the list and the thumbnails are already in the page.
    await app.click("nav [title=Preview]");
    await sleep(300);
    const before = await app.driver.executeScript("return window.__thumbnailReads;");
    const again = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const since = performance.now();
      document.querySelector("nav [title=Library]").click();
      window.__firstScreen(since).then(done);`);
    warm.push(again.ms);
    reads.push((await app.driver.executeScript("return window.__thumbnailReads;")) - before);
  }
  console.log(`first screen of thumbnails, panel shown at the page's start: ${format(cold)}`);
  console.log(`first screen of thumbnails, Library tab chosen again: ${format(warm)}`);
  console.log(`thumbnails read again on a tab switch: ${reads.join(", ")}`);

  const pid = applicationPid(driver);
  await sleep(2000);
  const firstScreen = programPssMiB(pid);
  const firstShares = pssByProcess(pid);
  const scrolling = Date.now();
  const { result: scroll, peak, shares: peakShares } = await peakPssDuring(pid, async () => {
    const all = { stops: [], unfinished: [], movingGap: 0, stoppedGap: 0 };
    for (;;) {
      // A few flicks a call, each call within the driver's time limit for a script.
      const part = await app.driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        window.__flicks(...arguments).then(done);`, 10, FLICK_SCREENS, FLICK_MS);
      all.stops.push(...part.stops);
      all.unfinished.push(...part.unfinished);
      all.movingGap = Math.max(all.movingGap, part.movingGap);
      all.stoppedGap = Math.max(all.stoppedGap, part.stoppedGap);
      if (part.atEnd) return all;
    }
  });
  const scrolledS = (Date.now() - scrolling) / 1000;
  await sleep(SETTLE_S * 1000);
  const after = programPssMiB(pid);
  const afterShares = pssByProcess(pid);
  const cached = await app.driver.executeScript("return window.__thumbnailReads;");
  const slowest = Math.max(...scroll.stops);
  console.log(`scroll end to end: ${scroll.stops.length} stops of ${FLICK_SCREENS} screens in ${scrolledS.toFixed(0)} s; thumbnails shown at a stop: ${format(scroll.stops)}`);
  if (scroll.unfinished.length > 0) console.log(`stops not drawn after 30 s: ${scroll.unfinished.length} (their tiles: ${scroll.unfinished.join("; ")})`);
  console.log(`longest frame gap: ${scroll.movingGap.toFixed(0)} ms while scrolling, ${scroll.stoppedGap.toFixed(0)} ms while stopped`);
  console.log(`memory (PSS of the program and its web processes): first screen ${firstScreen.toFixed(0)} MiB, peak while scrolling ${peak.toFixed(0)} MiB, ${SETTLE_S} s after the scroll ${after.toFixed(0)} MiB`);
  console.log(`  by process (MiB): first screen ${firstShares}; at the peak ${peakShares}; after ${afterShares}`);
  console.log(`thumbnail reads in this page: ${cached} for ${PHOTOS} photos`);
  console.log(
    `goals: first screen within 1 s ${verdict(median(cold) <= 1000)}; every stop within 1 s ${verdict(slowest <= 1000)};` +
      ` no frame gap over 100 ms while scrolling ${verdict(scroll.movingGap <= 100)}; peak within 1,536 MiB ${verdict(peak <= 1536)};` +
      ` after the scroll within 300 MiB of the first screen ${verdict(after - firstScreen <= 300)} (goals hold on a quiet machine)`,
  );
  console.log(`load average: ${readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ")}`);
  try {
    console.log(execFileSync("du", ["-sh", "--apparent-size", `${process.env.XDG_DATA_HOME}/com.velmora.app/photos`], { encoding: "utf8" }).trim().replace(/\s+/, " of stored photos and thumbnails in "));
  } catch {}
}

const driver = await Driver.start();
let app = await driver.session();
try {
  await app.mainPage();
  await fillLibrary(app);
  if (!process.env.FILL_ONLY) {
    // A fresh program for the measurements.
    await app.quit();
    await eventually(() => velmoraWindows().length === 0, 10000, "the application to close");
    app = await driver.session();
    await measure(app, driver);
  }
} finally {
  await app.quit();
  driver.stop();
}
