// Library benchmark: a library of PHOTOS stored photos (1,000 by default) in the real window. Prints
// the time from the Library panel being shown to the first screen of thumbnails drawn (at the page's
// start, and when the tab is chosen again), how many thumbnails are read again on a tab switch, and
// the memory of the running program once every thumbnail is loaded. Run it through
// bench/library_bench.sh, which provides the display and a fresh application home.
import { execFileSync } from "node:child_process";
import { linkSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

import { Driver, ROOT, eventually, velmoraWindows } from "../tests/e2e/lib/app.mjs";
import { descendants, pssMiB } from "./lib/processes.mjs";

const PHOTOS = Number(process.env.PHOTOS ?? 1000);
const RUNS = Number(process.env.RUNS ?? 5);

// A page script that waits, frame by frame, until every card in the panel's visible area shows its
// decoded thumbnail, and answers the time that happened, after `since` (performance.now() times).
const FIRST_SCREEN = `
  window.__firstScreen = (since) => new Promise((resolve) => {
    const drawn = () => {
      const panel = document.querySelector("aside");
      const cards = [...document.querySelectorAll("[data-photo-card]")];
      if (!panel || cards.length === 0) return false;
      const view = panel.getBoundingClientRect();
      const visible = cards.filter((card) => { const r = card.getBoundingClientRect(); return r.bottom > view.top && r.top < view.bottom; });
      return visible.length > 0 && visible.every((card) => { const img = card.querySelector("img[data-thumbnail=image]"); return img && img.complete && img.naturalWidth > 0; });
    };
    const check = () => (drawn() ? resolve({ at: performance.now(), ms: performance.now() - since }) : requestAnimationFrame(check));
    check();
  });
  // The bridge itself is frozen; its messages to the native side are counted instead.
  window.__thumbnailReads = 0;
  const channel = window.webkit.messageHandlers.velmora;
  const post = channel.postMessage.bind(channel);
  channel.postMessage = (message) => {
    if (JSON.parse(message).cmd === "read_file_as_base64") window.__thumbnailReads++;
    return post(message);
  };
  if (channel.postMessage === post) throw new Error("the bridge's messages cannot be counted");`;

// The program with its web processes.
const programPssMiB = (pid) => descendants(pid).reduce((sum, each) => sum + pssMiB(each), 0);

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

const driver = await Driver.start();
let app = await driver.session();
try {
  await app.mainPage();
  // A stored photo of a common camera shape; its thumbnail is what the panel reads.
  // A camera-sized photo with detail in it, so that its thumbnail (at most 1,500 pixels a side)
  // weighs what a real one does; the library holds it under PHOTOS names.
  const jpeg = await app.driver.executeScript(`
    const c = document.createElement("canvas"); c.width = 3000; c.height = 2000;
    const g = c.getContext("2d");
    const gradient = g.createLinearGradient(0, 0, 3000, 2000); gradient.addColorStop(0, "#36c"); gradient.addColorStop(1, "#c63");
    g.fillStyle = gradient; g.fillRect(0, 0, 3000, 2000);
    let seed = 7;
    const random = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
    for (let i = 0; i < 6000; ++i) {
      g.fillStyle = "hsl(" + Math.floor(random() * 360) + ",60%," + Math.floor(30 + random() * 40) + "%)";
      g.fillRect(random() * 3000, random() * 2000, 4 + random() * 60, 4 + random() * 60);
    }
    return c.toDataURL("image/jpeg", 0.9).split(",")[1];`);
  const camera = path.join(ROOT, "camera");
  mkdirSync(camera);
  writeFileSync(path.join(camera, "original.jpg"), Buffer.from(jpeg, "base64"));
  const filling = Date.now();
  for (let i = 0; i < PHOTOS; ++i) {
    const file = path.join(camera, `photo-${String(i).padStart(4, "0")}.jpg`);
    linkSync(path.join(camera, "original.jpg"), file);
    const stored = await app.invoke("import_photo_from_path", { filePath: file });
    if (!stored.value) throw new Error(`import ${i} failed: ${stored.error}`);
  }
  console.log(`library: ${PHOTOS} photos of 3000 x 2000 stored in ${((Date.now() - filling) / 1000).toFixed(1)} s`);
  // A fresh program for the measurements.
  await app.quit();
  await eventually(() => velmoraWindows().length === 0, 10000, "the application to close");
  app = await driver.session();

  const cold = [];
  const warm = [];
  const reads = [];
  for (let run = 0; run < RUNS; ++run) {
    // A fresh page: no photo list and no thumbnail in memory. The page starts on the Library tab, so
    // the panel is shown when the start-up splash hands over.
    await app.driver.navigate().refresh();
    await app.ready();
    await app.driver.executeScript(FIRST_SCREEN);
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

  // Every thumbnail loaded: scroll the panel through the whole grid.
  const pid = applicationPid(driver);
  const idle = programPssMiB(pid);
  // A screen at a time, each once its thumbnails are drawn, as an operator scrolling through.
  for (let screen = 0; ; ++screen) {
    await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.__firstScreen(performance.now()).then(done);`);
    const atEnd = await app.driver.executeScript(`
      const panel = document.querySelector("aside");
      const end = panel.scrollTop + panel.clientHeight >= panel.scrollHeight - 1;
      panel.scrollTop += panel.clientHeight;
      return end;`);
    if (atEnd) break;
  }
  await eventually(
    () => app.driver.executeScript(`return [...document.querySelectorAll("[data-photo-card] img")].every((img) => img.complete && img.naturalWidth > 0);`),
    60000, "every thumbnail decoded");
  await sleep(2000);
  const loaded = programPssMiB(pid);
  const cached = await app.driver.executeScript("return window.__thumbnailReads;");
  console.log(`memory (PSS of the program and its web processes): first screen ${idle.toFixed(0)} MiB, all ${PHOTOS} thumbnails loaded ${loaded.toFixed(0)} MiB`);
  console.log(`thumbnail reads in this page: ${cached} for ${PHOTOS} photos`);
  try {
    console.log(execFileSync("du", ["-sh", "--apparent-size", `${process.env.XDG_DATA_HOME}/com.velmora.app/photos`], { encoding: "utf8" }).trim().replace(/\s+/, " of stored photos and thumbnails in "));
  } catch {}
} finally {
  await app.quit();
  driver.stop();
}
