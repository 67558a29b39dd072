// Editing a photo in the real window, and what reaches the printer: a stored photo is selected,
// cropped with a turn in the crop dialog, brightened in the adjustments dialog, and printed to a
// queue of a private CUPS scheduler; the photo extracted from the job's PDF must show what the
// canvas shows (same region, same turn, same brightness). Reset brings back the stored photo.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";

import { ROOT, ensureDir, eventually, sessionForFile } from "./lib/app.mjs";
import { decodeImage, inPage, makeTestPhoto } from "./lib/imaging.mjs";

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
sessionForFile((session) => (app = session), async () => {}, { CUPS_SERVER: path.join(cups, "cups.sock") });

const TURN = 15;
const BRIGHTNESS = 30;

// Sets a range input as a dragged slider would.
const slide = (name, value) =>
  app.driver.executeScript(
    `const input = document.querySelector('[role=dialog] input[name="' + arguments[0] + '"]');
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, String(arguments[1]));
     input.dispatchEvent(new Event("input", { bubbles: true }));`,
    name,
    value,
  );

const clickButton = async (scope, text) => {
  const element = await eventually(
    () => app.driver.executeScript(
      `return [...document.querySelectorAll(arguments[0] + " button")].find((b) => b.textContent.trim() === arguments[1] && !b.disabled) ?? null;`,
      scope, text),
    15000, `the button "${text}"`);
  await element.click();
};

const shownEdits = () => app.driver.executeScript("return document.querySelector('[data-canvas-stage]')?.dataset.edits ?? null;");
const waitForEdits = (expected) => eventually(async () => (await shownEdits()) === expected, 20000, `the canvas to show ${expected}`);

// The photo's window of the canvas as drawn (every konva layer, in order), decoded.
async function canvasWindow(name) {
  await new Promise((resolve) => setTimeout(resolve, 400)); // the stage redraws on its next frame
  const url = await app.driver.executeScript(`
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
  const file = path.join(work, `${name}.png`);
  writeFileSync(file, Buffer.from(url.split(",")[1], "base64"));
  return decodeImage(file, work);
}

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
  await app.mainPage();
  // An 8 x 10 inch frame with a 1 inch white mat; the landscape photo turns it.
  await app.driver.executeScript(`
    localStorage.setItem("kavrel_mat_board", JSON.stringify({ name: "White", color: "#ffffff", thickness_mm: 1.5, available_widths: [1] }));
    localStorage.setItem("kavrel_mat_width", "1");
    location.reload();`);
  await app.ready();
  await app.mainPage();

  const file = makeTestPhoto(work);
  const { value: record, error } = await app.invoke("import_photo_from_path", { filePath: file });
  assert.equal(error, undefined, String(error));
  await inPage(app, `await a.selectPhoto({ ...args[0], name: args[0].original_name, dataUrl: "", originalDataUrl: "", thumbnailDataUrl: "",
    operationState: { adjustments: { brightness: 0, contrast: 0, saturation: 0 }, rotation: 0, autoEnhance: false } });`, record);
  await waitForEdits("none|plain|0,0,0");
  const stored = await canvasWindow("stored");

  // Crop: the dialog's first selection at the frame's aspect, turned clockwise.
  await clickButton("[data-canvas-toolbar]", "Crop & Rotate");
  await eventually(() => app.driver.executeScript("return !!document.querySelector('[role=dialog] .ReactCrop__crop-selection');"), 15000, "the selection");
  await slide("rotate", TURN);
  await clickButton("[role=dialog]", "Apply");
  const cropped = await eventually(async () => {
    const edits = await shownEdits();
    return edits && edits.startsWith("0.") && edits.endsWith(`,${TURN}|plain|0,0,0`) ? edits : null;
  }, 20000, "the turned crop on the canvas");
  const turned = await canvasWindow("turned");

  // Brighten.
  await clickButton("[data-canvas-toolbar]", "Adjustments");
  await eventually(() => app.driver.executeScript("return !!document.querySelector('[data-adjustments-preview]');"), 15000, "the adjustments preview");
  await slide("brightness", BRIGHTNESS);
  await clickButton("[role=dialog]", "Apply");
  const edits = cropped.replace("|0,0,0", `|${BRIGHTNESS},0,0`);
  await waitForEdits(edits);

  // The paper: the canvas shows the printed photo in its window.
  await app.click("nav [title=Print]");
  await eventually(async () => (await shownEdits()) === edits && (await app.driver.executeScript("return !document.querySelector('[data-canvas-cover=loading]');")), 20000, "the paper");
  const onPaper = await canvasWindow("paper");

  // Print the page the composition makes of the stored photo and its edits.
  const printed = await inPage(app, `
    const photo = a.selectedPhoto();
    const settings = { ...JSON.parse(localStorage.getItem("kavrel_settings")), printer_name: "PhotoSink" };
    const frame = JSON.parse(localStorage.getItem("kavrel_frame_size"));
    const base64 = await window.__VELMORA__.invoke("read_file_as_base64", { filePath: photo.file_path });
    const page = await a.replayOperationsForPrint("data:image/jpeg;base64," + base64, photo.operationState, settings, frame);
    await window.__VELMORA__.invoke("print_photo_cross_platform", { imageBase64: page.slice(page.indexOf(",") + 1), settings });
    return { settings, state: photo.operationState };`);
  assert.equal(printed.error, undefined, printed.error);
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
  assert.ok(blockDifference(print, blocks(turned)) > 20, "the canvas showed the brightening");
  assert.ok(blockDifference(print, blocks(stored)) > 20, "the canvas showed the crop and its turn");

  // Reset brings back the stored photo.
  await app.click("nav [title=Library]");
  await clickButton("[data-canvas-toolbar]", "Reset");
  await clickButton("", "Reset Photo");
  await waitForEdits("none|plain|0,0,0");
  const restored = await canvasWindow("restored");
  assert.ok(blockDifference(blocks(restored), blocks(stored)) < 2, "reset shows the stored photo");
  const state = await inPage(app, "return a.selectedPhoto().operationState;");
  assert.deepEqual(state, { adjustments: { brightness: 0, contrast: 0, saturation: 0 }, rotation: 0, autoEnhance: false });
});
