// One instance per user: a second start brings the running window back and ends at once.
import assert from "node:assert/strict";
import { after, test } from "node:test";

import { activeWindow, eventually, geometry, isIconic, mainWindow, startApp, stopApp, velmoraWindows,
  xdotool } from "./lib/app.mjs";

const started = [];
after(async () => {
  for (const proc of started) await stopApp(proc);
});

test("a second start restores and focuses a minimised window main, shows nothing and exits 0", async () => {
  const first = startApp();
  started.push(first);
  const window = await mainWindow();
  await eventually(() => geometry(window).mapped, 10000, "window main mapped");

  xdotool("windowminimize", window);
  await eventually(() => isIconic(window), 5000, "minimised");

  const second = startApp(["--some", "argument"]);
  started.push(second);
  const { code } = await second.exited;
  assert.equal(code, 0, second.output());

  await eventually(() => !isIconic(window), 5000, "restored");
  await eventually(() => activeWindow() === window, 5000, "focused");
  assert.deepEqual(velmoraWindows(), [window]);
  assert.equal(first.exitCode, null, "the first instance goes on");

  // With the window already in front nothing changes.
  const before = geometry(window);
  const third = startApp();
  started.push(third);
  assert.equal((await third.exited).code, 0);
  assert.deepEqual(geometry(window), before);
  assert.deepEqual(velmoraWindows(), [window]);
});

test("after the first instance ends, the next start opens its own window", async () => {
  await stopApp(started.shift());
  await eventually(() => velmoraWindows().length === 0, 10000, "no window");
  const next = startApp();
  started.push(next);
  await mainWindow();
  assert.equal(next.exitCode, null);
});
