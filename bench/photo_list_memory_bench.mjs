// Photo list memory benchmark: a library of PHOTOS small photos (1,000 by default) in the real
// window, then LISTING seconds (120 by default) of `get_all_photos` called from the page, in turns
// of SAMPLE_S seconds (10) of lists back to back and QUIET_S seconds (0) without a call, as the phone
// burst benchmark's lists do with 4 and 16. Prints the web process's memory (PSS) after each turn
// with the lists made so far, and what it grew by per 100 lists. With OUTPUT=FILE the program's
// output is kept there (JSC_logGC=1 in the environment has the web process tell each collection).
// CALL says what a list is: "list" (the default) the bridge's `get_all_photos` with its answer
// parsed, "raw" the same message posted to the native side with its reply's text left unread, "small"
// a command with a short answer (`get_platform_info`), for what a call costs whatever its answer.
// With LIBRARY=DIR the application's data folder is DIR, filled only when it holds too few photos.
// Run it through bench/photo_list_memory_bench.sh.
import { linkSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

import { Driver, ROOT, applicationPid } from "../tests/e2e/lib/app.mjs";
import { importPaths } from "./lib/library.mjs";
import { descendants, pssMiB } from "./lib/processes.mjs";

const PHOTOS = Number(process.env.PHOTOS ?? 1000);
const LISTING_S = Number(process.env.LISTING ?? 120);
const SAMPLE_S = Number(process.env.SAMPLE_S ?? 10);
const QUIET_S = Number(process.env.QUIET_S ?? 0);
const FILL_AT_ONCE = 8;
const CALLS = {
  list: `window.__VELMORA__.invoke("get_all_photos").then((library) => library.total_count >= 0)`,
  raw: `window.webkit.messageHandlers.velmora.postMessage(JSON.stringify({ cmd: "get_all_photos", args: {} })).then((reply) => typeof reply === "string")`,
  small: `window.__VELMORA__.invoke("get_platform_info").then((platform) => typeof platform === "string")`,
};
const CALL = process.env.CALL ?? "list";
if (!CALLS[CALL]) throw new Error(`CALL is one of ${Object.keys(CALLS).join(", ")}`);

const isWebProcess = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").startsWith("WebKitWebProces");
  } catch {
    return false;  // it ended meanwhile
  }
};
const webProcessPss = (pid) => descendants(pid).filter(isWebProcess).reduce((sum, each) => sum + pssMiB(each), 0);

// One small JPEG made by the page, stored under PHOTOS names.
async function fillLibrary(app) {
  const stored = (await app.invoke("get_all_photos", {})).value?.total_count ?? 0;
  if (stored >= PHOTOS) return;
  const base64 = await app.driver.executeScript(`
    const c = document.createElement("canvas"); c.width = 160; c.height = 120;
    const g = c.getContext("2d"); g.fillStyle = "#36c"; g.fillRect(0, 0, 160, 120);
    return c.toDataURL("image/jpeg", 0.9).split(",")[1];`);
  const folder = path.join(ROOT, "camera");
  mkdirSync(folder, { recursive: true });
  writeFileSync(path.join(folder, "original.jpg"), Buffer.from(base64, "base64"));
  const files = Array.from({ length: PHOTOS - stored }, (_, i) => {
    const file = path.join(folder, `photo-${String(stored + i).padStart(5, "0")}.jpg`);
    linkSync(path.join(folder, "original.jpg"), file);
    return file;
  });
  await importPaths(app, files, FILL_AT_ONCE);
}

// Calls back to back until `until`; answers how many were made.
const listUntil = (app, until) => app.driver.executeAsyncScript(`
  const [until] = arguments, done = arguments[arguments.length - 1];
  let lists = 0;
  const next = () => Date.now() >= until ? done(lists) :
    ${CALLS[CALL]}.then((answered) => { if (answered) ++lists; next(); }, (error) => done(String(error)));
  next();`, until);

const driver = await Driver.start({ XDG_DATA_HOME: process.env.LIBRARY ?? path.join(ROOT, "list-data") });
const app = await driver.session();
try {
  await app.mainPage();
  const pid = applicationPid(driver.proc.pid);
  await fillLibrary(app);
  // The page shows the filled library, as after a burst.
  await app.driver.navigate().refresh();
  await app.ready();
  await app.mainPage();
  const samples = [{ lists: 0, mib: webProcessPss(pid) }];
  const end = Date.now() + LISTING_S * 1000;
  let lists = 0;
  while (Date.now() < end) {
    const made = await listUntil(app, Math.min(end, Date.now() + SAMPLE_S * 1000));
    if (typeof made !== "number") throw new Error(`a list failed: ${made}`);
    lists += made;
    await sleep(Math.max(0, Math.min(end - Date.now(), QUIET_S * 1000)));
    samples.push({ lists, mib: webProcessPss(pid) });
  }
  const first = samples[0], last = samples.at(-1);
  console.log(`photo lists (${CALL}): ${lists} calls with ${PHOTOS} photos stored in ${LISTING_S} s`);
  console.log(`web process PSS (MiB) by calls made: ${samples.map((s) => `${s.lists}: ${s.mib.toFixed(0)}`).join(", ")}`);
  console.log(`growth: ${(((last.mib - first.mib) * 100) / Math.max(1, lists)).toFixed(1)} MiB per 100 calls`);
} finally {
  await app.quit();
  driver.stop();
  if (process.env.OUTPUT) writeFileSync(process.env.OUTPUT, driver.output());
}
