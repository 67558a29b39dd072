// The page's frame in the real application: the start-up splash, the main page with its rail, the
// About box and its link.
import assert from "node:assert/strict";
import { test } from "node:test";

import { eventually, openedUrls, sessionForFile, PROGRAM_MS } from "./lib/app.mjs";

let app, driver;
sessionForFile((started, its) => ((app = started), (driver = its)));

const text = (selector) => app.driver.executeScript("const e = document.querySelector(arguments[0]); return e && e.innerText.trim();", selector);

test("the splash reports both loads ready, then gives way to the main page with its rail", async () => {
  // The splash stays 1,500 ms once both loads are done, long enough to be seen here.
  const rows = await eventually(async () => {
    const shown = await text("[data-splash]");
    return shown && /Database Ready/.test(shown) && /Photo Library Ready/.test(shown) && shown;
  }, PROGRAM_MS, "the splash with both rows ready");
  assert.doesNotMatch(rows, /Error|Warning/);
  await app.mainPage();
  const labels = await app.driver.executeScript(
    "return [...document.querySelectorAll('nav button')].map((b) => [b.title, b.innerText.trim(), b.getAttribute('aria-pressed')]);");
  assert.deepEqual(labels, [
    ["Library", "Library", "true"],
    ["Preview", "Preview", "false"],
    ["Print", "Print", "false"],
    ["About", "About", "false"],
  ]);
  assert.equal(await text("[data-title-bar]"), "Velmora");
  // The start-up benchmark's mark of the main page on screen.
  await eventually(() => /CONSOLE INFO App: main page shown, \d+ ms after navigation start/.test(driver.output()),
    PROGRAM_MS, "the main page's console line");
});

// An animation the operator cannot see still makes the web view draw every frame, which slows the
// page and every call to the native side: the main page at rest runs none, whichever tab is shown.
test("the main page at rest runs no animation", async () => {
  await app.mainPage();
  for (const tab of ["Library", "Preview", "Print", "Library"]) {
    await app.click(`nav [title=${tab}]`);
    const running = await eventually(async () => {
      const names = await app.driver.executeScript(
        "return document.getAnimations().filter((a) => a.playState === 'running' && a.effect?.getComputedTiming().iterations === Infinity).map((a) => a.animationName + ' on ' + (a.effect.target?.parentElement?.outerHTML ?? '').slice(0, 120));");
      return names.length === 0 ? [] : false;
    }, 5000, `no endless animation on the ${tab} tab`).catch(async () => app.driver.executeScript(
      "return document.getAnimations().map((a) => a.animationName + ' on ' + (a.effect.target?.parentElement?.outerHTML ?? '').slice(0, 120));"));
    assert.deepEqual(running, [], `the ${tab} tab`);
  }
});

test("the rail switches the left panel; Print shows the paper as the canvas's frame", async () => {
  const panels = () => app.driver.executeScript("return [...document.querySelectorAll('[data-panel]')].map((p) => p.dataset.panel);");
  await app.click("nav [title=Preview]");
  assert.deepEqual(await panels(), ["Preview"]);
  await app.click("nav [title=Print]");
  assert.deepEqual(await panels(), ["Print"]);
  assert.match(await app.driver.executeScript("return document.querySelector('[data-canvas-area]').dataset.canvasFrame;"), /^Print Preview/);
  await app.click("nav [title=Library]");
  assert.deepEqual(await panels(), ["Library"]);
});

test("About opens over the page, and its link reaches the desktop's browser", async () => {
  await app.click("nav [title=About]");
  const about = await text("[role=dialog]");
  assert.match(about, /Velmora\nVersion 1\.1\.0\nFeatures:/);
  const before = openedUrls().length;
  await app.click("[role=dialog] button.underline");
  const opened = await eventually(() => openedUrls().length > before && openedUrls(), 10000, "the handler");
  assert.equal(opened.at(-1), "https://velmora.app");
  await app.click("[role=dialog] [aria-label=Close]");
  assert.equal(await text("[role=dialog]"), null);
});
