// Photos of kinds the web view cannot decode itself, a 16-bit TIFF and a HEIC, imported into the
// real window's library and printed to a queue of a private CUPS scheduler: each is stored as a
// file the page decodes, and the job's page shows the photo upright in its four colours.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";

import { ROOT, ensureDir, eventually, ownHome, sessionForFile, PROGRAM_MS } from "./lib/app.mjs";
import { selectNewPhoto, withWhiteMat } from "./lib/editor.mjs";
import { decodeImage } from "./lib/imaging.mjs";
import { forgetToasts, toasts } from "./lib/page.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixture = path.join(here, "../printing/cupsd_fixture.sh");
const work = mkdtempSync(path.join(ensureDir(path.join(ROOT, "print-formats")), "run-"));
// The scheduler runs its filters as another user, who must reach its folder.
const cups = mkdtempSync(path.join(tmpdir(), "velmora-formats-cups-"));
const jobs = path.join(cups, "out", "PhotoSink");

before(() => execFileSync(fixture, ["start", cups], { stdio: ["ignore", "ignore", "inherit"] }));
after(() => {
  execFileSync(fixture, ["stop", cups], { stdio: "inherit" });
  rmSync(cups, { recursive: true, force: true });
});

let app;
sessionForFile((session) => (app = session), async () => {}, { CUPS_SERVER: path.join(cups, "cups.sock"), ...ownHome("print-formats") });

const vips = (...args) => execFileSync("vips", args, { stdio: ["ignore", "ignore", "inherit"] });

// Red, green, blue and yellow quarters, clockwise from the top left: a turn or a mirror shows.
const QUARTERS = [
  { at: [0.25, 0.25], colour: [220, 30, 30] },
  { at: [0.75, 0.25], colour: [30, 180, 30] },
  { at: [0.25, 0.75], colour: [30, 30, 220] },
  { at: [0.75, 0.75], colour: [230, 220, 30] },
];
const hex = ([r, g, b]) => `#${[r, g, b].map((v) => v.toString(16).padStart(2, "0")).join("")}`;

function quartersPng() {
  const file = path.join(work, "quarters.png");
  const [tl, tr, bl, br] = QUARTERS.map((q) => `xc:${hex(q.colour)}`);
  execFileSync("convert", ["-size", "600x400", tl, tr, "+append", "(", "-size", "600x400", bl, br, "+append", ")", "-append", file]);
  return file;
}

function tiff16(source) {
  const deep = path.join(work, "deep.v");
  vips("colourspace", source, deep, "rgb16");
  const file = path.join(work, "scan-16bit.tif");
  vips("tiffsave", deep, file);
  assert.match(execFileSync("vipsheader", [file], { encoding: "utf8" }), /ushort, 3 bands/);
  return file;
}

function heic(source) {
  const file = path.join(work, "IMG_0001.HEIC");
  vips("heifsave", source, file, "--compression", "hevc", "--Q", "90");
  assert.equal(execFileSync("vipsheader", ["-f", "heif-compression", file], { encoding: "utf8" }).trim(), "hevc");
  return file;
}

const near = (a, b, tolerance = 40) => a.every((value, i) => Math.abs(value - b[i]) <= tolerance);

async function printSelectedPhoto(name) {
  await app.click("nav [title=Print]");
  await eventually(() => app.driver.executeScript("return !document.querySelector('[data-canvas-cover=loading]');"), 20000, "the paper");
  const before = new Set(readdirSync(jobs));
  await toasts(app);
  await forgetToasts(app);
  await app.click("[data-print-button]");
  await eventually(async () => {
    const shown = await toasts(app);
    const failure = shown.find((text) => text.includes("Print failed"));
    if (failure) throw new Error(failure);
    return shown.some((text) => text.includes("Print job sent successfully!"));
  }, PROGRAM_MS, "Print Success");
  const job = await eventually(() => readdirSync(jobs).find((file) => file.endsWith(".pdf") && !before.has(file)), PROGRAM_MS, "the job's PDF");
  const prefix = path.join(work, name);
  execFileSync("pdfimages", ["-j", path.join(jobs, job), prefix]);
  const extracted = readdirSync(work).find((file) => file.startsWith(`${name}-`) && /\.(jpg|png|ppm)$/.test(file));
  return decodeImage(path.join(work, extracted), work);
}

function assertPrintedQuarters(page, settings) {
  const perMm = page.width / settings.paper_width_mm;
  const photo = {
    x: (page.width - settings.photo_width_mm * perMm) / 2,
    y: (page.height - settings.photo_height_mm * perMm) / 2,
    width: settings.photo_width_mm * perMm,
    height: settings.photo_height_mm * perMm,
  };
  for (const { at, colour } of QUARTERS) {
    const x = Math.round(photo.x + at[0] * photo.width), y = Math.round(photo.y + at[1] * photo.height);
    const offset = (y * page.width + x) * page.channels;
    const printed = [...page.data.subarray(offset, offset + 3)];
    assert.ok(near(printed, colour), `at ${at}: printed ${printed}, the photo has ${colour}`);
  }
}

for (const kind of [
  { name: "16-bit TIFF", make: tiff16, format: "png" },
  { name: "HEIC", make: heic, format: "jpg" },
]) {
  test(`a ${kind.name} photo is stored as a file the page decodes and prints as it shows`, async () => {
    await withWhiteMat(app);
    const file = kind.make(quartersPng());
    const record = await selectNewPhoto(app, work, file);
    assert.equal(record.original_name, path.basename(file));
    assert.equal(record.format, kind.format);
    assert.equal(path.extname(record.file_path), `.${kind.format}`);
    assert.deepEqual([record.width, record.height], [1200, 800]);

    const page = await printSelectedPhoto(kind.format);
    const settings = await app.driver.executeScript("return JSON.parse(localStorage.getItem('kavrel_settings'));");
    assertPrintedQuarters(page, settings);
  });
}
