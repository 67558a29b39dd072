// A photo of 16320 x 12240 pixels (200 megapixels, about the largest cameras make) printed with
// Auto Enhance and a turned crop, from the real window to a queue of a private CUPS scheduler:
// the print is composed from a working copy of the print's size, so the image library's memory
// does not limit it, and the printed photo shows what the canvas shows.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";

import { ROOT, ensureDir, eventually, ownHome, sessionForFile } from "./lib/app.mjs";
import { canvasWindow, clickButton, openCropDialog, printedPhoto, selectNewPhoto, shownEdits, slide, waitForEdits, withWhiteMat } from "./lib/editor.mjs";
import { blockDifference, blocks, brightness, makeTestPhoto } from "./lib/imaging.mjs";
import { toasts } from "./lib/page.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixture = path.join(here, "../printing/cupsd_fixture.sh");
const work = mkdtempSync(path.join(ensureDir(path.join(ROOT, "large-print")), "run-"));
// The scheduler runs its filters as another user, who must reach its folder.
const cups = mkdtempSync(path.join(tmpdir(), "velmora-large-print-cups-"));

before(() => execFileSync(fixture, ["start", cups], { stdio: ["ignore", "ignore", "inherit"] }));
after(() => {
  execFileSync(fixture, ["stop", cups], { stdio: "inherit" });
  rmSync(cups, { recursive: true, force: true });
});

let app;
sessionForFile((session) => (app = session), async () => {}, { CUPS_SERVER: path.join(cups, "cups.sock"), ...ownHome("large-print") });

const TURN = 10;

test("a 200-megapixel photo prints enhanced and turned as the canvas shows it", async (t) => {
  const photo = makeTestPhoto(work, "photo-200mp.jpg", 16320, 12240);
  await withWhiteMat(app);
  await selectNewPhoto(app, work, photo);
  const stored = await canvasWindow(app, work, "stored");

  await clickButton(app, "[data-canvas-toolbar]", "Auto Enhance");
  await waitForEdits(app, "none|enhanced|0,0,0", 60000);
  await openCropDialog(app);
  await slide(app, "rotate", TURN);
  await clickButton(app, "[role=dialog]", "Apply");
  const edits = await eventually(async () => {
    const shown = await shownEdits(app);
    return shown && shown.startsWith("0.") && shown.endsWith(`,${TURN}|enhanced|0,0,0`) ? shown : null;
  }, 60000, "the enhanced, turned crop on the canvas");

  await app.click("nav [title=Print]");
  await eventually(async () => (await shownEdits(app)) === edits && (await app.driver.executeScript("return !document.querySelector('[data-canvas-cover=loading]');")), 30000, "the paper");
  const onPaper = await canvasWindow(app, work, "paper");

  await toasts(app);
  await app.click("[data-print-button]");
  const outcome = await eventually(async () => (await toasts(app)).find((text) => /Print job sent successfully!|Print failed/.test(text)), 300000, "the print's outcome");
  assert.match(outcome, /Print job sent successfully!/);
  const printed = await app.driver.executeScript(
    "return { settings: JSON.parse(localStorage.getItem('kavrel_settings')), state: window.__velmoraAutomation__.selectedPhoto().operationState };");
  assert.equal(printed.state.autoEnhance, true);
  assert.equal(printed.state.cropRect.rotate, TURN);

  // The printed photo and the canvas's agree block by block, as in the editing test; the stored
  // photo, unenhanced and unturned, lies far from both where the turn moves it most.
  const { page, photoRect } = await printedPhoto(path.join(cups, "out", "PhotoSink"), work, printed.settings);
  const print = blocks(page, photoRect);
  const canvas = blocks(onPaper);
  const difference = blockDifference(print, canvas);
  t.diagnostic(`printed vs canvas: ${difference.toFixed(2)} per block; brightness ${brightness(print).toFixed(1)} vs ${brightness(canvas).toFixed(1)}`);
  assert.ok(difference < 6, `printed vs canvas: ${difference.toFixed(2)}`);
  assert.ok(Math.abs(brightness(print) - brightness(canvas)) < 3, `brightness ${brightness(print).toFixed(1)} vs ${brightness(canvas).toFixed(1)}`);
  const fromStored = blocks(stored);
  const farthest = Math.max(...print.map((mean, i) => mean.reduce((sum, value, c) => sum + Math.abs(value - fromStored[i][c]), 0) / 3));
  t.diagnostic(`printed vs stored: ${blockDifference(print, fromStored).toFixed(2)} per block, ${farthest.toFixed(1)} at most`);
  assert.ok(farthest > 20, `the canvas showed the enhancement and the turn: ${farthest.toFixed(1)}`);
});
