// The photo library in the real application: opening it, the native photo picker, storing photos
// and reading their files back through the page's own means.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { sessionForFile, ROOT, answerFileDialog } from "./lib/app.mjs";

let app, driver;
sessionForFile((started, its) => ((app = started), (driver = its)));

// A small JPEG drawn by the page itself, as Base64.
async function pageJpeg(width, height) {
  return app.driver.executeScript(`
    const canvas = document.createElement("canvas");
    canvas.width = arguments[0]; canvas.height = arguments[1];
    const g = canvas.getContext("2d");
    g.fillStyle = "#c33"; g.fillRect(0, 0, canvas.width, canvas.height);
    return canvas.toDataURL("image/jpeg", 0.9).split(",")[1];`, width, height);
}

test("the page opens the library once at start; it stores, lists and serves photos", async () => {
  await app.mainPage();
  assert.deepEqual(await app.invoke("get_all_photos", {}), { value: { photos: [], total_count: 0, total_size: 0 } });
  const output = driver.output();
  assert.equal(output.match(/^Initializing photo database at: /gm)?.length, 1, output);
  assert.equal(output.match(/CONSOLE LOG App: Photo database initialized successfully/g)?.length, 1, output);

  const uploaded = await app.invoke("upload_photo",
    { request: { original_name: "page.jpg", data: await pageJpeg(64, 48), format: "jpeg" } });
  assert.equal(uploaded.value.width, 64);
  assert.equal(uploaded.value.height, 48);

  const onDisk = path.join(ROOT, "IMPORTED.JPG");
  writeFileSync(onDisk, Buffer.from(await pageJpeg(30, 40), "base64"));
  const imported = await app.invoke("import_photo_from_path", { filePath: onDisk });
  assert.equal(imported.value.original_name, "IMPORTED.JPG");

  const library = (await app.invoke("get_all_photos", {})).value;
  assert.equal(library.total_count, 2);
  assert.deepEqual(library.photos.map((p) => p.id), [imported.value.id, uploaded.value.id]);

  // The page reads a stored thumbnail both ways it can: the command and the file-system read.
  const thumbnail = imported.value.thumbnail_path;
  const base64 = (await app.invoke("read_file_as_base64", { filePath: thumbnail })).value;
  assert.equal(Buffer.from(base64, "base64").subarray(0, 2).toString("hex"), "ffd8");
  const bytes = (await app.invoke("plugin:fs|read_file", { path: thumbnail })).value;
  assert.deepEqual(bytes.slice(0, 2), [0xff, 0xd8]);

  assert.deepEqual(await app.invoke("delete_all_photos", {}), { value: 2 });
});

test("select_photo_files answers the chosen files, or none when cancelled", async () => {
  const photo = path.join(ROOT, "From Camera.JPG");
  writeFileSync(photo, Buffer.from(await pageJpeg(8, 8), "base64"));
  const chosen = app.invoke("select_photo_files", {});
  await answerFileDialog(photo, "");
  assert.deepEqual(await chosen, { value: [photo] });

  const cancelled = app.invoke("select_photo_files", {});
  await answerFileDialog(null, "");
  assert.deepEqual(await cancelled, { value: [] });
});
