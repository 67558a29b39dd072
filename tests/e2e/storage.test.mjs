// The web view keeps the page's local storage between runs, the page starts from what it stored,
// and a WebDriver session's end closes the application.
import assert from "node:assert/strict";
import { existsSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { Driver, ROOT, eventually, velmoraWindows, PROGRAM_MS } from "./lib/app.mjs";

let driver;
before(async () => {
  driver = await Driver.start();
});
after(() => driver?.stop());

const stored = (session, key) => session.driver.executeScript("return localStorage.getItem(arguments[0]);", key);

test("local storage survives closing and starting the application again", async () => {
  const first = await driver.session();
  try {
    await first.mainPage();
    // The page writes its whole settings record at start, once the main page has been drawn.
    const settings = JSON.parse(await eventually(() => stored(first, "kavrel_settings"), PROGRAM_MS, "the page's settings record"));
    assert.equal(settings.paper_width_mm, 215.9);
    assert.equal(settings.orientation, "Portrait");
    await first.driver.executeScript(`
      localStorage.setItem("e2e_kept", JSON.stringify({ kept: true }));
      localStorage.setItem("kavrel_settings", JSON.stringify({ orientation: "Landscape", paper_width_mm: 279.4, paper_height_mm: 215.9 }));
      localStorage.setItem("kavrel_frame_size", "{not json");`);
  } finally {
    // A failure above must not leave the window open for the next test, which waits for it to close.
    await first.quit();
  }
  await eventually(() => velmoraWindows().length === 0, PROGRAM_MS, "the application to close with its session");

  const second = await driver.session();
  try {
    assert.equal(await stored(second, "e2e_kept"), '{"kept":true}');
    // A stored value that is not JSON gives its default, not a blank page.
    await second.mainPage();
    const canvas = await second.driver.executeScript(
      "const area = document.querySelector('[data-canvas-area]'); return { frame: area.dataset.canvasFrame, text: area.innerText };");
    assert.equal(canvas.frame, '8×10"');
    assert.match(canvas.text, /No photo selected/);
    // The changed settings were read, laid over the defaults and written back whole.
    const kept = await eventually(async () => {
      const record = JSON.parse(await stored(second, "kavrel_settings"));
      return record.dpi !== undefined && record;
    }, PROGRAM_MS, "the settings written back whole");
    assert.deepEqual([kept.orientation, kept.paper_width_mm, kept.paper_height_mm, kept.dpi, kept.fit_mode],
      ["Landscape", 279.4, 215.9, 300, "Fill"]);
  } finally {
    await second.quit();
  }
});

// With the data folder unusable the photo library falls back to the configuration folder; the
// page's stored settings go with it instead of being lost at every start.
test("with $XDG_DATA_HOME unusable the settings and the library share the fall-back", async () => {
  const notAFolder = path.join(ROOT, "data-home-file");
  writeFileSync(notAFolder, "");
  const fallback = await Driver.start({ XDG_DATA_HOME: notAFolder });
  try {
    const first = await fallback.session();
    await first.driver.executeScript('localStorage.setItem("e2e_fallback", "kept");');
    const opened = await first.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      window.__VELMORA__.invoke("init_photo_database", {}).then(() => done("ok"), (e) => done(String(e)));`);
    assert.equal(opened, "ok");
    await first.quit();
    await eventually(() => velmoraWindows().length === 0, PROGRAM_MS, "the application to close");
    const config = process.env.XDG_CONFIG_HOME;
    assert.ok(existsSync(path.join(config, "com.velmora.app", "photos.db")));
    assert.ok(existsSync(path.join(config, "velmora", "webview")));

    const second = await fallback.session();
    try {
      assert.equal(await second.driver.executeScript('return localStorage.getItem("e2e_fallback");'), "kept");
    } finally {
      await second.quit();
    }
  } finally {
    fallback.stop();
  }
});
