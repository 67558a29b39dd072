// Window "main": its size, place, frame, the window commands and the page's title bar that drives
// them, on a real X server with openbox.
import assert from "node:assert/strict";
import { before, test } from "node:test";

import {
  eventually, frameExtents, geometry, iconSize, isIconic, mainWindow, property, screenSize, sessionForFile,
  velmoraWindows, xdotool, PROGRAM_MS,
} from "./lib/app.mjs";

let app, window;
sessionForFile((started) => (app = started));
before(async () => {
  window = await mainWindow();
  // The main page sets the window's frame when it starts; the tests below change it afterwards.
  await eventually(() => app, PROGRAM_MS, "the session");
  await app.mainPage();
});

// Brings the window back from the task bar. The page hears of it some time after the window manager
// shows it, and a click sent while the page still counts itself hidden can be lost: wait for both.
async function showAgain() {
  xdotool("windowactivate", window);
  await eventually(() => !isIconic(window), 30000, "shown again");
  await eventually(() => app.driver.executeScript("return document.visibilityState === 'visible';"), 30000, "the page visible again");
}

test("opens centred at 1200 x 800 without a system frame, titled Velmora, with an icon", async () => {
  const screen = screenSize();
  const g = await eventually(() => {
    const now = geometry(window);
    return now.mapped && now.width === 1200 ? now : null;
  }, 30000, "the window mapped at its size");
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
  const start = geometry(window);
  xdotool("windowsize", window, "700", "500");
  // The window manager takes requests in order: once it has moved the window, it has sized it.
  xdotool("windowmove", window, String(start.x + 1), String(start.y));
  const g = await eventually(() => {
    const now = geometry(window);
    return now.x !== start.x ? now : null;
  }, 30000, "the window manager to move the window after sizing it");
  assert.ok(g.width >= 1200 && g.height >= 800, `got ${g.width} x ${g.height}`);
});

test("toggle_maximize maximises and restores; set_window_decorations shows and hides the frame", async () => {
  const before = geometry(window);
  assert.deepEqual(await app.invoke("toggle_maximize"), { value: null });
  await eventually(() => /_NET_WM_STATE_MAXIMIZED_VERT/.test(property(window, "_NET_WM_STATE")), 30000, "maximised");
  await eventually(() => geometry(window).width > before.width, 30000, "a wider window");
  assert.deepEqual(await app.invoke("toggle_maximize"), { value: null });
  await eventually(() => !/MAXIMIZED/.test(property(window, "_NET_WM_STATE")), 30000, "restored");
  await eventually(() => geometry(window).width === before.width, 30000, "the first width");

  assert.deepEqual(await app.invoke("set_window_decorations", { decorations: true }), { value: null });
  await eventually(() => frameExtents(velmoraWindows()[0] ?? window)?.some((e) => e > 0), 30000, "a frame");
  const refused = await app.invoke("set_window_decorations", { decorations: "false" });
  assert.equal(refused.error,
    'invalid args `decorations` for command `set_window_decorations`: invalid type: string "false", expected a boolean');
  assert.deepEqual(await app.invoke("set_window_decorations", { decorations: false }), { value: null });
  await eventually(() => frameExtents(velmoraWindows()[0] ?? window)?.every((e) => e === 0), 30000, "no frame");
});

test("minimize_window minimises window main, twice is harmless", async () => {
  assert.deepEqual(await app.invoke("minimize_window"), { value: null });
  await eventually(() => isIconic(window), 30000, "iconic");
  assert.deepEqual(await app.invoke("minimize_window"), { value: null });
  await showAgain();
});

// Presses a title bar button with the real pointer, where the screen shows it. WebDriver's own click
// was seen never to return on a busy machine once the window had come back from the task bar. The
// page lays itself out some time after the window changes size, so the button is looked up only
// once the page is as wide as the window: before, a restored window's Minimize was still where the
// maximised page had it, outside the window.
async function press(label) {
  await eventually(async () => (await app.driver.executeScript("return window.innerWidth;")) === geometry(window).width,
    30000, "the page laid out at the window's width");
  const centre = await app.driver.executeScript(
    `const box = document.querySelector("[data-title-bar] [aria-label=" + arguments[0] + "]").getBoundingClientRect();
     return { x: box.left + box.width / 2, y: box.top + box.height / 2 };`, label);
  const at = geometry(window);
  xdotool("mousemove", String(Math.round(at.x + centre.x)), String(Math.round(at.y + centre.y)), "click", "1");
}

test("the title bar's buttons maximise, restore and minimise the window", async () => {
  const before = geometry(window);
  await press("Maximize");
  await eventually(() => /_NET_WM_STATE_MAXIMIZED_VERT/.test(property(window, "_NET_WM_STATE")), 30000, "maximised");
  await eventually(() => geometry(window).width > before.width, 30000, "a wider window");
  await press("Maximize");
  await eventually(() => !/MAXIMIZED/.test(property(window, "_NET_WM_STATE")), 30000, "restored");
  await eventually(() => geometry(window).width === before.width, 30000, "the first width");

  await press("Minimize");
  await eventually(() => isIconic(window), 30000, "iconic");
  await showAgain();
});

test("dragging the title bar moves the window", async () => {
  const start = geometry(window);
  const pointer = (step) => xdotool("mousemove", String(start.x + 300 + step), String(start.y + 20 + step));
  xdotool("mousemove", String(start.x + 300), String(start.y + 20), "mousedown", "1");
  // The move begins where the pointer is once the native side has heard of the press: the pointer
  // stays within a pixel of 10 until the window follows it.
  let wiggle = 0;
  await eventually(() => {
    pointer(10 + (++wiggle % 2));
    return geometry(window).x !== start.x;
  }, 30000, "the window to start moving");
  for (const step of [40, 80, 120]) pointer(step);
  xdotool("mouseup", "1");
  const moved = await eventually(() => {
    const now = geometry(window);
    return now.x - start.x >= 100 ? now : null;
  }, 30000, "the window to follow the pointer");
  // The move starts where the pointer is when the native side hears of the press.
  assert.ok(moved.x - start.x >= 80 && moved.y - start.y >= 80 && moved.x - start.x <= 124 && moved.y - start.y <= 124,
    `moved to ${moved.x},${moved.y} from ${start.x},${start.y}`);
});

test("the title bar's close button closes the window through close_window and ends the program", async () => {
  const pressed = app.click("[data-title-bar] [aria-label=Close]").catch(() => {});
  await eventually(() => velmoraWindows().length === 0, PROGRAM_MS, "no window left");
  await pressed;
});
