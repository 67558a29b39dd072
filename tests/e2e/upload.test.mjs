// A phone's upload reaches the page of the real application as the two upload events, and the
// server's page and QR code are served.
import assert from "node:assert/strict";
import { test } from "node:test";

import { eventually, freePort, sessionForFile } from "./lib/app.mjs";
import { TINY_PNG, scannedKey } from "./lib/phone.mjs";

let app;
sessionForFile((started) => (app = started), (session) => session.invoke("stop_http_server", {}));

test("an upload raises file-upload-started and file-uploaded in the page", async () => {
  const port = await freePort();
  await app.driver.executeScript(`
    window.__uploads = [];
    for (const name of ["file-upload-started", "file-uploaded"]) {
      window.__VELMORA__.listen(name, (e) => window.__uploads.push([e.event, e.payload]));
    }`);
  assert.deepEqual(await app.invoke("start_http_server", { port }), { value: `http://localhost:${port}` });
  await eventually(async () => (await fetch(`http://127.0.0.1:${port}/`)).ok, 10000, "the upload server");

  const form = new FormData();
  form.append("file", new Blob([TINY_PNG], { type: "image/jpeg" }), "phone photo.jpg");
  const upload = `http://127.0.0.1:${port}/upload`;
  assert.equal((await fetch(upload, { method: "POST", body: form })).status, 403, "no key, no upload");
  const response = await fetch(`${upload}?key=${await scannedKey(app)}`, { method: "POST", body: form });
  assert.equal(response.status, 200);

  const uploads = await eventually(async () => {
    const seen = await app.driver.executeScript("return window.__uploads;");
    return seen.length === 2 && seen;
  }, 10000, "both upload events");
  const [[started, first], [uploaded, second]] = uploads;
  assert.equal(started, "file-upload-started");
  assert.equal(uploaded, "file-uploaded");
  assert.equal(first.filename, "phone photo.jpg");
  assert.equal(second.file_id, first.file_id);
  assert.match(second.file_path, /\/com\.velmora\.app\/upload\/[0-9a-f-]{36}\.jpg$/);

  const listed = await app.invoke("get_uploaded_files", {});
  assert.deepEqual(listed.value.map((f) => f.id), [first.file_id]);

  assert.deepEqual(await app.invoke("stop_http_server", {}), { value: null });
  await eventually(async () => {
    try {
      await fetch(`http://127.0.0.1:${port}/`);
      return false;
    } catch {
      return true;
    }
  }, 10000, "the port to close");
  assert.deepEqual(await app.invoke("get_uploaded_files", {}), { error: "HTTP server not started", type: "string" });
});
