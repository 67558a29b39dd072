// A phone upload in the real window: the phone button starts the server on 9181, the page shows the
// QR code of its address, and a photo posted there appears first as a placeholder and then as the
// imported card at the top, also while another tab is shown. Run it in a private network namespace:
// the port is fixed.
import assert from "node:assert/strict";
import http from "node:http";
import { test } from "node:test";

import { PROGRAM_MS, eventually, ownHome, sessionForFile } from "./lib/app.mjs";
import { cardNames, pageImage, forgetToasts, showTab, toasts } from "./lib/page.mjs";
import { readQrCode } from "./lib/phone.mjs";

let app;
sessionForFile((started) => (app = started), (session) => session.invoke("stop_http_server", {}), ownHome("phone-upload"));

const UUID_JPG = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\.jpg$/;

// The address in the page's QR code, read the way a phone's camera does.
async function scanQrCode() {
  const src = await eventually(
    () => app.driver.executeScript("return document.querySelector('img[alt=\"QR Code\"]')?.getAttribute('src');"),
    PROGRAM_MS, "the QR code");
  return readQrCode(src);
}

// Posts one photo to the upload route. The request stops after the part's headers until `release`
// is called, so that the page can be looked at while the file is on its way.
function postPhoto(address, name, bytes) {
  const boundary = "----velmora-e2e-boundary";
  const head = Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="${name}"\r\nContent-Type: image/jpeg\r\n\r\n`);
  const tail = Buffer.from(`\r\n--${boundary}--\r\n`);
  // The page's address with its key, on the upload route: what the phone's page posts to.
  const url = new URL(address);
  url.pathname = "/upload";
  let release;
  const answered = new Promise((resolve, reject) => {
    const request = http.request(url, {
      method: "POST",
      headers: { "Content-Type": `multipart/form-data; boundary=${boundary}`, "Content-Length": head.length + bytes.length + tail.length },
    }, (response) => {
      response.resume();
      response.on("end", () => resolve(response.statusCode));
    });
    request.on("error", reject);
    request.write(head);
    release = () => request.end(Buffer.concat([bytes, tail]));
  });
  return { answered, release: () => release() };
}

test("a photo sent from the phone is imported at the top, whichever tab is shown", async () => {
  await app.mainPage();
  const first = Buffer.from(await pageImage(app, 80, 60, "#36c"), "base64");
  const stored = await app.invoke("upload_photo", { request: { original_name: "older.jpg", data: first.toString("base64"), format: "jpeg" } });
  assert.ok(stored.value);
  await app.driver.navigate().refresh();
  await app.ready();
  await app.mainPage();

  await toasts(app);
  await app.click("[title='Upload from phone']");
  await eventually(async () => (await toasts(app)).some((text) => text.includes("Mobile Upload Ready")), 5000, "the ready toast");
  const address = await scanQrCode();
  assert.match(address, /^http:\/\/[^/]+:9181\/\?key=[A-Za-z0-9_-]{43}$/);
  await eventually(() => app.driver.executeScript("return !!document.querySelector('[title=\"Server is running\"]');"), 5000, "the running server's button");

  const upload = postPhoto(address.replace("localhost", "127.0.0.1"), "phone shot.jpg", first);
  await eventually(async () => (await cardNames(app))[0] === "phone shot.jpg", 10000, "the placeholder");
  assert.equal(await app.driver.executeScript("return document.querySelector('[data-photo-card] [data-thumbnail]').dataset.thumbnail;"), "placeholder");
  upload.release();
  assert.equal(await upload.answered, 200);
  const imported = await eventually(async () => {
    const names = await cardNames(app);
    return UUID_JPG.test(names[0]) && names;
  }, 15000, "the imported card at the top");
  assert.deepEqual(imported.slice(1), ["older.jpg"]);

  // Away from the Library tab the upload is still imported, and shown on return.
  await showTab(app, "Preview");
  await forgetToasts(app);
  const away = postPhoto(address.replace("localhost", "127.0.0.1"), "while away.jpg", Buffer.from(await pageImage(app, 60, 80, "#c33"), "base64"));
  away.release();
  assert.equal(await away.answered, 200);
  await eventually(async () => (await toasts(app)).some((text) => text.includes("Photo uploaded from mobile device")), 15000, "the upload toast");
  await eventually(async () => (await app.invoke("get_all_photos", {})).value.total_count === 3, 5000, "the upload stored");
  await showTab(app, "Library");
  const back = await cardNames(app);
  assert.equal(back.length, 3);
  assert.match(back[0], UUID_JPG);
  assert.notEqual(back[0], imported[0]);
  assert.ok(await app.driver.executeScript("return !!document.querySelector('[title=\"Server is running\"]') && !!document.querySelector('img[alt=\"QR Code\"]');"));

  await app.click("[title='Stop mobile upload']");
  await eventually(async () => (await toasts(app)).some((text) => text.includes("Mobile upload server has been stopped")), 5000, "the stop toast");
  assert.ok(await app.driver.executeScript("return !!document.querySelector('[title=\"Upload from phone\"]') && !document.querySelector('img[alt=\"QR Code\"]');"));
});

// Posts these parts (each a name and its bytes) in one request; the answer's status. A server that
// answers before the body is sent (413) may close while the rest is still on its way.
function postParts(address, parts) {
  const boundary = "----velmora-e2e-parts";
  const body = Buffer.concat([
    ...parts.flatMap(({ name, bytes }) => [
      Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="${name}"\r\nContent-Type: image/jpeg\r\n\r\n`),
      bytes,
      Buffer.from("\r\n"),
    ]),
    Buffer.from(`--${boundary}--\r\n`),
  ]);
  const url = new URL(address);
  url.pathname = "/upload";
  return new Promise((resolve, reject) => {
    let status = 0;
    const request = http.request(url, {
      method: "POST",
      headers: { "Content-Type": `multipart/form-data; boundary=${boundary}`, "Content-Length": body.length },
    }, (response) => {
      status = response.statusCode;
      response.resume();
      response.on("end", () => resolve(status));
    });
    request.on("error", (error) => (status ? resolve(status) : reject(error)));
    request.end(body);
  });
}

test("files the server refuses leave no placeholder, and the operator is told once", async () => {
  await app.mainPage();
  const before = await cardNames(app);
  await toasts(app);
  await app.click("[title='Upload from phone']");
  const address = (await scanQrCode()).replace("localhost", "127.0.0.1");
  await eventually(() => app.driver.executeScript("return !!document.querySelector('[title=\"Server is running\"]');"), 5000, "the running server's button");
  await forgetToasts(app);

  const photo = Buffer.from(await pageImage(app, 40, 30, "#3a3"), "base64");
  const empties = Array.from({ length: 20 }, (_, i) => ({ name: `empty ${i}.jpg`, bytes: Buffer.alloc(0) }));
  assert.equal(await postParts(address, [...empties, { name: "real.jpg", bytes: photo }]), 200);
  assert.equal(await postParts(address, [{ name: "huge.jpg", bytes: Buffer.alloc(21 * 1024 * 1024, 0x61) }]), 413);
  assert.equal(await postParts(address, [{ name: "notes.txt", bytes: Buffer.from("not a photo at all") }]), 400);

  // The real photo's placeholder (named as the phone sent it) may be the one card added while the
  // refused files' placeholders have gone already: wait for the stored photo itself.
  const shown = await eventually(async () => {
    const names = await cardNames(app);
    return names.length === before.length + 1 && UUID_JPG.test(names[0]) && names;
  }, 20000, "only the real photo added");
  assert.match(shown[0], UUID_JPG);
  assert.deepEqual(shown.slice(1), before);
  assert.equal(await app.driver.executeScript("return document.querySelectorAll('[data-thumbnail=\"placeholder\"]').length;"), 0,
    "no placeholder is left");
  // Refusals that come within a moment of each other share one toast, which counts them: however
  // the three requests fall into bursts, the toasts tell of all 22 refused files.
  const told = (text) => Number(text.match(/(\d+) photos from the phone were not added/)?.[1] ?? (text.includes("Not added from the phone") ? 1 : 0));
  const refusals = await eventually(async () => {
    const seen = (await toasts(app)).filter((text) => text.includes("Refused"));
    return seen.reduce((sum, text) => sum + told(text), 0) === 22 && seen;
  }, 30000, "the refusals of all 22 files told");
  assert.ok(refusals.some((text) => text.includes('"empty 0.jpg" (')), refusals.join(" | "));
  assert.ok(refusals.length <= 3, `one toast per burst of refusals: ${refusals.join(" | ")}`);
  await app.click("[title='Stop mobile upload']");
});
