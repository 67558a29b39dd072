// A phone's photo in Display P3 (its colours stored as P3 values, the profile embedded), in the
// real window: the canvas shows its colours in sRGB, as the web view shows the photo itself, and
// the print agrees with the canvas. Unconverted, the saturated green would show and print with
// some 60 levels too much red.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { canvasWindow, printMatchesCanvas, printingSession, selectNewPhoto, waitForEdits, UNEDITED, withWhiteMat } from "./lib/editor.mjs";
import { blocks } from "./lib/imaging.mjs";

const printing = printingSession("colour-profile");
const { work } = printing;

// Four bands of saturated sRGB colours, one above the other.
const BANDS = [
  [220, 40, 40],
  [40, 200, 60],
  [40, 90, 200],
  [230, 200, 40],
];

// A 1200 x 800 JPEG of the bands converted to Display P3, with the profile embedded.
function displayP3Photo() {
  const [width, height] = [1200, 800];
  const pixels = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; ++y) {
    const colour = BANDS[Math.floor((y * BANDS.length) / height)];
    for (let x = 0; x < width; ++x) pixels.set(colour, (y * width + x) * 3);
  }
  const raw = path.join(work, "bands.raw");
  writeFileSync(raw, pixels);
  execFileSync("vips", ["rawload", raw, `${raw}.v`, String(width), String(height), "3"]);
  const jpeg = path.join(work, "display-p3.jpg");
  execFileSync("vips", ["icc_transform", `${raw}.v`, `${jpeg}[Q=95]`, "p3"]);
  return jpeg;
}

// The mean colour of the middle rows of each band (the photo covers the window from top to bottom).
function bandColours(means, columns = 32, rows = 24) {
  return BANDS.map((_, band) => {
    const middle = Math.floor(((band + 0.5) * rows) / BANDS.length);
    const row = means.slice(middle * columns, (middle + 1) * columns);
    return [0, 1, 2].map((c) => row.reduce((sum, colour) => sum + colour[c], 0) / row.length);
  });
}

const largestDifference = (colours) =>
  Math.max(...colours.flatMap((colour, band) => colour.map((value, c) => Math.abs(value - BANDS[band][c]))));

test("a photo with a Display P3 profile shows and prints its colours in sRGB", async (t) => {
  const app = printing.session();
  await withWhiteMat(app);
  await selectNewPhoto(app, work, displayP3Photo());
  const shown = bandColours(blocks(await canvasWindow(app, work, "shown")));
  t.diagnostic(`canvas: ${JSON.stringify(shown.map((colour) => colour.map(Math.round)))}`);
  assert.ok(largestDifference(shown) < 6, `the canvas shows the sRGB colours: ${largestDifference(shown).toFixed(1)} off`);

  await app.click("nav [title=Print]");
  await waitForEdits(app, UNEDITED);
  const onPaper = await canvasWindow(app, work, "paper");
  const { print } = await printMatchesCanvas(app, printing, onPaper, t);
  const printed = bandColours(print);
  t.diagnostic(`print: ${JSON.stringify(printed.map((colour) => colour.map(Math.round)))}`);
  assert.ok(largestDifference(printed) < 6, `the print has the sRGB colours: ${largestDifference(printed).toFixed(1)} off`);
});
