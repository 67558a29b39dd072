// The real application killed with SIGKILL while it stores photos: at the next start the library is
// whole, with no row whose files are missing and no file that no row points to.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readdirSync, existsSync } from "node:fs";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { after, before, test } from "node:test";

import { Driver, ROOT, applicationPid, ensureDir, eventually, velmoraWindows, PROGRAM_MS } from "./lib/app.mjs";

// A data folder of its own: the other test files leave files in the shared one.
const DATA_HOME = ensureDir(path.join(ROOT, "kill-data"));
const LIBRARY = path.join(DATA_HOME, "com.velmora.app");
const PHOTOS = 10;
let driver;
const sources = [];

before(async () => {
  driver = await Driver.start({ XDG_DATA_HOME: DATA_HOME });
  const dir = ensureDir(path.join(ROOT, "kill-sources"));
  for (let i = 0; i < PHOTOS; ++i) {
    const file = path.join(dir, `noise-${i}.jpg`);
    execFileSync("vips", ["gaussnoise", `${file}[Q=92]`, "2400", "1600", "--mean", String(100 + i)]);
    sources.push(file);
  }
});
after(() => driver?.stop());

function filesBelow(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory() ? filesBelow(path.join(dir, entry.name)) : [path.join(dir, entry.name)]);
}

// Opens the library in a new start and checks it; answers the session.
async function startAndCheck() {
  const app = await driver.session();
  assert.deepEqual(await app.invoke("init_photo_database", {}), { value: null });
  const integrity = execFileSync("sqlite3", [path.join(LIBRARY, "photos.db"), "PRAGMA integrity_check;"],
    { encoding: "utf8" }).trim();
  assert.equal(integrity, "ok");
  const { value: library } = await app.invoke("get_all_photos", {});
  const referenced = new Set();
  for (const photo of library.photos) {
    assert.ok(existsSync(photo.file_path), `row ${photo.id} without its photo`);
    assert.ok(existsSync(photo.thumbnail_path), `row ${photo.id} without its thumbnail`);
    referenced.add(photo.file_path).add(photo.thumbnail_path);
  }
  for (const file of filesBelow(path.join(LIBRARY, "photos")))
    assert.ok(referenced.has(file), `file ${file} without a row`);
  return { app, stored: library.total_count };
}

test("SIGKILL during imports leaves nothing half-done for the next start", async () => {
  for (const moment of [40, 150, 300, 500, 800, 1200, 1800]) {
    const { app } = await startAndCheck();
    const pid = applicationPid(driver.proc.pid);
    assert.ok(pid, "the application's process");
    await app.driver.executeScript(`for (const filePath of arguments[0])
        window.__VELMORA__.invoke("import_photo_from_path", { filePath }).catch(() => {});`, sources);
    await sleep(moment);
    process.kill(pid, "SIGKILL");
    await app.quit();
    await eventually(() => velmoraWindows().length === 0, PROGRAM_MS, "the killed window to go");
  }
  const { app, stored } = await startAndCheck();
  await app.quit();
  assert.ok(stored > 0 && stored < 7 * PHOTOS, `some imports finished before the kills (${stored})`);
});
