// The Preview panel in the real window: a frame and a mat chosen, a frame size made in the
// manager, and all of it still there after the application is started again; entries outside the
// catalogue's limits refused by the managers with their reasons; Escape over a delete question.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { Driver, eventually, ownHome, velmoraWindows, PROGRAM_MS } from "./lib/app.mjs";
import { showTab } from "./lib/page.mjs";

let driver;
before(async () => {
  driver = await Driver.start(ownHome("preview-panel"));
});
after(() => driver?.stop());

const frameTiles = (app) => app.driver.executeScript("return [...document.querySelectorAll('[data-frame-tile]')].map((t) => t.dataset.frameTile);");
const pressed = (app, selector) => app.driver.executeScript(`return [...document.querySelectorAll('${selector}')].filter((t) => t.getAttribute('aria-pressed') === 'true').map((t) => t.textContent);`);
const pressButton = (app, text) =>
  app.driver.executeScript("[...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent === arguments[0]).click();", text);
const managerError = (app) => app.driver.executeScript("return document.querySelector('[data-manager-error]')?.textContent ?? null;");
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
  await eventually(() => velmoraWindows().length === 0, PROGRAM_MS, "the application to close");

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

test("the managers refuse entries outside the catalogue's limits, saying why; Escape over a delete question closes only the question", async () => {
  const app = await driver.session();
  try {
    await app.mainPage();
    await showTab(app, "Preview");
    await eventually(async () => (await frameTiles(app)).length >= 6, 10000, "the frame grid");

    await app.click("[title='Manage Frame Sizes']");
    await eventually(() => app.driver.executeScript("return !!document.querySelector('[data-manager-row]');"), 10000, "the stored size's row");
    await pressButton(app, "Add New Frame Size");
    await typeInto(app, 'e.g., 12×16"', "Billboard");
    await typeInto(app, "12.0", "99999");
    await typeInto(app, "16.0", "99999");
    await pressButton(app, "Save");
    assert.equal(
      await eventually(() => managerError(app), 10000, "the frame size's refusal"),
      'The width of 99999" is out of range: a frame side must be from 1" to 100" (25.4 mm to 2540 mm)',
    );
    await pressButton(app, "Cancel");

    // The delete question over the manager: Escape answers it, and leaves the manager and its row.
    await app.click("[data-manager-row] button[title=Delete]");
    await eventually(() => app.driver.executeScript("return document.activeElement?.textContent === 'Cancel' && !!document.querySelector('[role=alertdialog]');"), 10000, "the question with the focus");
    await app.driver.actions().sendKeys("\uE00C").perform();
    await eventually(() => app.driver.executeScript("return !document.querySelector('[role=alertdialog]');"), 10000, "the question gone");
    assert.equal(await app.driver.executeScript("return document.querySelectorAll('[data-manager-row]').length;"), 1, "the manager and its row stay");
    await app.driver.actions().sendKeys("\uE00C").perform();
    await eventually(() => app.driver.executeScript("return !document.querySelector('[role=dialog]');"), 10000, "the manager closed");

    await app.click("[title='Manage Mat Boards']");
    await eventually(() => app.driver.executeScript("return [...document.querySelectorAll('[role=dialog] button')].some((b) => b.textContent === 'Add New Mat Board');"), 10000, "the mat manager");
    await pressButton(app, "Add New Mat Board");
    await typeInto(app, "e.g., Custom White", "Odd");
    await typeInto(app, "#ffffff", "red");
    await pressButton(app, "Save");
    assert.equal(
      await eventually(() => managerError(app), 10000, "the colour's refusal"),
      'The colour "red" is not a colour: write it as # and six hexadecimal digits (#rrggbb), for example #f5f5dc',
    );
    await typeInto(app, "#ffffff", "#123456");
    await typeInto(app, "Add width (inches)", "50");
    await pressButton(app, "Add");
    await eventually(async () => (await managerError(app)) === 'A mat width of 50" is out of range: a mat width must be from 1/8" to 6"', 10000, "the width's refusal");
    const thickness = await app.driver.findElement({ css: "[role=dialog] input[step='0.001']" });
    await thickness.clear();
    await thickness.sendKeys("0");
    await pressButton(app, "Save");
    await eventually(async () => (await managerError(app)) === "The thickness must be above 0 inches (0 was typed)", 10000, "the thickness's refusal");

    const boards = await app.invoke("get_all_mat_boards", {});
    assert.deepEqual(boards.value.filter((board) => board.is_custom), [], "nothing refused was stored");
  } finally {
    await app.quit();
  }
});
