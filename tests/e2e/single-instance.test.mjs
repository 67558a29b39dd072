// One instance per user: a second start brings the running window back and ends at once.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, test } from "node:test";

import { APP, ROOT, activeWindow, eventually, geometry, isIconic, mainWindow, startApp, stopApp, velmoraWindows,
  xdotool, PROGRAM_MS } from "./lib/app.mjs";

const started = [];
after(async () => {
  for (const proc of started) await stopApp(proc);
});

test("a second start restores and focuses a minimised window main, shows nothing and exits 0", async () => {
  const first = startApp();
  started.push(first);
  const window = await mainWindow();
  await eventually(() => geometry(window).mapped, PROGRAM_MS, "window main mapped");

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
  await eventually(() => velmoraWindows().length === 0, PROGRAM_MS, "no window");
  const next = startApp();
  started.push(next);
  await mainWindow();
  assert.equal(next.exitCode, null);
});

// A second start from a folder and with an argument whose names are not UTF-8 still hands over.
test("a second start whose arguments and folder are not UTF-8 hands over and exits 0", async () => {
  const window = await mainWindow();
  xdotool("windowminimize", window);
  await eventually(() => isIconic(window), 5000, "minimised");
  mkdirSync(Buffer.concat([Buffer.from(ROOT + "/dir"), Buffer.from([0xff])]));
  const second = spawn("bash", ["-c", 'cd "$(printf "%s/dir\\377" "$1")" && exec "$0" "$(printf "arg\\376")"', APP, ROOT],
    { stdio: "ignore" });
  const code = await new Promise((resolve) => second.on("exit", resolve));
  assert.equal(code, 0);
  await eventually(() => !isIconic(window), 5000, "restored");
  assert.deepEqual(velmoraWindows(), [window]);
});

// Without a usable $XDG_RUNTIME_DIR the guard lives in a private folder of this user instead of
// letting every start open its own window.
test("with $XDG_RUNTIME_DIR unusable the second start still hands over", async () => {
  for (const proc of started.splice(0)) await stopApp(proc);
  await eventually(() => velmoraWindows().length === 0, PROGRAM_MS, "no window");
  const notAFolder = path.join(ROOT, "runtime-file");
  writeFileSync(notAFolder, "");
  const temp = path.join(ROOT, "tmp");
  mkdirSync(temp, { recursive: true });
  const env = { XDG_RUNTIME_DIR: notAFolder, TMPDIR: temp };
  const first = startApp([], env);
  started.push(first);
  const window = await mainWindow();
  const second = startApp([], env);
  started.push(second);
  assert.equal((await second.exited).code, 0, second.output());
  assert.deepEqual(velmoraWindows(), [window]);
  const guard = statSync(path.join(temp, `com.velmora.app-${process.getuid()}`));
  assert.ok(guard.isDirectory());
  assert.equal(guard.mode & 0o777, 0o700);
});
