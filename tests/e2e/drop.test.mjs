// Files dragged from another program onto the window reach the page as the shell's drag events,
// with their paths.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { ROOT, sessionForFile, eventually, geometry, mainWindow, xdotool } from "./lib/app.mjs";

const SOURCE = process.env.VELMORA_DRAG_SOURCE;
let app, source;
sessionForFile((started) => (app = started), async () => source?.kill("SIGTERM"));

test("a drop reports enter, then the dropped paths", { skip: !SOURCE && "no drag source program" }, async () => {
  await app.driver.executeScript(`
    window.__drops = [];
    for (const name of ["velmora://drag-enter", "velmora://drag-leave", "velmora://drag-drop"]) {
      window.__VELMORA__.listen(name, (e) => window.__drops.push([e.event, e.payload.paths ?? null]));
    }`);
  const files = ["a photo.jpg", "b.png"].map((name) => path.join(ROOT, name));
  for (const file of files) writeFileSync(file, "x");
  source = spawn(SOURCE, files, { stdio: "ignore" });
  const sourceWindow = await eventually(() => {
    try {
      return xdotool("search", "--onlyvisible", "--name", "^velmora-drag-source$").split("\n")[0];
    } catch {
      return null;
    }
  }, 10000, "the drag source window");
  const from = geometry(sourceWindow);
  const to = geometry(await mainWindow());
  xdotool("mousemove", String(from.x + 40), String(from.y + 40), "mousedown", "1");
  const steps = 12;
  for (let i = 1; i <= steps; ++i) {
    const x = from.x + 40 + ((to.x + 600 - from.x - 40) * i) / steps;
    const y = from.y + 40 + ((to.y + 400 - from.y - 40) * i) / steps;
    xdotool("mousemove", String(Math.round(x)), String(Math.round(y)));
    await new Promise((r) => setTimeout(r, 60));
  }
  await new Promise((r) => setTimeout(r, 300));
  xdotool("mouseup", "1");
  const drops = await eventually(async () => {
    const seen = await app.driver.executeScript("return window.__drops;");
    return seen.some(([event]) => event === "velmora://drag-drop") && seen;
  }, 10000, "the drop event");
  assert.equal(drops[0][0], "velmora://drag-enter");
  assert.deepEqual(drops.at(-1), ["velmora://drag-drop", files]);
  assert.ok(!drops.some(([event]) => event === "velmora://drag-leave"), "no leave for a drop");
});
