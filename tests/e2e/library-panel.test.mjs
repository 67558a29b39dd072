// The Library panel in the real window: photos picked in the native file chooser and files dropped
// from another program become cards with their thumbnails, without duplicates; removing one and
// then all takes them from the grid and the database.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { ROOT, answerFileDialog, chooseAllInFolder, dragFilesOntoWindow, eventually, ownHome, sessionForFile } from "./lib/app.mjs";
import { clickButton } from "./lib/editor.mjs";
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

test("two photos picked and two dropped give four cards with thumbnails; one removed, then all", { skip: !process.env.VELMORA_DRAG_SOURCE && "no drag source program" }, async () => {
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

  const stored = async () => (await app.invoke("get_all_photos", {})).value.photos.map((photo) => photo.original_name).sort();
  assert.deepEqual(await stored(), ["beach.jpg", "city.jpg", "forest.jpg", "night.png"]);

  // The selected card removed with the Delete key: gone from the grid, the database and the canvas.
  await app.click('[data-photo-name="city.jpg"]');
  await eventually(() => app.driver.executeScript("return window.__velmoraAutomation__.selectedPhoto()?.name === 'city.jpg';"), 10000, "city.jpg selected");
  await app.driver.actions().sendKeys("\uE017").perform();
  await clickButton(app, "[role=alertdialog]", "Remove");
  await eventually(async () => (await toasts(app)).some((text) => text.includes("Photo has been removed successfully.")), 10000, "the deletion toast");
  assert.deepEqual((await cardNames(app)).sort(), ["beach.jpg", "forest.jpg", "night.png"]);
  assert.deepEqual(await stored(), ["beach.jpg", "forest.jpg", "night.png"]);
  assert.equal(await app.driver.executeScript("return window.__velmoraAutomation__.selectedPhoto();"), null);

  // Remove All empties the library.
  await app.click("[data-panel=Library] button[title='Remove all photos']");
  await clickButton(app, "[role=alertdialog]", "Remove All");
  await eventually(async () => (await toasts(app)).some((text) => text.includes("Successfully deleted 3 photos.")), 10000, "the Remove All toast");
  await eventually(async () => (await cardNames(app)).length === 0, 10000, "no cards");
  assert.ok(await app.driver.executeScript("return !!document.querySelector('[data-empty-library]');"));
  assert.deepEqual(await stored(), []);
});

// Under WebDriver the web view answers the page's file chooser itself, with nothing chosen, and the
// page's file input then tells "cancel": a chooser that was refused tells nothing at all.
test("the page's own file chooser opens when the native picker is cancelled", async () => {
  await app.mainPage();
  await app.driver.executeScript(`
    window.__chooserAsked = false;
    document.querySelector("[data-panel=Library] input[type=file]").addEventListener("cancel", () => (window.__chooserAsked = true));`);
  await app.click("[data-panel=Library] button");
  await answerFileDialog(null, "");
  await eventually(() => app.driver.executeScript("return window.__chooserAsked;"), 20000, "the page's file chooser to be asked for");
});
