// Drives the real application: WebKitWebDriver sessions of `velmora --automation`, plain starts of
// the binary, and the X11 facts about its window (through xdotool, xprop and xwininfo).
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, readFileSync, existsSync } from "node:fs";
import net from "node:net";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

import { after, before } from "node:test";

import { Builder, By } from "selenium-webdriver";

export const APP = process.env.VELMORA_APP_BIN;
if (!APP) throw new Error("VELMORA_APP_BIN names the binary under test");
export const ROOT = process.env.VELMORA_E2E_ROOT;  // the temporary XDG home of this run

// Waits until `probe` answers something truthy, up to `ms`.
export async function eventually(probe, ms = 15000, what = "condition") {
  const deadline = Date.now() + ms;
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what} (last: ${last})`);
    await sleep(100);
  }
}

export const freePort = () =>
  new Promise((resolve) => {
    const server = net.createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });

// One WebKitWebDriver for a test file, and sessions of the application through it.
// The applications it starts inherit its environment, with `env` laid over it; what they write (the
// page's console goes to the web process's standard error) is kept for `output()` and still shown.
export class Driver {
  static async start(env = {}) {
    const port = await freePort();
    const proc = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"],
      { env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "pipe"] });
    const out = [];
    proc.stdout.on("data", (chunk) => out.push(chunk));
    proc.stderr.on("data", (chunk) => {
      out.push(chunk);
      process.stderr.write(chunk);
    });
    await eventually(async () => (await fetch(`http://127.0.0.1:${port}/status`)).ok, 15000, "WebKitWebDriver");
    return new Driver(port, proc, out);
  }

  constructor(port, proc, out) {
    this.port = port;
    this.proc = proc;
    this.out = out;
  }

  output() {
    return Buffer.concat(this.out).toString();
  }

  async session() {
    const driver = await new Builder()
      .usingServer(`http://127.0.0.1:${this.port}`)
      .withCapabilities({ "webkitgtk:browserOptions": { binary: APP, args: ["--automation"] } })
      .forBrowser("velmora")
      .build();
    const session = new Session(driver);
    await session.ready();
    return session;
  }

  stop() {
    this.proc.kill("SIGTERM");
  }
}

// One WebKitWebDriver and one session of the application for a whole test file: `onReady` gets the
// session once it is up, and its driver; `beforeQuit` runs before it is closed.
export function sessionForFile(onReady, beforeQuit = async () => {}, env = {}) {
  let driver, session;
  before(async () => {
    driver = await Driver.start(env);
    session = await driver.session();
    onReady(session, driver);
  });
  after(async () => {
    if (session) await beforeQuit(session).catch(() => {});
    await session?.quit();
    driver?.stop();
  });
}

export class Session {
  constructor(driver) {
    this.driver = driver;
  }

  // The page of window "main" has loaded and its bridge works.
  async ready() {
    await eventually(
      async () => this.driver.executeScript(
        "return document.readyState === 'complete' && !!window.__VELMORA__ && location.href;"),
      20000, "the page of window main");
  }

  // The start-up splash has gone and the main page with its navigation rail is drawn.
  async mainPage() {
    await eventually(
      async () => this.driver.executeScript(
        "return !document.querySelector('[data-splash]') && !!document.querySelector('nav [title=Library]');"),
      20000, "the main page");
  }

  // Clicks the element the CSS selector finds.
  async click(selector) {
    await this.driver.findElement(By.css(selector)).click();
  }

  // Calls a command through the page's bridge: {value} or {error} with the rejection as it came.
  async invoke(command, args) {
    return this.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.__VELMORA__.invoke(arguments[0], arguments[1]).then(
         (value) => done({ value: value instanceof Uint8Array ? Array.from(value) : value }),
         (error) => done({ error, type: typeof error }));`,
      command, args);
  }

  async quit() {
    await this.driver.quit().catch(() => {});
  }
}

// ---- X11

function x(tool, ...args) {
  return execFileSync(tool, args, { encoding: "utf8" });
}

// The visible top-level window titled "Velmora", if any.
export function velmoraWindows() {
  try {
    return x("xdotool", "search", "--onlyvisible", "--name", "^Velmora$").split("\n").filter(Boolean);
  } catch {
    return [];  // xdotool exits 1 when nothing matches
  }
}

export async function mainWindow() {
  return eventually(() => velmoraWindows()[0], 20000, "window main on the screen");
}

export function geometry(window) {
  const info = x("xwininfo", "-id", window);
  const number = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
  return { x: number("Absolute upper-left X"), y: number("Absolute upper-left Y"),
           width: number("Width"), height: number("Height"), mapped: /Map State: IsViewable/.test(info) };
}

export function property(window, name) {
  try {
    return x("xprop", "-id", window, name).trim();
  } catch {
    return "";
  }
}

// The size of the window's first icon ("256 x 256"); xprop prints only its header when told to read
// just the first words of the property.
export function iconSize(window) {
  const match = /Icon \((\d+ x \d+)\)/.exec(x("xprop", "-id", window, "-len", "8", "_NET_WM_ICON"));
  return match ? match[1] : null;
}

export function frameExtents(window) {
  const text = property(window, "_NET_FRAME_EXTENTS");
  const match = /=\s*(\d+), (\d+), (\d+), (\d+)/.exec(text);
  return match ? match.slice(1).map(Number) : null;
}

export function isIconic(window) {
  return /window state: Iconic/.test(property(window, "WM_STATE"));
}

export function activeWindow() {
  try {
    return x("xdotool", "getactivewindow").trim();
  } catch {
    return "";
  }
}

export function xdotool(...args) {
  return x("xdotool", ...args);
}

export function screenSize() {
  const [width, height] = x("xdotool", "getdisplaygeometry").trim().split(" ").map(Number);
  return { width, height };
}

// Answers the native open dialog titled `title` ("" for an untitled one) like an operator: types the paths (space-separated
// quoted names select several in one folder) and presses Enter, or presses Escape for null.
export async function answerFileDialog(typed, title = "Open") {
  const visible = () => visibleDialog(title);
  const dialog = await eventually(visible, 15000, `the dialog "${title}"`);
  x("xdotool", "windowactivate", "--sync", dialog);
  await eventually(() => activeWindow() === dialog, 5000, "the dialog to take the focus");
  await sleep(300);
  const closedWithin = (ms) => eventually(() => !visible(), ms, "the dialog to close").then(() => true, () => false);
  if (typed === null) {
    for (let attempt = 0; attempt < 5; ++attempt) {
      x("xdotool", "key", "Escape");
      if (await closedWithin(1500)) return;
    }
  } else {
    x("xdotool", "key", "ctrl+l");
    await sleep(600);  // the location entry takes a moment to appear and take the keys
    x("xdotool", "key", "ctrl+a");
    x("xdotool", "type", "--delay", "25", typed);
    await sleep(500);
    // The first Enter may only accept the location entry's completion.
    for (let attempt = 0; attempt < 3; ++attempt) {
      x("xdotool", "key", "Return");
      if (await closedWithin(1500)) return;
    }
  }
  throw new Error(`the dialog "${title}" did not close after ${typed === null ? "Escape" : "Enter"}`);
}

// Answers the native open dialog titled `title` by choosing every file of `folder`: the folder is
// typed into the location entry, which opens it with the cursor on its first file, and the
// selection is stretched to the last.
export async function chooseAllInFolder(folder, title = "") {
  const dialog = await eventually(() => visibleDialog(title), 15000, `the dialog "${title}"`);
  x("xdotool", "windowactivate", "--sync", dialog);
  await eventually(() => activeWindow() === dialog, 5000, "the dialog to take the focus");
  await sleep(300);
  x("xdotool", "key", "ctrl+l");
  await sleep(600);
  x("xdotool", "key", "ctrl+a");
  x("xdotool", "type", "--delay", "25", `${folder.replace(/\/$/, "")}/`);
  await sleep(500);
  x("xdotool", "key", "Return");
  await sleep(800);
  x("xdotool", "key", "shift+End");
  await sleep(300);
  x("xdotool", "key", "Return");
  await eventually(() => !visibleDialog(title), 5000, "the dialog to close");
}

function visibleDialog(title) {
  try {
    return x("xdotool", "search", "--onlyvisible", "--name", `^${title}$`).split("\n").filter(Boolean)
      .find((w) => /"velmora"/.test(property(w, "WM_CLASS"))) ?? null;
  } catch {
    return null;
  }
}

// Drags `files` from the small GTK drag source program onto the main window and drops them, the
// way a file manager does.
export function dragFilesOntoWindow(files) {
  const sourceBinary = process.env.VELMORA_DRAG_SOURCE;
  if (!sourceBinary) throw new Error("VELMORA_DRAG_SOURCE names the drag source program");
  return dragOntoWindow(() => spawn(sourceBinary, files, { stdio: "ignore" }));
}

// Drags from the drag source that `startSource` starts (it answers the child process) onto the
// main window, drops, and ends the source once the window has had time to take the data.
export async function dragOntoWindow(startSource) {
  const source = startSource();
  try {
    const sourceWindow = await eventually(() => {
      try {
        return x("xdotool", "search", "--onlyvisible", "--name", "^velmora-drag-source$").split("\n")[0];
      } catch {
        return null;
      }
    }, 10000, "the drag source window");
    const from = geometry(sourceWindow);
    const to = geometry(await mainWindow());
    x("xdotool", "mousemove", String(from.x + 40), String(from.y + 40), "mousedown", "1");
    const steps = 12;
    for (let i = 1; i <= steps; ++i) {
      const px = from.x + 40 + ((to.x + 600 - from.x - 40) * i) / steps;
      const py = from.y + 40 + ((to.y + 400 - from.y - 40) * i) / steps;
      x("xdotool", "mousemove", String(Math.round(px)), String(Math.round(py)));
      await sleep(60);
    }
    await sleep(300);
    x("xdotool", "mouseup", "1");
    // The window asks the source for the dropped data after the release.
    await sleep(1500);
  } finally {
    source.kill("SIGTERM");
    await eventually(() => source.exitCode !== null || source.signalCode !== null, 5000, "the drag source to end");
  }
}

// ---- plain starts of the binary (with the single-instance guard)

export function startApp(args = [], env = {}) {
  const out = [];
  const proc = spawn(APP, args, { env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "pipe"] });
  proc.stdout.on("data", (chunk) => out.push(chunk));
  proc.stderr.on("data", (chunk) => out.push(chunk));
  proc.output = () => Buffer.concat(out).toString();
  proc.exited = new Promise((resolve) => proc.on("exit", (code, signal) => resolve({ code, signal })));
  return proc;
}

export async function stopApp(proc) {
  if (proc.exitCode === null && proc.signalCode === null) proc.kill("SIGTERM");
  await proc.exited;
}

// ---- the desktop's URL handler, as registered for the tests by run.sh

export const OPENED_URLS = path.join(ROOT ?? "/tmp", "opened-urls.txt");

export function openedUrls() {
  return existsSync(OPENED_URLS) ? readFileSync(OPENED_URLS, "utf8").split("\n").filter(Boolean) : [];
}

// XDG folders of their own under this run's root, for a test file whose library must start empty.
export function ownHome(name) {
  const home = path.join(ROOT, name);
  return { XDG_DATA_HOME: `${home}/data`, XDG_CONFIG_HOME: `${home}/config`, XDG_CACHE_HOME: `${home}/cache`, XDG_STATE_HOME: `${home}/state` };
}

export function ensureDir(dir) {
  mkdirSync(dir, { recursive: true });
  return dir;
}
