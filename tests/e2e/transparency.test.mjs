// A photo with transparency, darkened in the real window: the adjustments change its colours and
// leave its alpha alone, so its transparent part shows the white page on the canvas and prints
// white, where the photo laid on white before the edits would darken it to grey.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import {
  canvasWindow,
  clickButton,
  openAdjustmentsDialog,
  printMatchesCanvas,
  printingSession,
  selectNewPhoto,
  slide,
  waitForEdits,
  withWhiteMat,
} from "./lib/editor.mjs";
import { blocks } from "./lib/imaging.mjs";

const printing = printingSession("transparency");
const { work } = printing;

const BRIGHTNESS = -50;

// A 1200 x 800 PNG whose left half is clear and right half opaque blue.
function halfClearPhoto() {
  const [width, height] = [1200, 800];
  const pixels = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; ++y) {
    for (let x = width / 2; x < width; ++x) pixels.set([40, 90, 200, 255], (y * width + x) * 4);
  }
  const raw = path.join(work, "half-clear.raw");
  writeFileSync(raw, pixels);
  const png = path.join(work, "half-clear.png");
  execFileSync("vips", ["rawload", raw, `${raw}.v`, String(width), String(height), "4"]);
  execFileSync("vips", ["copy", `${raw}.v`, `${png}[compression=9]`]);
  return png;
}

// The means of the blocks of the left (clear) and right (opaque) halves.
const halves = (means, columns = 32) => {
  const half = (keep) => means.filter((_, i) => keep(i % columns < columns / 2));
  const mean = (list) => list.reduce((sum, [r, g, b]) => sum + (r + g + b) / 3, 0) / list.length;
  return { clear: mean(half((left) => left)), opaque: mean(half((left) => !left)) };
};

test("a transparent part darkened by the adjustments shows and prints white", async (t) => {
  const app = printing.session();
  await withWhiteMat(app);
  await selectNewPhoto(app, work, halfClearPhoto());
  await openAdjustmentsDialog(app);
  await slide(app, "brightness", BRIGHTNESS);
  await clickButton(app, "[role=dialog]", "Apply");
  await waitForEdits(app, `none|plain|${BRIGHTNESS},0,0`);
  const shown = halves(blocks(await canvasWindow(app, work, "darkened")));
  t.diagnostic(`canvas: clear ${shown.clear.toFixed(1)}, opaque ${shown.opaque.toFixed(1)}`);
  assert.ok(shown.clear > 250, `the canvas shows the clear half white: ${shown.clear.toFixed(1)}`);
  assert.ok(shown.opaque < 70, `the canvas shows the opaque half darkened: ${shown.opaque.toFixed(1)}`);

  await app.click("nav [title=Print]");
  await waitForEdits(app, `none|plain|${BRIGHTNESS},0,0`);
  const onPaper = await canvasWindow(app, work, "paper");
  const { print } = await printMatchesCanvas(app, printing, onPaper, t);
  const printed = halves(print);
  t.diagnostic(`print: clear ${printed.clear.toFixed(1)}, opaque ${printed.opaque.toFixed(1)}`);
  assert.ok(printed.clear > 250, `the clear half prints white: ${printed.clear.toFixed(1)}`);
  assert.ok(printed.opaque < 70, `the opaque half prints darkened: ${printed.opaque.toFixed(1)}`);
});
