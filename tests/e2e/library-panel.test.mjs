// The Library panel in the real window: photos picked in the native file chooser and files dropped
// from another program become cards with their thumbnails, without duplicates.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { ROOT, chooseAllInFolder, dragFilesOntoWindow, eventually, ownHome, sessionForFile } from "./lib/app.mjs";
import { cardNames, pageImage, thumbnailsShown, toasts } from "./lib/page.mjs";

let app;
sessionForFile((started) => (app = started), async () => {}, ownHome("library-panel"));

async function photoFiles(folder, names) {
  mkdirSync(folder, { recursive: true });
  const files = [];
  for (const [index, name] of names.entries()) {
    const type = name.endsWith(".png") ? "image/png" : "image/jpeg";
    const file = path.join(folder, name);
    writeFileSync(file, Buffer.from(await pageImage(app, 64 + index, 48, ["#36c", "#3a3", "#c33", "#333"][index], type), "base64"));
    files.push(file);
  }
  return files;
}

test("two photos picked and two dropped give four cards with thumbnails", { skip: !process.env.VELMORA_DRAG_SOURCE && "no drag source program" }, async () => {
  await app.mainPage();
  const picked = await photoFiles(path.join(ROOT, "camera"), ["beach.jpg", "forest.jpg"]);
  const dropped = await photoFiles(path.join(ROOT, "desktop"), ["city.jpg", "night.png"]);

  await toasts(app);
  await app.click("[data-panel=Library] button");
  await chooseAllInFolder(path.join(ROOT, "camera"));
  await eventually(async () => (await cardNames(app)).length === 2, 20000, "two picked cards");
  await eventually(async () => (await toasts(app)).some((text) => text.includes("Successfully uploaded 2 photos.")), 10000, "the upload toast");

  // A photo already in the library is dropped with the new ones: it adds nothing.
  await dragFilesOntoWindow([...dropped, picked[0]]);
  await eventually(async () => (await cardNames(app)).length === 4, 20000, "four cards");
  assert.deepEqual((await cardNames(app)).sort(), ["beach.jpg", "city.jpg", "forest.jpg", "night.png"]);
  await eventually(async () => (await thumbnailsShown(app)) === 4, 20000, "four thumbnails drawn");

  const library = (await app.invoke("get_all_photos", {})).value;
  assert.deepEqual(library.photos.map((photo) => photo.original_name).sort(), ["beach.jpg", "city.jpg", "forest.jpg", "night.png"]);
});
