// The bridge and the app:// scheme under load in the real application: many calls answered at once
// from the runtime's worker threads, and many of the page's own files fetched at once from the
// scheme's lookup threads, while the page goes on. WebKit's objects belong to the main thread: one
// that is let go on another thread corrupts the web view's string tables and ends the program
// sooner or later, so the program must still be there, and answering, at the end.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { ROOT, sessionForFile } from "./lib/app.mjs";

let app;
sessionForFile((started) => (app = started));

// Runs loops at once in the page for `ms`: `callLanes` of bridge calls and `fetchLanes` of fetches,
// each doing its step again and again; answers how many steps of each kind were done and the first
// failure, if any.
const IN_LANES = `
  const [callLanes, fetchLanes, ms, file] = arguments;
  const done = arguments[arguments.length - 1];
  const steps = {
    fetch: async (i) => {
      const response = await fetch(["/favicon.ico", "/logo.png", "/index.html", "/no-such-file.js"][i % 4]);
      await response.arrayBuffer();
      if (response.status !== (i % 4 === 3 ? 404 : 200)) throw new Error("status " + response.status);
    },
    call: async (i) => {
      const answer = await window.__VELMORA__.invoke(i % 2 ? "read_file_as_base64" : "get_debug_info", { filePath: file });
      if (i % 2 && answer !== "YWJj") throw new Error("answer " + answer);
    },
  };
  const until = performance.now() + ms;
  const count = { call: 0, fetch: 0 };
  let failure = null;
  const lane = async (kind) => {
    while (performance.now() < until && !failure) {
      try {
        await steps[kind](count[kind]++);
      } catch (error) {
        failure = kind + ": " + String(error);
      }
    }
  };
  const lanes = [...Array(callLanes).fill("call"), ...Array(fetchLanes).fill("fetch")];
  Promise.all(lanes.map(lane)).then(() => done({ ...count, failure }));`;

test("calls answered from many workers at once and files fetched from the scheme at once leave the program running", async () => {
  await app.mainPage();
  const file = path.join(ROOT, "stress-three-bytes.bin");
  writeFileSync(file, "abc");
  const done = await app.driver.executeAsyncScript(IN_LANES, 32, 16, 20000, file);
  assert.equal(done.failure, null);
  assert.ok(done.call > 1000, `calls answered: ${done.call}`);
  assert.ok(done.fetch > 500, `files fetched: ${done.fetch}`);
  assert.deepEqual(await app.invoke("get_platform_info"), { value: "linux" });
});
