// Driving the photo editor of the real window: choosing a stored photo, its toolbar and dialogs,
// and reading what the canvas draws.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import path from "node:path";

import { eventually } from "./app.mjs";
import { decodeImage, makeTestPhoto } from "./imaging.mjs";

export const UNEDITED = "none|plain|0,0,0";

// An 8 x 10 inch frame (the default) with a 1 inch white mat, from a fresh load of the page.
export async function withWhiteMat(session) {
  await session.mainPage();
  await session.driver.executeScript(`
    localStorage.setItem("kavrel_mat_board", JSON.stringify({ name: "White", color: "#ffffff", thickness_mm: 1.5, available_widths: [1] }));
    localStorage.setItem("kavrel_mat_width", "1");
    location.reload();`);
  await session.ready();
  await session.mainPage();
}

// Imports the 6000 x 4000 test photo made in `dir` and chooses its card in the Library panel, from
// a fresh load of the page; answers its stored record.
export async function selectNewPhoto(session, dir) {
  const { value: record, error } = await session.invoke("import_photo_from_path", { filePath: makeTestPhoto(dir) });
  assert.equal(error, undefined, String(error));
  await session.driver.navigate().refresh();
  await session.ready();
  await session.mainPage();
  // A card is a placeholder, which takes no click, until its thumbnail shows.
  const card = `[data-photo-card="${record.id}"]`;
  await eventually(
    () =>
      session.driver.executeScript(
        "const image = document.querySelector(arguments[0] + ' img[data-thumbnail=image]'); return !!image && image.complete && image.naturalWidth > 0;",
        card,
      ),
    30000,
    "the photo's card with its thumbnail",
  );
  await session.click(card);
  // The first photo of a session waits for the image library too, which a busy machine takes long over.
  await waitForEdits(session, UNEDITED, 60000);
  return record;
}

// Sets a range input of the open dialog as a dragged slider would.
export const slide = (session, name, value) =>
  session.driver.executeScript(
    `const input = document.querySelector('[role=dialog] input[name="' + arguments[0] + '"]');
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, String(arguments[1]));
     input.dispatchEvent(new Event("input", { bubbles: true }));`,
    name,
    value,
  );

// Clicks the enabled button of that text inside `scope` (a CSS selector; "" for the whole page).
export async function clickButton(session, scope, text) {
  const element = await eventually(
    () =>
      session.driver.executeScript(
        `return [...document.querySelectorAll(arguments[0] + " button")].find((b) => b.textContent.trim() === arguments[1] && !b.disabled) ?? null;`,
        scope,
        text,
      ),
    15000,
    `the button "${text}"`,
  );
  await element.click();
}

// Opens the crop dialog and waits for its first selection.
export async function openCropDialog(session) {
  await clickButton(session, "[data-canvas-toolbar]", "Crop & Rotate");
  await eventually(
    () => session.driver.executeScript("return !!document.querySelector('[role=dialog] .ReactCrop__crop-selection');"),
    15000,
    "the crop selection",
  );
}

// Opens the adjustments dialog and waits for its preview.
export async function openAdjustmentsDialog(session) {
  await clickButton(session, "[data-canvas-toolbar]", "Adjustments");
  await eventually(() => session.driver.executeScript("return !!document.querySelector('[data-adjustments-preview]');"), 15000, "the adjustments preview");
}

// The edits the canvas's image shows (see `editsKey`).
export const shownEdits = (session) => session.driver.executeScript("return document.querySelector('[data-canvas-stage]')?.dataset.edits ?? null;");

export async function waitForEdits(session, expected, ms = 20000) {
  let shown;
  await eventually(async () => (shown = await shownEdits(session)) === expected, ms, `the canvas to show ${expected}`).catch((error) => {
    throw new Error(`${error.message}; it shows ${shown}`);
  });
}

// The photo's window of the canvas as drawn (every konva layer, in order), saved in `dir` as
// `name`.png and decoded.
export async function canvasWindow(session, dir, name) {
  // The stage redraws on its next frame: a frame begun after that one has drawn it.
  await session.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    requestAnimationFrame(() => requestAnimationFrame(() => done()));`);
  const url = await session.driver.executeScript(`
    const stage = document.querySelector("[data-canvas-stage]");
    const layers = [...stage.querySelectorAll("canvas")];
    const [x, y, w, h] = stage.dataset.window.split(",").map(Number);
    const ratio = layers[0].width / parseFloat(stage.style.width);
    const out = document.createElement("canvas");
    out.width = Math.round(w * ratio);
    out.height = Math.round(h * ratio);
    const g = out.getContext("2d");
    for (const layer of layers) g.drawImage(layer, x * ratio, y * ratio, w * ratio, h * ratio, 0, 0, out.width, out.height);
    return out.toDataURL("image/png");`);
  const file = path.join(dir, `${name}.png`);
  writeFileSync(file, Buffer.from(url.split(",")[1], "base64"));
  return decodeImage(file, dir);
}
