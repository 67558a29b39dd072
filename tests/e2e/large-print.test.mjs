// A photo of 16320 x 12240 pixels (200 megapixels, about the largest cameras make) printed with
// Auto Enhance and a turned crop, from the real window to a queue of a private CUPS scheduler:
// the print is composed from a working copy of the print's size, so the image library's memory
// does not limit it, and the printed photo shows what the canvas shows.
import assert from "node:assert/strict";
import { test } from "node:test";

import { PROGRAM_MS, eventually } from "./lib/app.mjs";
import {
  assertNoWhiteCorners,
  canvasWindow,
  clickButton,
  openCropDialog,
  printMatchesCanvas,
  printingSession,
  selectNewPhoto,
  shownEdits,
  slide,
  withWhiteMat,
} from "./lib/editor.mjs";
import { blockDifference, blocks, makeTestPhoto } from "./lib/imaging.mjs";

const printing = printingSession("large-print");
const { work } = printing;

const TURN = 10;

test("a 200-megapixel photo prints enhanced and turned as the canvas shows it", async (t) => {
  const app = printing.session();
  const photo = makeTestPhoto(work, "photo-200mp.jpg", 16320, 12240);
  await withWhiteMat(app);
  await selectNewPhoto(app, work, photo);
  const stored = await canvasWindow(app, work, "stored");

  await clickButton(app, "[data-canvas-toolbar]", "Auto Enhance");
  // The enhancement's decisions, measured once, travel with the edits.
  await eventually(async () => /^none\|enhanced\{.+\}\|0,0,0$/.test((await shownEdits(app)) ?? ""), PROGRAM_MS, "the enhanced photo on the canvas");
  await openCropDialog(app);
  await slide(app, "rotate", TURN);
  await clickButton(app, "[role=dialog]", "Apply");
  const edits = await eventually(async () => {
    const shown = await shownEdits(app);
    return shown && shown.startsWith("0.") && new RegExp(`,${TURN}\\|enhanced\\{.+\\}\\|0,0,0$`).test(shown) ? shown : null;
  }, 60000, "the enhanced, turned crop on the canvas");

  await app.click("nav [title=Print]");
  await eventually(async () => (await shownEdits(app)) === edits && (await app.driver.executeScript("return !document.querySelector('[data-canvas-cover=loading]');")), 30000, "the paper");
  const onPaper = await canvasWindow(app, work, "paper");

  // The page is composed from the 200 MP photo: a busy machine takes long over it.
  // Auto Enhance sharpens the piece it is given: the canvas's piece is a thumbnail, the print's a
  // copy of the print's size, and the sharpening's overshoot (clipped at black and white) moves
  // the mean brightness by a few levels between the two. An unenhanced print lies 20 or more away.
  const { print, state, page, photoRect } = await printMatchesCanvas(app, printing, onPaper, t, 300000, 5);
  assert.equal(state.autoEnhance, true);
  assert.equal(state.cropRect.rotate, TURN);
  assertNoWhiteCorners(page, photoRect);
  // The stored photo, unenhanced and unturned, lies far from the print where the turn moves it most.
  const fromStored = blocks(stored);
  const farthest = Math.max(...print.map((mean, i) => mean.reduce((sum, value, c) => sum + Math.abs(value - fromStored[i][c]), 0) / 3));
  t.diagnostic(`printed vs stored: ${blockDifference(print, fromStored).toFixed(2)} per block, ${farthest.toFixed(1)} at most`);
  assert.ok(farthest > 20, `the canvas showed the enhancement and the turn: ${farthest.toFixed(1)}`);
});
