// Editing a photo in the real window, and what reaches the printer: a stored photo is selected,
// cropped with a turn in the crop dialog, brightened in the adjustments dialog, and printed to a
// queue of a private CUPS scheduler; the photo extracted from the job's PDF must show what the
// canvas shows (same region, same turn, same brightness). Reset brings back the stored photo.
import assert from "node:assert/strict";
import { test } from "node:test";

import { PROGRAM_MS, eventually } from "./lib/app.mjs";
import {
  UNEDITED,
  assertNoWhiteCorners,
  canvasWindow,
  clickButton,
  openAdjustmentsDialog,
  openCropDialog,
  printMatchesCanvas,
  printingSession,
  selectNewPhoto,
  shownEdits,
  slide,
  waitForEdits,
  withWhiteMat,
} from "./lib/editor.mjs";
import { blockDifference, blocks, makeTestPhoto } from "./lib/imaging.mjs";
import { chooseCard } from "./lib/page.mjs";

// A library of its own: the photo it imports is no other test's business.
const printing = printingSession("editing");
const { work } = printing;

const TURN = 15;
const BRIGHTNESS = 30;

// The canvas reports its window only once the photo's image is there: a landscape photo turns the
// portrait frame on load, and a window reported before that stored the photo's sides swapped first.
test("one card click stores the printed photo's size once, with the frame turned for a landscape photo", async () => {
  const app = printing.session();
  const { value: record, error } = await app.invoke("import_photo_from_path", { filePath: makeTestPhoto(work, "landscape.jpg", 1200, 800) });
  assert.equal(error, undefined, String(error));
  await app.driver.navigate().refresh();
  await app.ready();
  await app.mainPage();
  // The page writes its settings record once the main page is drawn: a record not yet written
  // would count the defaults' size as a change.
  await eventually(() => app.driver.executeScript('return localStorage.getItem("kavrel_settings") !== null;'),
    PROGRAM_MS, "the page's settings record");
  await app.driver.executeScript(`
    const setItem = Storage.prototype.setItem;
    const read = () => JSON.parse(localStorage.getItem("kavrel_settings") ?? "{}");
    const sides = (settings) => [settings.photo_width_mm ?? null, settings.photo_height_mm ?? null];
    window.__storedSizes = [sides(read())];
    Storage.prototype.setItem = function (key, value) {
      if (key === "kavrel_settings") window.__storedSizes.push(sides(JSON.parse(value)));
      return setItem.call(this, key, value);
    };`);
  await chooseCard(app, `[data-photo-card="${record.id}"]`);
  await waitForEdits(app, UNEDITED);
  // The default 8 x 10 inch frame, turned: its window is wider than high.
  const sizes = await eventually(async () => {
    const stored = await app.driver.executeScript("return window.__storedSizes;");
    const [width, height] = stored.at(-1);
    if (width > height) return stored;
    throw new Error(`the sizes stored: ${JSON.stringify(stored)}`);
  }, PROGRAM_MS, "the turned frame's window stored");
  // Every write that changed the size: exactly one.
  const changes = sizes.filter((size, i) => i > 0 && size.join() !== sizes[i - 1].join());
  assert.equal(changes.length, 1, `the sizes stored: ${JSON.stringify(sizes)}`);
});

test("the printed photo is the canvas's photo: same region, same turn, same brightness; reset restores it", async (t) => {
  const app = printing.session();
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

  // Print from the Print panel to the scheduler's default queue. The same canvas before the
  // brightening and the unedited photo lie far from the print.
  assert.equal(await app.driver.executeScript("return document.querySelector('[data-panel=Print] button[aria-label=Printer]').textContent;"), "PhotoSink");
  const { print, state: printedState, page, photoRect } = await printMatchesCanvas(app, printing, onPaper, t);
  assert.equal(printedState.cropRect.rotate, TURN);
  assert.equal(printedState.adjustments.brightness, BRIGHTNESS);
  // The turned crop lies within the photo.
  assertNoWhiteCorners(page, photoRect);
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
