// A burst of phone uploads into the real window: every photo the server answered with 200 ends in
// the library exactly once, whether the page imports it as it comes, the page is reloaded or the
// program is killed while imports wait (the next start imports what the page did not). Run it in a
// private network namespace: the phone button serves on the fixed port 9181.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { Driver, ROOT, applicationPid, ensureDir, eventually, velmoraWindows, PROGRAM_MS } from "./lib/app.mjs";
import { distinctPhotos, postBurst, readQrCode } from "./lib/phone.mjs";

let driver;
const DATA_HOME = ensureDir(path.join(ROOT, "phone-burst-data"));
const LIBRARY = path.join(DATA_HOME, "com.velmora.app");
const UPLOADS = path.join(LIBRARY, "upload");

before(async () => {
  driver = await Driver.start({ XDG_DATA_HOME: DATA_HOME });
});
after(() => driver?.stop());

// Starts the phone upload from the page's button and answers the address its QR code shows.
async function startPhoneUpload(app) {
  await app.mainPage();
  await app.click("[title='Upload from phone']");
  const qr = await eventually(
    () => app.driver.executeScript("return document.querySelector('img[alt=\"QR Code\"]')?.getAttribute('src');"),
    PROGRAM_MS, "the QR code");
  return readQrCode(qr).replace(/\/\/[^/:]+:/, "//127.0.0.1:");
}

const storedCount = async (app) => (await app.invoke("get_all_photos", {})).value?.total_count ?? -1;
const placeholders = (app) => app.driver.executeScript("return document.querySelectorAll('[data-thumbnail=\"placeholder\"]').length;");

// The library as the next look finds it: its rows, and the files in the photos and upload folders.
async function libraryState(app) {
  const { value: library } = await app.invoke("get_all_photos", {});
  const photos = readdirSync(path.join(LIBRARY, "photos")).filter((name) => !name.startsWith("."));
  return {
    rows: library.total_count,
    names: new Set(library.photos.map((photo) => photo.original_name)),
    missingFiles: library.photos.filter((photo) => !existsSync(photo.file_path) || !existsSync(photo.thumbnail_path)).length,
    photoFiles: photos.filter((name) => !name.startsWith("thum_")).length,
    thumbnails: photos.filter((name) => name.startsWith("thum_")).length,
    uploads: new Set(readdirSync(UPLOADS).filter((name) => !name.startsWith("."))),
  };
}

// Every upload the server answered with 200 is one photo: one row named after it, one photo file
// and one thumbnail, nothing else.
function assertEachUploadOnce(state, answered) {
  assert.equal(state.uploads.size, answered, "the upload folder holds every answered photo");
  assert.equal(state.rows, answered, "one row per upload");
  assert.deepEqual([...state.names].sort(), [...state.uploads].sort(), "each row is named after its upload");
  assert.equal(state.missingFiles, 0);
  assert.equal(state.photoFiles, answered);
  assert.equal(state.thumbnails, answered);
}

test("a burst of uploads while the page imports them: the program lives, each photo is in the library once, no placeholder is left", async () => {
  const app = await driver.session();
  try {
    const address = await startPhoneUpload(app);
    const photos = await distinctPhotos(app, 300);
    const statuses = await postBurst(address, photos, 8);
    assert.deepEqual(statuses.filter((status) => status !== 200), [], "every upload is answered 200");
    await eventually(async () => (await storedCount(app)) === 300 && (await placeholders(app)) === 0, 300000,
      "all 300 photos imported and no placeholder left");
    assert.deepEqual(await app.invoke("get_platform_info", {}), { value: "linux" }, "the program still answers");
    assertEachUploadOnce(await libraryState(app), 300);
    await app.invoke("stop_http_server", {});
  } finally {
    await app.quit();
  }
});

test("a page reloaded and a program killed while imports wait: the next start brings in every answered photo, once", async () => {
  let app = await driver.session();
  await app.mainPage();
  const before = await storedCount(app);
  let answered = before;
  try {
    // The page is reloaded while it still imports: the reloaded page's start imports the rest.
    let address = await startPhoneUpload(app);
    let statuses = await postBurst(address, await distinctPhotos(app, 150), 8);
    answered += statuses.filter((status) => status === 200).length;
    await app.driver.navigate().refresh();
    await app.ready();
    await eventually(async () => (await storedCount(app)) === answered, 300000, "every answered photo after the reload");
    await app.invoke("stop_http_server", {});

    // The program is killed while it imports: the next start imports the rest.
    address = await startPhoneUpload(app);
    const pid = applicationPid(driver.proc.pid);
    assert.ok(pid, "the application's process");
    statuses = await postBurst(address, await distinctPhotos(app, 300), 8);
    process.kill(pid, "SIGKILL");
    answered += statuses.filter((status) => status === 200).length;
    await app.quit();
    await eventually(() => velmoraWindows().length === 0, PROGRAM_MS, "the killed window to go");
    const partly = Number(execFileSync("sqlite3", [path.join(LIBRARY, "photos.db"), "SELECT COUNT(*) FROM photos;"], { encoding: "utf8" }));
    assert.ok(partly < answered, `the kill came while photos waited (${partly} of ${answered} in the library)`);

    app = await driver.session();
    await app.mainPage();
    assert.equal(await storedCount(app), answered, "the start imported every answered photo before the page read the library");
    const integrity = execFileSync("sqlite3", [path.join(LIBRARY, "photos.db"), "PRAGMA integrity_check;"], { encoding: "utf8" }).trim();
    assert.equal(integrity, "ok");
    assertEachUploadOnce(await libraryState(app), answered);
  } finally {
    await app.quit();
  }
});
