// Editing a photo in the real window, and what reaches the printer: a stored photo is selected,
// cropped with a turn in the crop dialog, brightened in the adjustments dialog, and printed to a
// queue of a private CUPS scheduler; the photo extracted from the job's PDF must show what the
// canvas shows (same region, same turn, same brightness). Reset brings back the stored photo.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";

import { ROOT, ensureDir, eventually, ownHome, sessionForFile } from "./lib/app.mjs";
import {
  UNEDITED,
  canvasWindow,
  clickButton,
  openAdjustmentsDialog,
  openCropDialog,
  printedPhoto,
  selectNewPhoto,
  shownEdits,
  slide,
  waitForEdits,
  withWhiteMat,
} from "./lib/editor.mjs";
import { blockDifference, blocks, brightness } from "./lib/imaging.mjs";
import { toasts } from "./lib/page.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixture = path.join(here, "../printing/cupsd_fixture.sh");
const work = mkdtempSync(path.join(ensureDir(path.join(ROOT, "editing")), "run-"));
// The scheduler runs its filters as another user, who must reach its folder: not under the run's
// private home.
const cups = mkdtempSync(path.join(tmpdir(), "velmora-editing-cups-"));

before(() => execFileSync(fixture, ["start", cups], { stdio: ["ignore", "ignore", "inherit"] }));
after(() => {
  execFileSync(fixture, ["stop", cups], { stdio: "inherit" });
  rmSync(cups, { recursive: true, force: true });
});

let app;
// A library of its own: the photo it imports is no other test's business.
sessionForFile((session) => (app = session), async () => {}, { CUPS_SERVER: path.join(cups, "cups.sock"), ...ownHome("editing") });

const TURN = 15;
const BRIGHTNESS = 30;

test("the printed photo is the canvas's photo: same region, same turn, same brightness; reset restores it", async (t) => {
  // An 8 x 10 inch frame with a 1 inch white mat; the landscape photo turns it.
  await withWhiteMat(app);
  await selectNewPhoto(app, work);
  const stored = await canvasWindow(app, work, "stored");

  // Crop: the dialog's first selection at the frame's aspect, turned clockwise.
  await openCropDialog(app);
  await slide(app, "rotate", TURN);
  await clickButton(app, "[role=dialog]", "Apply");
  const cropped = await eventually(async () => {
    const edits = await shownEdits(app);
    return edits && edits.startsWith("0.") && edits.endsWith(`,${TURN}|plain|0,0,0`) ? edits : null;
  }, 20000, "the turned crop on the canvas");
  const turned = await canvasWindow(app, work, "turned");

  // Brighten.
  await openAdjustmentsDialog(app);
  await slide(app, "brightness", BRIGHTNESS);
  await clickButton(app, "[role=dialog]", "Apply");
  const edits = cropped.replace("|0,0,0", `|${BRIGHTNESS},0,0`);
  await waitForEdits(app, edits);

  // The paper: the canvas shows the printed photo in its window.
  await app.click("nav [title=Print]");
  await eventually(async () => (await shownEdits(app)) === edits && (await app.driver.executeScript("return !document.querySelector('[data-canvas-cover=loading]');")), 20000, "the paper");
  const onPaper = await canvasWindow(app, work, "paper");

  // Print from the Print panel to the scheduler's default queue.
  assert.equal(await app.driver.executeScript("return document.querySelector('[data-panel=Print] button[aria-label=Printer]').textContent;"), "PhotoSink");
  await toasts(app);
  await app.click("[data-print-button]");
  await eventually(async () => (await toasts(app)).some((text) => text.includes("Print job sent successfully!")), 60000, "Print Success");
  const printed = await app.driver.executeScript(
    "return { settings: JSON.parse(localStorage.getItem('kavrel_settings')), state: window.__velmoraAutomation__.selectedPhoto().operationState };");
  assert.equal(printed.state.cropRect.rotate, TURN);
  assert.equal(printed.state.adjustments.brightness, BRIGHTNESS);

  const { page, photoRect } = await printedPhoto(path.join(cups, "out", "PhotoSink"), work, printed.settings);
  // The printed photo and the canvas's agree block by block (the print is made from the stored
  // photo, the canvas from its thumbnail, each resampled and JPEG-coded on its way): within 6 of
  // 255 on average, and in mean brightness within 3. The same canvas before the brightening and
  // the unedited photo lie far beyond that.
  const print = blocks(page, photoRect);
  const canvas = blocks(onPaper);
  const difference = blockDifference(print, canvas);
  t.diagnostic(`printed vs canvas: ${difference.toFixed(2)} per block; brightness ${brightness(print).toFixed(1)} vs ${brightness(canvas).toFixed(1)}`);
  assert.ok(difference < 6, `printed vs canvas: ${difference.toFixed(2)}`);
  assert.ok(Math.abs(brightness(print) - brightness(canvas)) < 3, `brightness ${brightness(print).toFixed(1)} vs ${brightness(canvas).toFixed(1)}`);
  assert.ok(blockDifference(print, blocks(turned)) > 20, "the canvas showed the brightening");
  assert.ok(blockDifference(print, blocks(stored)) > 20, "the canvas showed the crop and its turn");

  // Reset brings back the stored photo.
  await app.click("nav [title=Library]");
  await clickButton(app, "[data-canvas-toolbar]", "Reset");
  await clickButton(app, "", "Reset Photo");
  await waitForEdits(app, UNEDITED);
  const restored = await canvasWindow(app, work, "restored");
  assert.ok(blockDifference(blocks(restored), blocks(stored)) < 2, "reset shows the stored photo");
  const state = await app.driver.executeScript("return window.__velmoraAutomation__.selectedPhoto().operationState;");
  assert.deepEqual(state, { adjustments: { brightness: 0, contrast: 0, saturation: 0 }, rotation: 0, autoEnhance: false });
});
