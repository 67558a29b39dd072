// The image pipeline from outside the page: a test photo made with libvips, the page's own
// composition code run in Node on the same image library build, JPEG decoding with libvips, and
// the calls into the page's automation surface (window.__velmoraAutomation__, present only under
// WebDriver).
import { execFileSync } from "node:child_process";
import { readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const UI = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../ui");
const uiRequire = createRequire(path.join(UI, "package.json"));

const vips = (...args) => execFileSync("vips", args, { stdio: ["ignore", "ignore", "inherit"] });

// A JPEG (6000 x 4000 unless told) whose red grows to the right, green downwards, and whose blue
// is a diagonal wave 100 pixels long: any shift, turn or mirror of the photo shows in its pixels.
export function makeTestPhoto(dir, name = "photo-24mp.jpg", width = 6000, height = 4000) {
  const at = (file) => path.join(dir, file);
  vips("xyz", at("gx.v"), String(width), "1");
  vips("extract_band", at("gx.v"), at("gx0.v"), "0");
  vips("linear", at("gx0.v"), at("gx1.v"), String(255 / width), "0", "--uchar");
  vips("replicate", at("gx1.v"), at("r.v"), "1", String(height));
  vips("xyz", at("gy.v"), "1", String(height));
  vips("extract_band", at("gy.v"), at("gy0.v"), "1");
  vips("linear", at("gy0.v"), at("gy1.v"), String(255 / height), "0", "--uchar");
  vips("replicate", at("gy1.v"), at("g.v"), String(width), "1");
  vips("sines", at("s.v"), String(width), String(height), "--hfreq", String(width / 100), "--vfreq", String(height / 100), "--uchar");
  vips("bandjoin", `${at("r.v")} ${at("g.v")} ${at("s.v")}`, at("rgb.v"));
  vips("jpegsave", at("rgb.v"), at(name), "--Q", "92");
  for (const file of ["gx", "gx0", "gx1", "r", "gy", "gy0", "gy1", "g", "s", "rgb"]) rmSync(at(`${file}.v`), { force: true });
  return at(name);
}

// The pixels of an image file as libvips decodes them: { width, height, channels, data }.
export function decodeImage(file, dir) {
  const header = (field) => Number(execFileSync("vipsheader", ["-f", field, file], { encoding: "utf8" }).trim());
  const raw = path.join(dir, `${path.basename(file)}.raw`);
  vips("rawsave", file, raw);
  return { width: header("width"), height: header("height"), channels: header("bands"), data: readFileSync(raw) };
}

// One of the page's TypeScript modules, loaded in Node through Vite.
async function runPageModule(file) {
  const { runnerImport } = await import(uiRequire.resolve("vite"));
  return runnerImport(path.join(UI, file), { root: UI, configFile: false, logLevel: "error" });
}

let nodeComposition;

// The image library in Node and the page's composition module, loaded once.
function loadNodeComposition() {
  nodeComposition ??= (async () => {
    // The library's module object is a thenable: it is handed over inside a holder.
    const { cv } = await new Promise((resolve) => {
      const library = uiRequire("@techstark/opencv-js");
      if (typeof library.Mat === "function") resolve({ cv: library });
      else library.onRuntimeInitialized = () => resolve({ cv: library });
    });
    const { module } = await runPageModule("src/lib/composition/composePage.ts");
    return { cv, module };
  })();
  return nodeComposition;
}

// The page's composition, run in Node on decoded pixels: { width, height, data } of the RGB page.
export async function composeInNode(photo, operationState, settings, frame) {
  const { cv, module } = await loadNodeComposition();
  const source = new cv.Mat(photo.height, photo.width, cv.CV_8UC4);
  const rgba = source.data;
  for (let i = 0, j = 0; i < photo.width * photo.height; ++i, j += photo.channels) {
    rgba[4 * i] = photo.data[j];
    rgba[4 * i + 1] = photo.data[j + 1];
    rgba[4 * i + 2] = photo.data[j + 2];
    rgba[4 * i + 3] = 255;
  }
  const log = console.log;
  console.log = () => {};
  try {
    const page = module.composePage(cv, module.matSource(cv, source), operationState, settings, frame, module.matPage(cv));
    const result = { width: page.cols, height: page.rows, data: Buffer.from(page.data) };
    page.delete();
    return result;
  } finally {
    source.delete();
    console.log = log;
  }
}

// How far two RGB images of one size lie apart: the mean absolute difference of all values, and
// the share of values that differ by more than `far`.
export function difference(a, b, far = 32) {
  if (a.width !== b.width || a.height !== b.height) throw new Error(`sizes differ: ${a.width}x${a.height} and ${b.width}x${b.height}`);
  let sum = 0;
  let farCount = 0;
  const count = a.width * a.height * 3;
  for (let i = 0; i < count; ++i) {
    const d = Math.abs(a.data[i] - b.data[i]);
    sum += d;
    if (d > far) farCount += 1;
  }
  return { mean: sum / count, farShare: farCount / count };
}

// Runs `body` in the page with the automation surface as `a` and answers its result, or
// { error: message } when it throws. `body` is the text of an async function body; the arguments
// are `args`.
export async function inPage(session, body, ...args) {
  // The 20 x 30 inch page, the longest script, took under a minute on two busy cores: five times that.
  await session.driver.manage().setTimeouts({ script: 300_000 });
  return session.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const args = Array.from(arguments).slice(0, -1);
     const a = window.__velmoraAutomation__;
     (async () => { ${body} })().then(done, (error) => done({ error: error && error.message ? error.message : String(error) }));`,
    ...args,
  );
}

// Composes in the real page from a file on disk, as the print flow does (the stored file read with
// read_file_as_base64, then replayOperationsForPrint). Answers { url, ms } or { error }.
export function composeInPage(session, filePath, mime, operationState, settings, frame) {
  return inPage(
    session,
    `const [filePath, mime, state, settings, frame] = args;
     const base64 = await window.__VELMORA__.invoke("read_file_as_base64", { filePath });
     const started = performance.now();
     const url = await a.replayOperationsForPrint("data:" + mime + ";base64," + base64, state, settings, frame);
     return { url, ms: performance.now() - started };`,
    filePath,
    mime,
    operationState,
    settings,
    frame,
  );
}

// Print settings: the unit tests' Letter with the values given laid over (300 dpi unless given).
const { module: settingsFixture } = await runPageModule("src/test/printSettings.ts");
export const printSettings = (values) => settingsFixture.testPrintSettings({ dpi: 300, ...values });

// Mean colour of a grid of blocks over a rectangle of an image: what two renderings of one photo
// at different resolutions share.
export function blocks(image, rect = { x: 0, y: 0, width: image.width, height: image.height }, columns = 32, rows = 24) {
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

export const blockDifference = (a, b) => a.reduce((total, mean, i) => total + mean.reduce((s, v, c) => s + Math.abs(v - b[i][c]), 0) / 3, 0) / a.length;
export const brightness = (means) => means.reduce((total, [r, g, b]) => total + 0.299 * r + 0.587 * g + 0.114 * b, 0) / means.length;
