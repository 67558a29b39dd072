// Files dragged from another program onto the window reach the page as the shell's drag events,
// with their paths.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { ROOT, dragFilesOntoWindow, eventually, sessionForFile } from "./lib/app.mjs";

const SOURCE = process.env.VELMORA_DRAG_SOURCE;
let app;
sessionForFile((started) => (app = started));

test("a drop reports enter, then the dropped paths", { skip: !SOURCE && "no drag source program" }, async () => {
  await app.driver.executeScript(`
    window.__drops = [];
    for (const name of ["velmora://drag-enter", "velmora://drag-leave", "velmora://drag-drop"]) {
      window.__VELMORA__.listen(name, (e) => window.__drops.push([e.event, e.payload.paths ?? null]));
    }`);
  const files = ["a photo.jpg", "b.png"].map((name) => path.join(ROOT, name));
  for (const file of files) writeFileSync(file, "x");
  await dragFilesOntoWindow(files);
  const drops = await eventually(async () => {
    const seen = await app.driver.executeScript("return window.__drops;");
    return seen.some(([event]) => event === "velmora://drag-drop") && seen;
  }, 10000, "the drop event");
  assert.equal(drops[0][0], "velmora://drag-enter");
  assert.deepEqual(drops.at(-1), ["velmora://drag-drop", files]);
  assert.ok(!drops.some(([event]) => event === "velmora://drag-leave"), "no leave for a drop");
});
