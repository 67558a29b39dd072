// Window "main": its size, place, frame, the window commands and the page's title bar that drives
// them, on a real X server with openbox.
import assert from "node:assert/strict";
import { before, test } from "node:test";

import {
  eventually, frameExtents, geometry, iconSize, isIconic, mainWindow, property, screenSize, sessionForFile,
  velmoraWindows, xdotool,
} from "./lib/app.mjs";

let app, window;
sessionForFile((started) => (app = started));
before(async () => {
  window = await mainWindow();
  // The main page sets the window's frame when it starts; the tests below change it afterwards.
  await eventually(() => app, 30000, "the session");
  await app.mainPage();
});

test("opens centred at 1200 x 800 without a system frame, titled Velmora, with an icon", async () => {
  const screen = screenSize();
  const g = await eventually(() => {
    const now = geometry(window);
    return now.mapped && now.width === 1200 ? now : null;
  }, 10000, "the window mapped at its size");
  assert.equal(g.height, 800);
  assert.equal(g.x, (screen.width - 1200) / 2);
  assert.equal(g.y, (screen.height - 800) / 2);
  assert.deepEqual(frameExtents(window), [0, 0, 0, 0]);
  assert.match(property(window, "_NET_WM_NAME"), /"Velmora"/);
  assert.match(property(window, "WM_CLASS"), /"velmora"/);
  assert.equal(iconSize(window), "256 x 256");
  assert.match(property(window, "WM_NORMAL_HINTS"), /minimum size: 1200 by 800/);
});

test("cannot be made smaller than 1200 x 800", async () => {
  xdotool("windowsize", window, "700", "500");
  await new Promise((r) => setTimeout(r, 500));
  const g = geometry(window);
  assert.ok(g.width >= 1200 && g.height >= 800, `got ${g.width} x ${g.height}`);
});

test("toggle_maximize maximises and restores; set_window_decorations shows and hides the frame", async () => {
  const before = geometry(window);
  assert.deepEqual(await app.invoke("toggle_maximize"), { value: null });
  await eventually(() => /_NET_WM_STATE_MAXIMIZED_VERT/.test(property(window, "_NET_WM_STATE")), 5000, "maximised");
  await eventually(() => geometry(window).width > before.width, 5000, "a wider window");
  assert.deepEqual(await app.invoke("toggle_maximize"), { value: null });
  await eventually(() => !/MAXIMIZED/.test(property(window, "_NET_WM_STATE")), 5000, "restored");
  await eventually(() => geometry(window).width === before.width, 5000, "the first width");

  assert.deepEqual(await app.invoke("set_window_decorations", { decorations: true }), { value: null });
  await eventually(() => frameExtents(velmoraWindows()[0] ?? window)?.some((e) => e > 0), 5000, "a frame");
  const refused = await app.invoke("set_window_decorations", { decorations: "false" });
  assert.equal(refused.error,
    'invalid args `decorations` for command `set_window_decorations`: invalid type: string "false", expected a boolean');
  assert.deepEqual(await app.invoke("set_window_decorations", { decorations: false }), { value: null });
  await eventually(() => frameExtents(velmoraWindows()[0] ?? window)?.every((e) => e === 0), 5000, "no frame");
});

test("minimize_window minimises window main, twice is harmless", async () => {
  assert.deepEqual(await app.invoke("minimize_window"), { value: null });
  await eventually(() => isIconic(window), 5000, "iconic");
  assert.deepEqual(await app.invoke("minimize_window"), { value: null });
  xdotool("windowactivate", window);
  await eventually(() => !isIconic(window), 5000, "shown again");
});

test("the title bar's buttons maximise, restore and minimise the window", async () => {
  const before = geometry(window);
  await app.click("[data-title-bar] [aria-label=Maximize]");
  await eventually(() => /_NET_WM_STATE_MAXIMIZED_VERT/.test(property(window, "_NET_WM_STATE")), 5000, "maximised");
  await eventually(() => geometry(window).width > before.width, 5000, "a wider window");
  await app.click("[data-title-bar] [aria-label=Maximize]");
  await eventually(() => !/MAXIMIZED/.test(property(window, "_NET_WM_STATE")), 5000, "restored");
  await eventually(() => geometry(window).width === before.width, 5000, "the first width");

  await app.click("[data-title-bar] [aria-label=Minimize]");
  await eventually(() => isIconic(window), 5000, "iconic");
  xdotool("windowactivate", window);
  await eventually(() => !isIconic(window), 5000, "shown again");
});

test("dragging the title bar moves the window", async () => {
  const start = geometry(window);
  xdotool("mousemove", String(start.x + 300), String(start.y + 20), "mousedown", "1");
  for (const step of [10, 40, 80, 120]) {
    xdotool("mousemove", String(start.x + 300 + step), String(start.y + 20 + step));
    await new Promise((r) => setTimeout(r, 80));
  }
  xdotool("mouseup", "1");
  const moved = await eventually(() => {
    const now = geometry(window);
    return now.x !== start.x ? now : null;
  }, 5000, "the window to move");
  // The move starts where the pointer is when the native side hears of the press.
  assert.ok(moved.x - start.x >= 80 && moved.y - start.y >= 80 && moved.x - start.x <= 124 && moved.y - start.y <= 124,
    `moved to ${moved.x},${moved.y} from ${start.x},${start.y}`);
});

test("the title bar's close button closes the window through close_window and ends the program", async () => {
  const pressed = app.click("[data-title-bar] [aria-label=Close]").catch(() => {});
  await eventually(() => velmoraWindows().length === 0, 10000, "no window left");
  await pressed;
});
