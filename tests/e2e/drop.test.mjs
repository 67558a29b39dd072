// Files dragged from another program onto the window reach the page as the shell's drag events,
// with their paths.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { ROOT, dragOntoWindow, eventually, sessionForFile } from "./lib/app.mjs";

const SOURCE = process.env.VELMORA_DRAG_SOURCE;
let app;
sessionForFile((started) => (app = started));

// Starts the drag source by the bash command `command` ("$0" is the program, then `args`, so that
// names may hold any bytes), drags its files onto window "main" and answers the shell's drag
// events the page saw.
async function dragOntoTheWindow(command, ...args) {
  await app.driver.executeScript(`
    window.__drops = [];
    for (const name of ["velmora://drag-enter", "velmora://drag-leave", "velmora://drag-drop"]) {
      window.__VELMORA__.listen(name, (e) => window.__drops.push([e.event, e.payload.paths ?? null]));
    }`);
  await dragOntoWindow(() => spawn("bash", ["-c", command, SOURCE, ...args], { stdio: ["ignore", "pipe", "inherit"] }));
  const drops = await eventually(async () => {
    const seen = await app.driver.executeScript("return window.__drops;");
    return seen.some(([event]) => event === "velmora://drag-drop") && seen;
  }, 30000, "the drop event");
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
