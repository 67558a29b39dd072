// The web view keeps the page's local storage between runs, the page starts from what it stored,
// and a WebDriver session's end closes the application.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { Driver, eventually, velmoraWindows } from "./lib/app.mjs";

let driver;
before(async () => {
  driver = await Driver.start();
});
after(() => driver?.stop());

const stored = (session, key) => session.driver.executeScript("return localStorage.getItem(arguments[0]);", key);

test("local storage survives closing and starting the application again", async () => {
  const first = await driver.session();
  await first.mainPage();
  // The page writes its whole settings record at start.
  const settings = JSON.parse(await stored(first, "kavrel_settings"));
  assert.equal(settings.paper_width_mm, 215.9);
  assert.equal(settings.orientation, "Portrait");
  await first.driver.executeScript(`
    localStorage.setItem("e2e_kept", JSON.stringify({ kept: true }));
    localStorage.setItem("kavrel_settings", JSON.stringify({ orientation: "Landscape", paper_width_mm: 279.4, paper_height_mm: 215.9 }));
    localStorage.setItem("kavrel_frame_size", "{not json");`);
  await first.quit();
  await eventually(() => velmoraWindows().length === 0, 10000, "the application to close with its session");

  const second = await driver.session();
  try {
    assert.equal(await stored(second, "e2e_kept"), '{"kept":true}');
    // A stored value that is not JSON gives its default, not a blank page.
    await second.mainPage();
    assert.equal(await second.driver.executeScript("return document.querySelector('[data-canvas-area]').innerText;"),
      '8×10"\nNo photo selected');
    // The changed settings were read, laid over the defaults and written back whole.
    const kept = JSON.parse(await stored(second, "kavrel_settings"));
    assert.deepEqual([kept.orientation, kept.paper_width_mm, kept.paper_height_mm, kept.dpi, kept.fit_mode],
      ["Landscape", 279.4, 215.9, 300, "Fill"]);
  } finally {
    await second.quit();
  }
});
