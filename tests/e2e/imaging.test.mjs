// The image pipeline in the real web view of the real binary: the image library in the page and in
// its worker, and the print composition against the same composition run in Node.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { ROOT, applicationPid, ensureDir, sessionForFile } from "./lib/app.mjs";
import { composeInNode, composeInPage, decodeImage, difference, inPage, makeTestPhoto, printSettings } from "./lib/imaging.mjs";

let session, driverPid;
sessionForFile((s, driver) => {
  session = s;
  driverPid = driver.proc.pid;
});

const work = mkdtempSync(path.join(ensureDir(path.join(ROOT, "imaging")), "run-"));
const photo = makeTestPhoto(work);

// A crop of the middle with a small turn, all three adjustments, and an 8 x 10 inch frame for marks.
const EDITS = {
  adjustments: { brightness: 8, contrast: 12, saturation: 15 },
  rotation: 0,
  autoEnhance: false,
  cropRect: { x: 0.25, y: 0.02, width: 0.5, height: 0.96, rotate: 3, rotated: false },
};
const FRAME = { width_mm: 203.2, height_mm: 254 };

test("the image library loads in the page and in its worker within the limit", async () => {
  const answer = await inPage(
    session,
    `await a.ensureImageLibrary();
     const [load] = performance.getEntriesByName("image-library-load");
     await a.initImageWorker();
     const canvas = document.createElement("canvas");
     canvas.width = 64;
     canvas.height = 48;
     const context = canvas.getContext("2d");
     context.fillStyle = "#505050";
     context.fillRect(0, 0, 64, 48);
     const src = canvas.toDataURL("image/png");
     const started = performance.now();
     const quality = await a.sendWorkerRequest("assess", { src });
     const workerMs = performance.now() - started;
     const unknown = await a.sendWorkerRequest("sharpen", { src }).catch((error) => error.message);
     return { ready: a.isOpenCVReady(), loadMs: load.duration, workerMs, quality, unknown };`,
  );
  assert.equal(answer.error, undefined, answer.error);
  assert.equal(answer.ready, true);
  assert.ok(answer.loadMs < 30_000 && answer.workerMs < 30_000, JSON.stringify(answer));
  assert.deepEqual(answer.quality, { sharpness: 0, brightness: 80, contrast: 0 });
  assert.equal(answer.unknown, "Unknown worker message type: sharpen");
});

test("a 24-megapixel photo for Letter at 600 dpi gives the page the composition computes in Node", async () => {
  const settings = printSettings({ photo_width_mm: 190.5, photo_height_mm: 241.3, dpi: 0, printer_dpi_x: 600, printer_dpi_y: 600 });
  const composed = await composeInPage(session, photo, "image/jpeg", EDITS, settings, FRAME);
  assert.equal(composed.error, undefined, composed.error);
  assert.match(composed.url, /^data:image\/jpeg;base64,/);
  const pageFile = path.join(work, "page.jpg");
  writeFileSync(pageFile, Buffer.from(composed.url.slice(composed.url.indexOf(",") + 1), "base64"));
  const page = decodeImage(pageFile, work);
  assert.deepEqual([page.width, page.height, page.channels], [5100, 6600, 3]);

  const expected = await composeInNode(decodeImage(photo, work), EDITS, settings, FRAME);
  const { mean, farShare } = difference(page, expected);
  // The web view's JPEG at 0.95 (with half the colour resolution) lies about 0.66 from the exact
  // page; the same page one row or one column off lies 1.08 or 1.40 from it.
  assert.ok(mean < 0.85 && farShare < 0.0003, `mean ${mean.toFixed(3)}, far ${farShare}`);
  // The marks of the 8 x 10 inch frame are on the page: red just outside its top-left corner.
  const at = (x, y) => Array.from(page.data.subarray((y * page.width + x) * 3, (y * page.width + x) * 3 + 3));
  const [red, green, blue] = at(150 - 2, 300 + 8);
  assert.ok(red > 200 && green < 60 && blue < 60, `mark pixel ${[red, green, blue]}`);
});

// The names of the threads of every process below `pid` whose command is the web process.
// A process or thread may go while it is looked at: it then reads as empty.
function webProcessThreads(pid) {
  const attempt = (read, empty) => {
    try {
      return read();
    } catch {
      return empty;
    }
  };
  const tasks = (of) => attempt(() => readdirSync(`/proc/${of}/task`), []);
  const read = (file) => attempt(() => readFileSync(file, "utf8").trim(), "");
  const threads = [];
  for (const child of tasks(pid).flatMap((task) => read(`/proc/${pid}/task/${task}/children`).split(" ").filter(Boolean))) {
    if (read(`/proc/${child}/comm`) === "WebKitWebProces") threads.push(...tasks(child).map((task) => read(`/proc/${child}/task/${task}/comm`)));
    threads.push(...webProcessThreads(child));
  }
  return threads;
}

// Without a GPU the web view's GL is Mesa's software rasteriser (llvmpipe), whose shader compiler
// crashed the web process's tile painters and its workers under load: after the page and the
// worker above have drawn, no thread of the web process paints with GL or runs that rasteriser.
test("the web process draws the page and its worker's canvases without GL", () => {
  const threads = webProcessThreads(applicationPid(driverPid));
  assert.ok(threads.includes("WebKitWebProces"), `web process threads: ${threads}`);
  assert.deepEqual(threads.filter((name) => /^(SkiaGPUWorker|llvmpipe-\d+)$|Compositor$/.test(name)), []);
});

test("the largest paper, 20 x 30 inches, composes at 600 dpi", async () => {
  const settings = printSettings({ paper_width_mm: 508, paper_height_mm: 762, dpi: 600 });
  const answer = await inPage(
    session,
    `const [filePath, state, settings] = args;
     const base64 = await window.__VELMORA__.invoke("read_file_as_base64", { filePath });
     const url = await a.replayOperationsForPrint("data:image/jpeg;base64," + base64, state, settings, null);
     const image = new Image();
     image.src = url;
     await image.decode();
     return { width: image.naturalWidth, height: image.naturalHeight };`,
    photo,
    EDITS,
    settings,
  );
  assert.deepEqual(answer, { width: 12000, height: 18000 });
});

// A JPEG with an EXIF orientation segment of its own, written after the start marker.
function withOrientation(jpeg, orientation) {
  const tiff = Buffer.from([0x4d, 0x4d, 0, 0x2a, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, orientation, 0, 0, 0, 0, 0, 0]);
  const body = Buffer.concat([Buffer.from("Exif\0\0", "binary"), tiff]);
  const segment = Buffer.concat([Buffer.from([0xff, 0xe1, (body.length + 2) >> 8, (body.length + 2) & 255]), body]);
  return Buffer.concat([jpeg.subarray(0, 2), segment, jpeg.subarray(2)]);
}

test("a photo its camera turned (EXIF orientation) is composed upright, as the web view and the thumbnail show it", async () => {
  // Stored 60 x 40, left half red and right half blue; orientation 6 shows it turned a quarter
  // clockwise: 40 x 60, red above blue.
  const plain = path.join(work, "halves.jpg");
  execFileSync("convert", ["-size", "30x40", "xc:red", "-size", "30x40", "xc:blue", "+append", "-quality", "95", plain]);
  const turned = path.join(work, "turned.jpg");
  writeFileSync(turned, withOrientation(readFileSync(plain), 6));
  const settings = printSettings({ paper_width_mm: 40, paper_height_mm: 60, photo_width_mm: 40, photo_height_mm: 60, dpi: 25.4 });
  const composed = await composeInPage(session, turned, "image/jpeg", null, settings, null);
  assert.equal(composed.error, undefined, composed.error);
  const pageFile = path.join(work, "turned-page.jpg");
  writeFileSync(pageFile, Buffer.from(composed.url.slice(composed.url.indexOf(",") + 1), "base64"));
  const page = decodeImage(pageFile, work);
  assert.deepEqual([page.width, page.height], [40, 60]);
  const at = (x, y) => Array.from(page.data.subarray((y * page.width + x) * 3, (y * page.width + x) * 3 + 3));
  const [top, bottom] = [at(20, 10), at(20, 50)];
  assert.ok(top[0] > 200 && top[2] < 60, `top ${top}`);
  assert.ok(bottom[2] > 200 && bottom[0] < 60, `bottom ${bottom}`);
});

test("the web view draws a canvas of 16384 x 16384 pixels and nothing larger, as the page check assumes", async () => {
  const answer = await inPage(
    session,
    `const encode = (width, height) => {
       const canvas = document.createElement("canvas");
       canvas.width = width;
       canvas.height = height;
       const context = canvas.getContext("2d");
       context.fillStyle = "#336699";
       context.fillRect(0, 0, width, height);
       const url = canvas.toDataURL("image/jpeg", 0.95);
       canvas.width = 0;
       canvas.height = 0;
       return url.slice(0, 23);
     };
     return [encode(16384, 16384), encode(16384, 16385)];`,
  );
  assert.deepEqual(answer, ["data:image/jpeg;base64,", "data:,"]);
});

test("a page that cannot be composed fails with the reason, never with the unprocessed photo", async () => {
  const truncated = path.join(work, "truncated.jpg");
  writeFileSync(truncated, readFileSync(photo).subarray(0, 1_500_000));
  const garbage = path.join(work, "garbage.jpg");
  writeFileSync(garbage, Buffer.from("not an image at all"));
  const cases = [
    { file: truncated, edits: null, settings: printSettings({}), error: /^The photo cannot be decoded/ },
    { file: garbage, edits: null, settings: printSettings({}), error: /^The photo cannot be decoded/ },
    {
      file: photo,
      edits: { ...EDITS, cropRect: { ...EDITS.cropRect, x: "left" } },
      settings: printSettings({}),
      error: /^The page could not be composed: Invalid crop rectangle: x is not a number/,
    },
    {
      file: photo,
      edits: null,
      settings: printSettings({ paper_width_mm: 508, paper_height_mm: 762, dpi: 720 }),
      error: /^The page is too large to compose: 508 x 762 mm at 720 dpi is 14400 x 21600 pixels/,
    },
    {
      // A 3 x 4 piece filling a square page of 16384 pixels would be 16384 x 21845 pixels.
      file: photo,
      edits: EDITS,
      settings: printSettings({ paper_width_mm: 693.58, paper_height_mm: 693.58, dpi: 600 }),
      error: /^The page could not be composed: The photo is too large to compose/,
    },
    { file: photo, edits: null, settings: printSettings({ paper_width_mm: 0 }), error: /^Paper size not set in print settings$/ },
  ];
  for (const { file, edits, settings, error } of cases) {
    const answer = await composeInPage(session, file, "image/jpeg", edits, settings, null);
    assert.match(String(answer.error), error, `${path.basename(file)}: ${JSON.stringify(answer).slice(0, 200)}`);
  }
});
