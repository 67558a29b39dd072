// A start whose photo database cannot be opened: every application directory is taken by a plain
// file, so no folder can be made there (root ignores permission bits, so this stands in for an
// unwritable data folder). The splash says so, and the page still reaches the main page.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { PROGRAM_MS, ROOT, eventually, sessionForFile } from "./lib/app.mjs";

const home = path.join(ROOT, "no-database");
const blocked = ["data/com.velmora.app", "config/com.velmora.app", "cache/com.velmora.app", "state/com.velmora.app/logs"];
for (const file of blocked) {
  mkdirSync(path.dirname(path.join(home, file)), { recursive: true });
  writeFileSync(path.join(home, file), "");
}

let app, driver;
sessionForFile((started, its) => ((app = started), (driver = its)), async () => {}, {
  XDG_DATA_HOME: `${home}/data`,
  XDG_CONFIG_HOME: `${home}/config`,
  XDG_CACHE_HOME: `${home}/cache`,
  XDG_STATE_HOME: `${home}/state`,
});

test("the splash shows Database Error and the page still reaches the main page", async () => {
  const rows = await eventually(async () => {
    const shown = await app.driver.executeScript("const s = document.querySelector('[data-splash]'); return s && s.innerText;");
    return shown && /Database Error/.test(shown) && shown;
  }, PROGRAM_MS, "the splash's database row");
  // The image library loads on its own; the database's failure alone ends the splash.
  assert.match(rows, /Photo Library (Ready|Warning)|Loading Photo Library/);
  const failedAt = Date.now();
  await app.mainPage();
  assert.ok(Date.now() - failedAt > 3000, "the warning stays on screen for its 5 seconds");
  assert.match(driver.output(), /CONSOLE ERROR App: Failed to initialize photo database: Failed to find writable app data directory/);
  assert.equal((await app.invoke("get_all_photos", {})).error,
    "state not managed for field `state` on command `get_all_photos`. You must call `.manage()` before using this command");
});
