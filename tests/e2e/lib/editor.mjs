// Driving the photo editor of the real window: choosing a stored photo, its toolbar and dialogs,
// and reading what the canvas draws.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";

import { tmpdir } from "node:os";
import { after, before } from "node:test";
import { fileURLToPath } from "node:url";

import { PROGRAM_MS, ROOT, ensureDir, eventually, ownHome, sessionForFile } from "./app.mjs";
import { blockDifference, blocks, brightness, decodeImage, makeTestPhoto } from "./imaging.mjs";
import { chooseCard, toasts } from "./page.mjs";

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

// Imports a photo (the 6000 x 4000 test photo made in `dir` unless told) and chooses its card in
// the Library panel, from a fresh load of the page; answers its stored record.
export async function selectNewPhoto(session, dir, filePath = makeTestPhoto(dir)) {
  const { value: record, error } = await session.invoke("import_photo_from_path", { filePath });
  assert.equal(error, undefined, String(error));
  await session.driver.navigate().refresh();
  await session.ready();
  await session.mainPage();
  await chooseCard(session, `[data-photo-card="${record.id}"]`);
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
    PROGRAM_MS,
    `the button "${text}"`,
  );
  await element.click();
}

// Opens the crop dialog and waits for its first selection.
export async function openCropDialog(session) {
  await clickButton(session, "[data-canvas-toolbar]", "Crop & Rotate");
  await eventually(
    () => session.driver.executeScript("return !!document.querySelector('[role=dialog] .ReactCrop__crop-selection');"),
    PROGRAM_MS,
    "the crop selection",
  );
}

// Opens the adjustments dialog and waits for its preview.
export async function openAdjustmentsDialog(session) {
  await clickButton(session, "[data-canvas-toolbar]", "Adjustments");
  await eventually(() => session.driver.executeScript("return !!document.querySelector('[data-adjustments-preview]');"), PROGRAM_MS, "the adjustments preview");
}

// The edits the canvas's image shows (see `editsKey`).
export const shownEdits = (session) => session.driver.executeScript("return document.querySelector('[data-canvas-stage]')?.dataset.edits ?? null;");

export async function waitForEdits(session, expected, ms = PROGRAM_MS) {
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

// The page of the one job a file queue of the private scheduler wrote (its PDF's image, decoded),
// and where on it the printed photo of the settings lies.
export async function printedPhoto(jobs, work, settings) {
  const job = await eventually(() => readdirSync(jobs).find((name) => name.endsWith(".pdf")), PROGRAM_MS, "the job's PDF");
  execFileSync("pdfimages", ["-j", path.join(jobs, job), path.join(work, "job")]);
  const extracted = readdirSync(work).find((name) => name.startsWith("job-") && /\.(jpg|png|ppm)$/.test(name));
  const page = decodeImage(path.join(work, extracted), work);
  const { paper_width_mm: paperWidth, paper_height_mm: paperHeight, photo_width_mm: photoWidth, photo_height_mm: photoHeight } = settings;
  const perMm = page.width / paperWidth;
  assert.ok(Math.abs(page.height / paperHeight - perMm) < 0.05, `page ${page.width} x ${page.height}`);
  const photoRect = {
    x: (page.width - photoWidth * perMm) / 2,
    y: (page.height - photoHeight * perMm) / 2,
    width: photoWidth * perMm,
    height: photoHeight * perMm,
  };
  return { page, photoRect };
}

// For a test file that prints: a private CUPS scheduler (started before its tests, stopped after)
// and a session of the application that prints to it, with a library of its own named `name`.
// Answers { cups, work, session() }.
export function printingSession(name) {
  const fixture = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../printing/cupsd_fixture.sh");
  const work = mkdtempSync(path.join(ensureDir(path.join(ROOT, name)), "run-"));
  // The scheduler runs its filters as another user, who must reach its folder: not under the
  // run's private home.
  const cups = mkdtempSync(path.join(tmpdir(), `velmora-${name}-cups-`));
  before(() => execFileSync(fixture, ["start", cups], { stdio: ["ignore", "ignore", "inherit"] }));
  after(() => {
    execFileSync(fixture, ["stop", cups], { stdio: "inherit" });
    rmSync(cups, { recursive: true, force: true });
  });
  let app;
  sessionForFile((session) => (app = session), async () => {}, { CUPS_SERVER: path.join(cups, "cups.sock"), ...ownHome(name) });
  return { cups, work, session: () => app };
}

// Prints from the Print panel to the scheduler's default queue, waits for "Print Success", and
// checks that the printed photo agrees with the canvas's `onPaper` block by block (the print is
// made from the stored photo, the canvas from its thumbnail, each resampled and JPEG-coded on its
// way): within 6 of 255 on average, and in mean brightness within 3. Answers the printed blocks
// and the photo's edits as printed.
export async function printMatchesCanvas(session, { cups, work }, onPaper, t, ms = PROGRAM_MS, brightnessWithin = 3) {
  await toasts(session);
  await session.click("[data-print-button]");
  const outcome = await eventually(async () => (await toasts(session)).find((text) => /Print job sent successfully!|Print failed/.test(text)), ms, "the print's outcome");
  assert.match(outcome, /Print job sent successfully!/);
  const printed = await session.driver.executeScript(
    "return { settings: JSON.parse(localStorage.getItem('kavrel_settings')), state: window.__velmoraAutomation__.selectedPhoto().operationState };");
  const { page, photoRect } = await printedPhoto(path.join(cups, "out", "PhotoSink"), work, printed.settings);
  const print = blocks(page, photoRect);
  const canvas = blocks(onPaper);
  const difference = blockDifference(print, canvas);
  t.diagnostic(`printed vs canvas: ${difference.toFixed(2)} per block; brightness ${brightness(print).toFixed(1)} vs ${brightness(canvas).toFixed(1)}`);
  assert.ok(difference < 6, `printed vs canvas: ${difference.toFixed(2)}`);
  assert.ok(Math.abs(brightness(print) - brightness(canvas)) < brightnessWithin, `brightness ${brightness(print).toFixed(1)} vs ${brightness(canvas).toFixed(1)}`);
  return { print, state: printed.state, page, photoRect };
}

// The printed photo has no white wedge at its corners: the test photo's waves of blue pass through
// every patch of 120 x 120 pixels at 600 dpi, so a patch without a dark pixel shows paper.
export function assertNoWhiteCorners(page, photoRect) {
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
}
