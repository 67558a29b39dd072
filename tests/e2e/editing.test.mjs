// Editing a photo in the real window, and what reaches the printer: a stored photo is selected,
// cropped with a turn in the crop dialog, brightened in the adjustments dialog, and printed to a
// queue of a private CUPS scheduler; the photo extracted from the job's PDF must show what the
// canvas shows (same region, same turn, same brightness). Reset brings back the stored photo.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, rmSync } from "node:fs";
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
  selectNewPhoto,
  shownEdits,
  slide,
  waitForEdits,
  withWhiteMat,
} from "./lib/editor.mjs";
import { decodeImage } from "./lib/imaging.mjs";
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

// Mean colour of a grid of blocks over a rectangle of an image: what two renderings of one photo
// at different resolutions share.
function blocks(image, rect = { x: 0, y: 0, width: image.width, height: image.height }, columns = 32, rows = 24) {
  const means = [];
  for (let row = 0; row < rows; ++row) {
    for (let column = 0; column < columns; ++column) {
      const x0 = Math.floor(rect.x + (column * rect.width) / columns);
      const x1 = Math.floor(rect.x + ((column + 1) * rect.width) / columns);
      const y0 = Math.floor(rect.y + (row * rect.height) / rows);
      const y1 = Math.floor(rect.y + ((row + 1) * rect.height) / rows);
      const sum = [0, 0, 0];
      for (let y = y0; y < y1; ++y) {
        for (let x = x0; x < x1; ++x) {
          const at = (y * image.width + x) * image.channels;
          for (let c = 0; c < 3; ++c) sum[c] += image.data[at + c];
        }
      }
      const count = Math.max(1, (x1 - x0) * (y1 - y0));
      means.push(sum.map((value) => value / count));
    }
  }
  return means;
}

const blockDifference = (a, b) => a.reduce((total, mean, i) => total + mean.reduce((s, v, c) => s + Math.abs(v - b[i][c]), 0) / 3, 0) / a.length;
const brightness = (means) => means.reduce((total, [r, g, b]) => total + 0.299 * r + 0.587 * g + 0.114 * b, 0) / means.length;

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

  const jobs = path.join(cups, "out", "PhotoSink");
  const job = await eventually(() => readdirSync(jobs).find((name) => name.endsWith(".pdf")), 30000, "the job's PDF");
  execFileSync("pdfimages", ["-j", path.join(jobs, job), path.join(work, "job")]);
  const extracted = readdirSync(work).find((name) => name.startsWith("job-") && /\.(jpg|png|ppm)$/.test(name));
  const page = decodeImage(path.join(work, extracted), work);
  const { paper_width_mm: paperWidth, paper_height_mm: paperHeight, photo_width_mm: photoWidth, photo_height_mm: photoHeight } = printed.settings;
  const perMm = page.width / paperWidth;
  assert.ok(Math.abs(page.height / paperHeight - perMm) < 0.05, `page ${page.width} x ${page.height}`);
  const photoRect = {
    x: (page.width - photoWidth * perMm) / 2,
    y: (page.height - photoHeight * perMm) / 2,
    width: photoWidth * perMm,
    height: photoHeight * perMm,
  };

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
  // The turned crop lies within the photo: no white wedge at any corner of the printed photo (the
  // photo's waves of blue pass through every patch of 120 x 120 pixels at 600 dpi).
  const PATCH = 120;
  for (const [u, v] of [[0, 0], [1, 0], [0, 1], [1, 1]]) {
    const x0 = Math.round(photoRect.x + 2 + u * (photoRect.width - PATCH - 4));
    const y0 = Math.round(photoRect.y + 2 + v * (photoRect.height - PATCH - 4));
    let darkest = 255;
    for (let y = y0; y < y0 + PATCH; ++y) {
      for (let x = x0; x < x0 + PATCH; ++x) {
        const at = (y * page.width + x) * page.channels;
        darkest = Math.min(darkest, page.data[at], page.data[at + 1], page.data[at + 2]);
      }
    }
    assert.ok(darkest < 200, `the printed photo's corner patch at ${x0}, ${y0} is white`);
  }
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
