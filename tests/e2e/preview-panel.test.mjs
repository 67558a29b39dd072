// The Preview panel in the real window: a frame and a mat chosen, a frame size made in the
// manager, and all of it still there after the application is started again.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { Driver, eventually, ownHome, velmoraWindows } from "./lib/app.mjs";
import { showTab } from "./lib/page.mjs";

let driver;
before(async () => {
  driver = await Driver.start(ownHome("preview-panel"));
});
after(() => driver?.stop());

const frameTiles = (app) => app.driver.executeScript("return [...document.querySelectorAll('[data-frame-tile]')].map((t) => t.dataset.frameTile);");
const pressed = (app, selector) => app.driver.executeScript(`return [...document.querySelectorAll('${selector}')].filter((t) => t.getAttribute('aria-pressed') === 'true').map((t) => t.textContent);`);
const typeInto = async (app, placeholder, text) => {
  const field = await app.driver.findElement({ css: `[role=dialog] input[placeholder='${placeholder}']` });
  await field.clear();
  await field.sendKeys(text);
};

test("frame, mat and a custom frame size are kept across a restart", async () => {
  const first = await driver.session();
  await first.mainPage();
  await showTab(first, "Preview");
  await eventually(async () => (await frameTiles(first)).length >= 6, 10000, "the frame grid");
  await first.click('[data-frame-tile="5×7\\""]');
  await first.click('[data-mat-tile="Navy"]');
  await first.click('[data-mat-width="1.5"]');
  assert.deepEqual(await pressed(first, "[data-frame-tile]"), ['5×7"']);
  assert.deepEqual(await pressed(first, "[data-mat-tile]"), ["Navy"]);
  assert.deepEqual(await pressed(first, "[data-mat-width]"), ['1 1/2"']);

  await first.click("[title='Manage Frame Sizes']");
  await eventually(() => first.driver.executeScript("return [...document.querySelectorAll('[role=dialog] button')].some((b) => b.textContent === 'Add New Frame Size');"), 10000, "the manager");
  await first.driver.executeScript("[...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent === 'Add New Frame Size').click();");
  await typeInto(first, 'e.g., 12×16"', '12×16"');
  await typeInto(first, "e.g., Large portrait frame", "Gallery wall");
  await typeInto(first, "12.0", "12");
  await typeInto(first, "16.0", "16");
  await first.driver.executeScript("[...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent === 'Save').click();");
  const row = await eventually(() => first.driver.executeScript("return document.querySelector('[data-manager-row]')?.innerText;"), 10000, "the new row");
  assert.match(row, /12×16"/);
  assert.match(row, /12" × 16" \(304\.8mm × 406\.4mm\)/);
  await first.click("[role=dialog] button[aria-label=Close]");
  assert.ok(!(await frameTiles(first)).includes('12×16"'), "the grid shows new sizes only when the tab is chosen again");

  await showTab(first, "Library");
  await showTab(first, "Preview");
  await eventually(async () => (await frameTiles(first)).includes('12×16"'), 10000, "the new size in the grid");
  await first.click('[data-frame-tile="12×16\\""]');
  const settings = JSON.parse(await first.driver.executeScript("return localStorage.getItem('kavrel_settings');"));
  assert.ok(Math.abs(settings.border_mm - 38.1) < 1e-9);
  await first.quit();
  await eventually(() => velmoraWindows().length === 0, 10000, "the application to close");

  const second = await driver.session();
  try {
    await second.mainPage();
    await showTab(second, "Preview");
    await eventually(async () => (await frameTiles(second)).includes('12×16"'), 10000, "the stored size in the grid");
    assert.deepEqual(await pressed(second, "[data-frame-tile]"), ['12×16"']);
    assert.deepEqual(await pressed(second, "[data-mat-tile]"), ["Navy"]);
    assert.deepEqual(await pressed(second, "[data-mat-width]"), ['1 1/2"']);
    assert.equal(await second.driver.executeScript("return document.querySelector('[data-frame-tile=\"12×16\\\\\"\"]').title;"), "Gallery wall (304.8×406.4mm)");
  } finally {
    await second.quit();
  }
});
