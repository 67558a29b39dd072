// The editor's benchmark in the real web view of the real binary, with a 6000 x 4000 photo in an
// 8 x 10 inch frame with a 1 inch mat: how long a movement of a slider of the adjustments dialog
// takes to show its preview (the 1,024 pixel working copy adjusted, drawn and painted),
// and how long the canvas takes to draw the photo after a crop is applied (a turned crop: the dialog's
// result, the edits replayed on the thumbnail, the stage drawn and painted). Run by bench/editing_bench.sh.
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";

import { Driver, eventually } from "../tests/e2e/lib/app.mjs";
import {
  UNEDITED,
  clickButton,
  openAdjustmentsDialog,
  openCropDialog,
  selectNewPhoto,
  shownEdits,
  slide,
  waitForEdits,
  withWhiteMat,
} from "../tests/e2e/lib/editor.mjs";
import { inPage } from "../tests/e2e/lib/imaging.mjs";

const SLIDES = Number(process.env.SLIDES ?? 30);
const CROPS = Number(process.env.CROPS ?? 5);
const GOAL_MS = 50;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// In the page: resolves once \`ready()\` holds, looked at after every change of the document;
// fails after 20 s.
const UNTIL = `const until = (ready, what) => new Promise((resolve, reject) => {
  if (ready()) return resolve();
  const timer = setTimeout(() => (watch.disconnect(), reject(new Error("no " + what + " after 20 s"))), 20000);
  const watch = new MutationObserver(() => ready() && (watch.disconnect(), clearTimeout(timer), resolve()));
  watch.observe(document.body, { subtree: true, childList: true, attributes: true });
});
const painted = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));`;

// Each movement of the brightness slider to a new value, timed from the input event to the preview
// drawn with that value and its frame painted.
const slideTimes = (session) =>
  inPage(
    session,
    `${UNTIL}
     const input = document.querySelector('[role=dialog] input[name="brightness"]');
     const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
     const shown = () => document.querySelector("canvas[data-adjustments-preview]")?.dataset.shown;
     const times = [];
     for (let i = 1; i <= args[0]; ++i) {
       const value = -97 + ((i * 6) % 194);
       const started = performance.now();
       setValue.call(input, String(value));
       input.dispatchEvent(new Event("input", { bubbles: true }));
       await until(() => shown() === value + ",0,0", "preview of " + value);
       const drawn = performance.now() - started;
       await painted();
       times.push({ drawn, painted: performance.now() - started });
     }
     return times;`,
    SLIDES,
  );

// The web view's own pace: from now to the next frame painted, with nothing changed.
const idleFrames = (session) =>
  inPage(
    session,
    `${UNTIL}
     const times = [];
     for (let i = 0; i < args[0]; ++i) {
       const started = performance.now();
       await painted();
       times.push(performance.now() - started);
     }
     return times;`,
    SLIDES,
  );

// "Apply" of the open crop dialog, timed from the click to the canvas drawn with the new crop and
// painted.
const cropTime = (session) =>
  inPage(
    session,
    `${UNTIL}
     const stage = () => document.querySelector("[data-canvas-stage]");
     const before = stage().dataset.edits;
     const enabledApply = () => [...document.querySelectorAll("[role=dialog] button")].find((b) => b.textContent.trim() === "Apply" && !b.disabled);
     await until(() => !!enabledApply(), "enabled Apply");
     const apply = enabledApply();
     const started = performance.now();
     apply.click();
     await until(() => stage() && stage().dataset.edits !== before && !document.querySelector("[role=dialog]"), "the crop drawn");
     await painted();
     return performance.now() - started;`,
  );

async function main() {
  const work = mkdtempSync(path.join(os.tmpdir(), "velmora-editing-bench-"));
  const driver = await Driver.start();
  try {
    const session = await driver.session();
    await withWhiteMat(session);
    await inPage(session, "await a.ensureImageLibrary(); return true;");
    await selectNewPhoto(session, work);

    await openAdjustmentsDialog(session);
    const idle = await idleFrames(session);
    const slides = await slideTimes(session);
    if (slides.error) throw new Error(slides.error);
    await clickButton(session, "[role=dialog]", "Apply");
    // The canvas takes no new edit while it draws the adjustments.
    const last = -97 + ((SLIDES * 6) % 194);
    await eventually(async () => ((await shownEdits(session)) ?? "").endsWith(`|${last},0,0`), 60000, "the adjustments drawn");

    const crops = [];
    for (let i = 0; i < CROPS; ++i) {
      await openCropDialog(session);
      await slide(session, "rotate", 15);
      const ms = await cropTime(session);
      if (ms?.error) throw new Error(ms.error);
      crops.push(ms);
      // Back to the stored photo, so that every run crops it afresh.
      await clickButton(session, "[data-canvas-toolbar]", "Reset");
      await clickButton(session, "", "Reset Photo");
      await waitForEdits(session, UNEDITED);
    }
    await session.quit();

    const line = (label, times) =>
      console.log(`${label.padEnd(48)} median ${median(times).toFixed(1).padStart(6)} ms   max ${Math.max(...times).toFixed(1).padStart(6)} ms   (${times.length} runs)`);
    console.log("6000 x 4000 photo, 8 x 10 inch frame, 1 inch mat, in the real web view");
    line("slider movement to its preview drawn (1,024 px)", slides.map((s) => s.drawn));
    line("slider movement to its preview painted", slides.map((s) => s.painted));
    line("a frame painted with nothing changed", idle);
    line("crop applied to the canvas drawn", crops);
    console.log(`goal: the slider's preview within ${GOAL_MS} ms: ${median(slides.map((s) => s.painted)) <= GOAL_MS ? "met" : "missed"} at the median`);
  } finally {
    driver.stop();
    rmSync(work, { recursive: true, force: true });
  }
}

await main();
