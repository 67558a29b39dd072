// Drives the real application: WebKitWebDriver sessions of `velmora --automation`, plain starts of
// the binary, and the X11 facts about its window (through xdotool, xprop and xwininfo).
import { execFileSync, spawn } from "node:child_process";
import { appendFileSync, mkdirSync, readdirSync, readFileSync, readlinkSync, existsSync } from "node:fs";
import net from "node:net";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

import { after, before } from "node:test";

import { Builder, By } from "selenium-webdriver";

export const APP = process.env.VELMORA_APP_BIN;
if (!APP) throw new Error("VELMORA_APP_BIN names the binary under test");
export const ROOT = process.env.VELMORA_E2E_ROOT;  // the temporary XDG home of this run

// How long a test waits for the program to reach a state it reaches by itself (its window, its main
// page, a close, a print): long enough for two busy cores, where a start took over a minute, and
// well inside a file's limit of 600 s (in-display.sh). A wait that gives up names what it waited for.
export const PROGRAM_MS = 240000;

// Waits until `probe` answers something truthy, up to `ms`.
export async function eventually(probe, ms = 15000, what = "condition") {
  const deadline = Date.now() + ms;
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last) return last;
    } catch (error) {
      // A session that has ended (its web process gone) answers nothing ever again.
      if (error?.name === "NoSuchSessionError") throw new Error(`the session ended while waiting for ${what}: ${error.message}`);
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

// The application that the driver started for its session: its child running the binary under
// test (the driver's own process id), or null.
export function applicationPid(driverPid) {
  const binary = path.resolve(APP);
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (parent === driverPid && readlinkSync(`/proc/${entry}/exe`) === binary) return Number(entry);
    } catch {
      // the process went while it was looked at
    }
  }
  return null;
}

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
    await eventually(async () => (await fetch(`http://127.0.0.1:${port}/status`)).ok, PROGRAM_MS, "WebKitWebDriver");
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
    // A command may wait for a native dialog that a busy machine is slow to answer.
    await driver.manage().setTimeouts({ script: 180000 });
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
      PROGRAM_MS, "the page of window main");
  }

  // The start-up splash has gone and the main page with its navigation rail is drawn.
  async mainPage() {
    await eventually(
      async () => this.driver.executeScript(
        "return !document.querySelector('[data-splash]') && !!document.querySelector('nav [title=Library]');"),
      PROGRAM_MS, "the main page");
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
  return execFileSync(tool, args, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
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
  return eventually(() => velmoraWindows()[0], PROGRAM_MS, "window main on the screen");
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

// ---- native dialogs, driven with xdotool like an operator would

// How long one try of a step of the dialogs and drags waits on a busy machine before trying again.
const ATTEMPT_MS = 3000;

// The visible dialog window of the application titled `title` ("" for an untitled one): a
// top-level of type dialog, so that an untitled popup (a completion list, a tooltip) never passes
// for it.
function visibleDialog(title) {
  let windows;
  try {
    windows = x("xdotool", "search", "--onlyvisible", "--name", `^${title}$`).split("\n").filter(Boolean);
  } catch {
    return null;  // xdotool exits 1 when nothing matches
  }
  return windows.find((w) => /"velmora"/.test(property(w, "WM_CLASS")) &&
    /_NET_WM_WINDOW_TYPE_DIALOG/.test(property(w, "_NET_WM_WINDOW_TYPE"))) ?? null;
}

// Whether the window is still on the screen (it is not once unmapped or destroyed).
function shown(window) {
  try {
    return geometry(window).mapped;
  } catch {
    return false;  // xwininfo fails for a destroyed window
  }
}

// The window that has the keyboard: X's own focus, which may lag the window manager's active window.
function focusedWindow() {
  try {
    return x("xdotool", "getwindowfocus").trim();
  } catch {
    return "";
  }
}

// Waits for the application's dialog titled `title` to be on the screen, activates it and waits
// until it has the keyboard; answers its window.
export async function waitForDialog(title, ms = PROGRAM_MS) {
  const dialog = await eventually(() => visibleDialog(title), ms, `the dialog "${title}" on the screen`);
  if (!(await focusDialog(dialog, title))) throw new Error(`the dialog "${title}" went away before it was answered`);
  return dialog;
}

// Activates `window` and waits until the window manager has done so; answers false when the window
// went away meanwhile (xdotool then fails with BadWindow): it has closed.
function activate(window) {
  try {
    x("xdotool", "windowactivate", "--sync", window);
    return true;
  } catch (error) {
    if (!shown(window)) return false;
    throw error;
  }
}

// Gives the dialog the keyboard; answers false when it has closed first.
async function focusDialog(dialog, title) {
  for (let attempt = 0; attempt < 10; ++attempt) {
    if (!shown(dialog)) return false;
    const focus = focusedWindow();
    if (focus && focus !== dialog && isApplicationDialog(focus)) {
      // GTK's own message over the dialog (a mistyped folder, say): its OK button takes Enter.
      retried(`dismissed the message ${property(focus, "WM_NAME")} over the dialog "${title}"`);
      x("xdotool", "key", "Return");
      await eventually(() => !shown(focus), ATTEMPT_MS, "the message to go").catch(() => {});
      continue;
    }
    if (!activate(dialog)) return false;
    const focused = await eventually(() => activeWindow() === dialog && focusedWindow() === dialog, ATTEMPT_MS,
      "focus").then(() => true, () => false);
    if (focused) return true;
    retried(`the dialog "${title}" did not have the keyboard ${ATTEMPT_MS} ms after its activation`);
  }
  throw new Error(`the dialog "${title}" did not take the keyboard focus`);
}

function isApplicationDialog(window) {
  return shown(window) && /"velmora"/.test(property(window, "WM_CLASS")) &&
    /_NET_WM_WINDOW_TYPE_DIALOG/.test(property(window, "_NET_WM_WINDOW_TYPE"));
}

// Sends each of `steps` (xdotool's arguments) to the dialog once it has the keyboard, then waits up
// to `ms` for its window to go; answers whether it went. A dialog that stays is noted as a retry
// unless staying is what the keys are for (`closing` false).
async function keysThenGone(dialog, title, steps, ms, closing = true) {
  if (!(await focusDialog(dialog, title))) return true;
  for (const step of steps) x("xdotool", ...step);
  const gone = await eventually(() => !shown(dialog), ms, "the dialog to go").then(() => true, () => false);
  if (!gone && closing) retried(`the dialog "${title}" still open ${ms} ms after ${steps.map((s) => s.at(-1)).join(" ")}`);
  return gone;
}

// Notes a step that had to be tried again, for whoever looks into a slow or failing run: on
// standard error at once, and in the run's list of retries, which the run prints at its end.
function retried(what) {
  process.stderr.write(`e2e retry: ${what}\n`);
  if (process.env.VELMORA_E2E_ROOT) {
    appendFileSync(path.join(process.env.VELMORA_E2E_ROOT, "retries.txt"), `${path.basename(process.argv[1] ?? "?")}: ${what}\n`);
  }
}

// The keys that put `path` (absolute) into the dialog's location entry. Ctrl+L shows the entry
// (and would hide it again, so later tries go without it), and the entry drops the keys that come
// while it appears, so the path is typed once more over the first typing.
const locationKeys = (path, showEntry) => [
  ...(showEntry ? [["key", "ctrl+l"], ["type", "--delay", "25", path]] : []),
  ["key", "ctrl+a"], ["type", "--delay", "25", path]];

// Answers the application's open dialog titled `title` ("" for an untitled one) like an operator:
// types the absolute path into its location entry and presses Enter, or presses Escape for null.
// GTK may take an Enter for the entry's completion, and a busy machine is slow to look the path up:
// so Enter is pressed again, and then the whole answer typed again (past any message a mistyped path
// brought up), after a longer wait each time, until the dialog's window has gone.
export async function answerFileDialog(typed, title = "Open") {
  const dialog = await waitForDialog(title);
  for (let attempt = 1; attempt <= 4; ++attempt) {
    const wait = ATTEMPT_MS * attempt;
    if (typed === null) {
      if (await keysThenGone(dialog, title, [["key", "Escape"]], wait)) return;
    } else {
      if (await keysThenGone(dialog, title, [...locationKeys(typed, attempt === 1), ["key", "Return"]], wait)) return;
      if (await keysThenGone(dialog, title, [["key", "Return"]], wait)) return;
    }
  }
  throw new Error(`the dialog "${title}" did not close after ${typed === null ? "Escape" : "Enter"}`);
}

// Answers the application's open dialog titled `title` by choosing every file of `folder`: the
// folder is typed into the location entry, which opens it in the file list, where Ctrl+A selects
// every file and Enter opens them. Nothing on the screen tells when the folder has been read, and
// until then Enter leaves the dialog open (or opens the folder again), so all of it is done again
// after a longer wait each time.
export async function chooseAllInFolder(folder, title = "") {
  const dialog = await waitForDialog(title);
  const opening = (attempt) => [...locationKeys(`${folder.replace(/\/$/, "")}/`, attempt === 1), ["key", "Return"]];
  for (let attempt = 1; attempt <= 5; ++attempt) {
    const wait = ATTEMPT_MS * attempt;
    if (await keysThenGone(dialog, title, opening(attempt), wait, false)) throw new Error(`the dialog "${title}" closed on opening ${folder}`);
    if (await keysThenGone(dialog, title, [["key", "ctrl+a"], ["key", "Return"]], wait)) return;
  }
  throw new Error(`the dialog "${title}" did not close after choosing every file of ${folder}`);
}

// Drags `files` from the small GTK drag source program onto the main window and drops them, the
// way a file manager does.
export function dragFilesOntoWindow(files) {
  const sourceBinary = process.env.VELMORA_DRAG_SOURCE;
  if (!sourceBinary) throw new Error("VELMORA_DRAG_SOURCE names the drag source program");
  return dragOntoWindow(() => spawn(sourceBinary, files, { stdio: ["ignore", "pipe", "inherit"] }));
}

// Drags from the drag source that `startSource` starts (it answers the child process, its standard
// output a pipe) onto the main window and drops. The source says how the drag goes: the button is
// released only once the window has accepted the drag, and the source ended once the drop is over.
export async function dragOntoWindow(startSource) {
  const source = startSource();
  const said = [];
  let partial = "";
  source.stdout.setEncoding("utf8");
  source.stdout.on("data", (chunk) => {
    const lines = (partial + chunk).split("\n");
    partial = lines.pop();
    said.push(...lines);
  });
  const hasSaid = (line, what, ms = 60000) => eventually(() => said.includes(line), ms,
    `${what} (the drag source said: ${said.join(", ") || "nothing"})`);
  try {
    const sourceWindow = await eventually(() => {
      try {
        return x("xdotool", "search", "--onlyvisible", "--name", "^velmora-drag-source$").split("\n")[0];
      } catch {
        return null;
      }
    }, 60000, "the drag source window");
    const from = geometry(sourceWindow);
    const to = geometry(await mainWindow());
    const [startX, startY] = [from.x + 40, from.y + 40];
    x("xdotool", "mousemove", String(startX), String(startY), "mousedown", "1");
    x("xdotool", "mousemove", String(startX + 30), String(startY + 20));
    await hasSaid("began", "the drag to begin");
    const [endX, endY] = [to.x + 600, to.y + 400];
    const steps = 12;
    for (let i = 1; i <= steps; ++i) {
      x("xdotool", "mousemove", String(Math.round(startX + ((endX - startX) * i) / steps)),
        String(Math.round(startY + ((endY - startY) * i) / steps)));
    }
    // Each move over the window asks it again whether it takes the drop.
    let wiggle = 0;
    await eventually(() => {
      if (said.includes("accepted")) return true;
      x("xdotool", "mousemove", String(endX + (++wiggle % 2)), String(endY));
      return false;
    }, 60000, "the window to accept the drag");
    x("xdotool", "mouseup", "1");
    await hasSaid("ended", "the drop to end");
    if (said.includes("failed")) throw new Error(`the drop failed (the drag source said: ${said.join(", ")})`);
  } finally {
    source.kill("SIGTERM");
    await eventually(() => source.exitCode !== null || source.signalCode !== null, 60000, "the drag source to end");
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
