// The canvas as an operator sees it in the real window at 1600 x 1000: a zoom chosen on the Preview
// tab opens the Print tab's paper on the photo, not on a white corner of the page; a click on the
// toolbar while the worker draws the applied adjustments is carried out; a toast over the canvas's
// toolbar lets a click through to the button beneath it.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { before, test } from "node:test";

import { PROGRAM_MS, eventually, mainWindow, ownHome, sessionForFile } from "./lib/app.mjs";
import { clickButton, openAdjustmentsDialog, selectNewPhoto, slide, waitForEdits } from "./lib/editor.mjs";
import { makeTestPhoto } from "./lib/imaging.mjs";
import { chooseCard, showTab } from "./lib/page.mjs";

const work = mkdtempSync(path.join(tmpdir(), "velmora-canvas-view-"));
let app, chosen;
sessionForFile((session) => (app = session), undefined, ownHome("canvas-view"));

before(async () => {
  const window = await mainWindow();
  execFileSync("xdotool", ["windowsize", window, "1600", "1000"]);
  await eventually(() => app.driver.executeScript("return innerWidth === 1600 && innerHeight === 1000;"), PROGRAM_MS, "the window at 1600 x 1000");
});

async function chooseZoom(zoom) {
  await app.click("[data-canvas-toolbar] [aria-label=Zoom]");
  const option = await eventually(
    () => app.driver.executeScript("return [...document.querySelectorAll('[role=option]')].find((o) => o.textContent === arguments[0]) ?? null;", zoom),
    PROGRAM_MS,
    "the zoom choices",
  );
  await option.click();
}

// Where the middle of the canvas's view lies on the stage (in stage pixels), the photo's window on
// the stage, and how far the view can scroll.
const viewOnStage = () =>
  app.driver.executeScript(`
    const box = document.querySelector("[data-canvas-scroll]");
    const stage = document.querySelector("[data-canvas-stage]");
    if (!box || !stage) return null;
    const view = box.getBoundingClientRect();
    const at = stage.getBoundingClientRect();
    const [x, y, width, height] = stage.dataset.window.split(",").map(Number);
    return {
      frame: document.querySelector("[data-canvas-frame]").dataset.canvasFrame,
      middle: { x: view.left + box.clientWidth / 2 - at.left, y: view.top + box.clientHeight / 2 - at.top },
      window: { x, y, width, height },
      scrollable: { x: box.scrollWidth - box.clientWidth, y: box.scrollHeight - box.clientHeight },
    };`);

// The view's middle is the middle of the photo's window (which the layout centres on the stage),
// within a pixel and a half of rounding.
const onWindowMiddle = ({ middle, window }) =>
  Math.abs(middle.x - (window.x + window.width / 2)) < 1.5 && Math.abs(middle.y - (window.y + window.height / 2)) < 1.5;

test("a 200 % zoom chosen on the Preview tab shows the photo in the middle of the Print tab's paper, not a white corner", async () => {
  chosen = await selectNewPhoto(app, work);
  await showTab(app, "Preview");
  await chooseZoom("200%");
  const framed = await eventually(async () => {
    const seen = await viewOnStage();
    return seen?.scrollable.x > 0 && seen.window.width > 0 ? seen : null;
  }, PROGRAM_MS, "the zoomed frame");
  assert.ok(onWindowMiddle(framed), `the view's middle ${JSON.stringify(framed.middle)} is that of the mat's opening ${JSON.stringify(framed.window)}`);

  await showTab(app, "Print");
  const paper = await eventually(async () => {
    const seen = await viewOnStage();
    return seen?.frame === "Print Preview" && seen.scrollable.y > 0 && seen.window.width > 0 ? seen : null;
  }, PROGRAM_MS, "the zoomed paper");
  assert.ok(onWindowMiddle(paper), `the view's middle ${JSON.stringify(paper.middle)} is that of the printed photo ${JSON.stringify(paper.window)}`);
});

test("Crop & Rotate clicked while the worker draws the adjustments just applied opens the crop dialog once they are shown", async () => {
  await showTab(app, "Preview");
  await chooseZoom("Fit");
  await openAdjustmentsDialog(app);
  await slide(app, "brightness", 25);
  // Within one script: Apply, and the click as soon as the drawing has begun (the toolbar says it is
  // busy, or, as it did, disables its buttons), whatever the machine's speed.
  const clicked = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const toolbar = document.querySelector("[data-canvas-toolbar]");
    const crop = [...toolbar.querySelectorAll("button")].find((b) => b.textContent.trim() === "Crop & Rotate");
    const drawing = () => toolbar.getAttribute("aria-busy") === "true" || crop.disabled;
    const observer = new MutationObserver(() => {
      if (!drawing()) return;
      observer.disconnect();
      crop.click();
      done(true);
    });
    observer.observe(toolbar, { attributes: true, subtree: true, attributeFilter: ["aria-busy", "disabled"] });
    [...document.querySelectorAll("[role=dialog] button")].find((b) => b.textContent.trim() === "Apply").click();
    setTimeout(() => { observer.disconnect(); done(false); }, 150000);`);
  assert.ok(clicked, "the drawing of the adjustments began");
  await eventually(
    () => app.driver.executeScript("return !!document.querySelector('[role=dialog] .ReactCrop__crop-selection');"),
    PROGRAM_MS,
    "the crop dialog",
  );
  await waitForEdits(app, "none|plain|25,0,0");
  await clickButton(app, "[role=dialog]", "Cancel");
  await eventually(() => app.driver.executeScript("return !document.querySelector('[role=dialog]');"), PROGRAM_MS, "the crop dialog to close");
});

test("a toast over the canvas's toolbar lets a click through to the button beneath it", async () => {
  const { value: record, error } = await app.invoke("import_photo_from_path", { filePath: makeTestPhoto(work, "second.jpg", 800, 600) });
  assert.equal(error, undefined, String(error));
  await app.driver.navigate().refresh();
  await app.ready();
  await app.mainPage();
  await chooseCard(app, `[data-photo-card="${chosen.id}"]`);
  const remove = await eventually(
    () => app.driver.executeScript("return document.querySelector(arguments[0]) ?? null;", `[data-photo-card="${record.id}"] [title="Remove photo"]`),
    PROGRAM_MS,
    "the second photo's card",
  );
  // The cross shows only under the pointer: pressed as the pointer over the card would.
  await app.driver.executeScript("arguments[0].click();", remove);
  const confirm = await eventually(
    () => app.driver.executeScript("return [...document.querySelectorAll('[role=dialog] button, [role=alertdialog] button')].find((b) => b.textContent === 'Remove') ?? null;"),
    PROGRAM_MS,
    "the question",
  );
  // Within one script, the removal confirmed and the look taken once the toast is placed (its moves
  // made instant) and the question gone: the toast stays two seconds, which a busy machine can spend
  // between two looks from here.
  const hit = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const instant = document.createElement("style");
    instant.textContent = "[data-toast-type] { transition: none !important; }";
    document.head.append(instant);
    let seen = "no toast";
    const look = () => {
      const toast = document.querySelector("[data-toast-type]");
      if (!toast || !toast.className.includes("translate-y-0") || document.querySelector("[role=dialog], [role=alertdialog]")) return false;
      const box = toast.getBoundingClientRect();
      seen = JSON.stringify({ top: box.top, left: box.left, right: box.right, bottom: box.bottom });
      const under = [...document.querySelectorAll("[data-canvas-toolbar] button")].find((button) => {
        const b = button.getBoundingClientRect();
        const x = b.left + b.width / 2, y = b.top + b.height / 2;
        return x > box.left && x < box.right && y > box.top && y < box.bottom;
      });
      if (!under) return false;
      const b = under.getBoundingClientRect();
      const found = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
      done({ under: under.textContent, found: found?.closest("button")?.textContent ?? found?.tagName ?? null });
      return true;
    };
    const observer = new MutationObserver(() => look() && observer.disconnect());
    observer.observe(document.body, { attributes: true, childList: true, subtree: true, attributeFilter: ["class"] });
    arguments[0].click();
    setTimeout(() => { observer.disconnect(); done({ seen }); }, 150000);`, confirm);
  assert.ok(hit.under, `a toast lay over a button of the toolbar: ${hit.seen}`);
  assert.equal(hit.found, hit.under);
});
