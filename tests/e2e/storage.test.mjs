// The web view keeps the page's local storage between runs, and a WebDriver session's end closes
// the application.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { Driver, eventually, velmoraWindows } from "./lib/app.mjs";

let driver;
before(async () => {
  driver = await Driver.start();
});
after(() => driver?.stop());

test("local storage survives closing and starting the application again", async () => {
  const first = await driver.session();
  await first.driver.executeScript('localStorage.setItem("e2e_kept", JSON.stringify({ kept: true }));');
  await first.quit();
  await eventually(() => velmoraWindows().length === 0, 10000, "the application to close with its session");

  const second = await driver.session();
  try {
    assert.equal(await second.driver.executeScript('return localStorage.getItem("e2e_kept");'), '{"kept":true}');
  } finally {
    await second.quit();
  }
});
