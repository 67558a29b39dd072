// Auto Enhance on a photo with small highlights, from the real window to a queue of a private CUPS
// scheduler: the canvas decides the enhancement on its thumbnail, where the highlights of a large
// photo are all but gone, and the print applies the same decisions to a copy of the print's size,
// where they are crisp. The print adds no near-black pixel to what the canvas shows.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { PROGRAM_MS, eventually } from "./lib/app.mjs";
import { canvasWindow, clickButton, printMatchesCanvas, printingSession, selectNewPhoto, shownEdits, withWhiteMat } from "./lib/editor.mjs";

const printing = printingSession("enhance-specks");
const { work } = printing;

// A gradient of 8000 x 5333 pixels with a white glint every 40 x 25 pixels, as a PNG.
function glintPhoto() {
  const [width, height] = [8000, 5333];
  const pixels = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const v = x % 40 === 0 && y % 25 === 0 ? 255 : 40 + Math.round((80 * x) / width) + Math.round((20 * y) / height);
      pixels.set(v === 255 ? [255, 255, 255] : [v, Math.round(v * 0.95), Math.round(v * 0.9)], (y * width + x) * 3);
    }
  }
  const raw = path.join(work, "glints.raw");
  writeFileSync(raw, pixels);
  const png = path.join(work, "glints.png");
  execFileSync("vips", ["rawload", raw, `${raw}.v`, String(width), String(height), "3"]);
  execFileSync("vips", ["copy", `${raw}.v`, png]);
  return png;
}

// The share of an image's pixels (or of its rectangle) with a channel below 10.
function nearBlack(image, rect = { x: 0, y: 0, width: image.width, height: image.height }) {
  let count = 0;
  const [x0, y0] = [Math.ceil(rect.x), Math.ceil(rect.y)];
  const [x1, y1] = [Math.floor(rect.x + rect.width), Math.floor(rect.y + rect.height)];
  for (let y = y0; y < y1; ++y) {
    for (let x = x0; x < x1; ++x) {
      const at = (y * image.width + x) * image.channels;
      if (image.data[at] < 10 || image.data[at + 1] < 10 || image.data[at + 2] < 10) count += 1;
    }
  }
  return count / ((x1 - x0) * (y1 - y0));
}

test("Auto Enhance prints no black specks beside small highlights that the canvas does not show", async (t) => {
  const app = printing.session();
  await withWhiteMat(app);
  await selectNewPhoto(app, work, glintPhoto());
  await clickButton(app, "[data-canvas-toolbar]", "Auto Enhance");
  await eventually(async () => /^none\|enhanced\{.+\}\|0,0,0$/.test((await shownEdits(app)) ?? ""), PROGRAM_MS, "the enhanced photo on the canvas");
  await app.click("nav [title=Print]");
  await eventually(async () => /enhanced/.test((await shownEdits(app)) ?? "") && (await app.driver.executeScript("return !document.querySelector('[data-canvas-cover=loading]');")), 30000, "the paper");
  const onPaper = await canvasWindow(app, work, "paper");
  const { page, photoRect, state } = await printMatchesCanvas(app, printing, onPaper, t, 300000);
  t.diagnostic(`recorded range ${JSON.stringify(state.enhancement.normaliseFrom)}`);
  const [printed, shown] = [nearBlack(page, photoRect), nearBlack(onPaper)];
  t.diagnostic(`near black: printed ${(100 * printed).toFixed(4)} %, canvas ${(100 * shown).toFixed(4)} %`);
  // Within 0.05 % of the photo's pixels.
  assert.ok(printed - shown <= 0.0005, `the print adds ${(100 * (printed - shown)).toFixed(4)} % near-black pixels`);
});
