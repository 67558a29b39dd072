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

// Starts the drag source by the bash command `command` ("$0" is the program, then `args`, so that
// names may hold any bytes), drags its files onto window "main" and answers the shell's drag
// events the page saw.
async function dragOntoTheWindow(command, ...args) {
  await app.driver.executeScript(`
    window.__drops = [];
    for (const name of ["velmora://drag-enter", "velmora://drag-leave", "velmora://drag-drop"]) {
      window.__VELMORA__.listen(name, (e) => window.__drops.push([e.event, e.payload.paths ?? null]));
    }`);
  source = spawn("bash", ["-c", command, SOURCE, ...args], { stdio: "ignore" });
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
  source.kill("SIGTERM");
  await eventually(() => source.exitCode !== null || source.signalCode !== null, 5000, "the drag source to end");
  return drops;
}

test("a drop reports enter, then the dropped paths", { skip: !SOURCE && "no drag source program" }, async () => {
  const files = ["a photo.jpg", "b.png"].map((name) => path.join(ROOT, name));
  for (const file of files) writeFileSync(file, "x");
  const drops = await dragOntoTheWindow('exec "$0" "$@"', ...files);
  assert.equal(drops[0][0], "velmora://drag-enter");
  assert.deepEqual(drops.at(-1), ["velmora://drag-drop", files]);
  assert.ok(!drops.some(([event]) => event === "velmora://drag-leave"), "no leave for a drop");
});

// A name that is not valid UTF-8 reaches the page with U+FFFD in place of the bad bytes (as the
// file dialogs' answers do) instead of ending the application.
test("a dropped file whose name is not UTF-8 is reported and the application goes on",
  { skip: !SOURCE && "no drag source program" }, async () => {
    const name = Buffer.concat([Buffer.from(ROOT + "/bad"), Buffer.from([0xff, 0xfe]), Buffer.from(".jpg")]);
    writeFileSync(name, "x");
    const drops = await dragOntoTheWindow('exec "$0" "$(printf "%s/bad\\377\\376.jpg" "$1")"', ROOT);
    assert.deepEqual(drops.at(-1), ["velmora://drag-drop", [`${ROOT}/bad\ufffd\ufffd.jpg`]]);
    assert.deepEqual(await app.invoke("get_platform_info"), { value: "linux" });
  });
