// The page's bridge to the native side: commands, errors, permissions, events, links and
// navigation, in the real application.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { By } from "selenium-webdriver";

import { sessionForFile, ROOT, ensureDir, eventually, openedUrls } from "./lib/app.mjs";

let app, driver;
sessionForFile((started, its) => ((app = started), (driver = its)));

test("a command call goes to the native side and back", async () => {
  assert.deepEqual(await app.invoke("get_platform_info"), { value: "linux" });
  const file = path.join(ROOT, "three-bytes.bin");
  writeFileSync(file, "abc");
  assert.deepEqual(await app.invoke("read_file_as_base64", { filePath: file }), { value: "YWJj" });
  const report = await app.invoke("get_debug_info");
  assert.match(report.value, /^App Data Dir: .*\/com\.velmora\.app\n/);
  assert.match(report.value, /OS: linux\nArch: x86_64\n$/);
  // The page asked for the same report at start and wrote it to its console.
  await app.mainPage();
  assert.match(driver.output(), /CONSOLE LOG App: Debug info:\\x0aApp Data Dir: .*\/com\.velmora\.app\\x0a/);
});

// What the page logs may hold a phone's file name as the phone sent it: each message is one line of
// the program's output, its line breaks and escape sequences written as their codes.
test("the page's console messages are one line each, whatever they hold", async () => {
  await app.mainPage();
  await app.driver.executeScript(`
    console.log("PhotoLibrary: no news of the phone upload, its placeholder goes:", "trickle\\nFORGED log line.jpg");
    console.error("Failed to process dropped file:", "red\\u001b[31m.jpg", new Error("cut\\rshort"));
    console.warn("PhotoLibrary: Selecting photo", { name: "a\\nFORGED warning.jpg" });
    setTimeout(() => { throw new Error("uncaught\\nFORGED error"); });
    Promise.reject(new Error("rejected\\nFORGED rejection"));`);
  const expected = [
    "CONSOLE LOG PhotoLibrary: no news of the phone upload, its placeholder goes: trickle\\x0aFORGED log line.jpg\n",
    "CONSOLE ERROR Failed to process dropped file: red\\x1b[31m.jpg Error: cut\\x0dshort\n",
    'CONSOLE WARN PhotoLibrary: Selecting photo {"name":"a\\nFORGED warning.jpg"}\n',
    "uncaught\\x0aFORGED error",
    "CONSOLE ERROR Unhandled rejection: Error: rejected\\x0aFORGED rejection\n",
  ];
  const missing = () => expected.filter((line) => !driver.output().includes(line));
  await eventually(() => missing().length === 0, 10000, "the console lines").catch((error) => {
    throw new Error(`${error.message}; missing: ${JSON.stringify(missing())}`);
  });
  const forged = driver.output().split("\n").filter((line) => line.startsWith("FORGED") || line.includes("\x1b"));
  assert.deepEqual(forged, []);
});

test("the built-in assets are served from app://localhost/ with their types", async () => {
  const served = await app.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    const size = (src) => new Promise((resolve) => {
      const image = new Image();
      image.onload = () => resolve(image.naturalWidth + "x" + image.naturalHeight);
      image.onerror = () => resolve("undecodable");
      image.src = src;
    });
    const paths = ["/index.html", "/logo.png", "/favicon.ico", "/icon-192.png", "/icon-192-maskable.png",
                   "/icon-512.png", "/icon-512-maskable.png", "/apple-touch-icon.png", "/no-such-file.js"];
    Promise.all(paths.map(async (p) => {
      const response = await fetch(p);
      const type = response.headers.get("content-type");
      return [p, response.status, type, type.startsWith("image/") ? await size(p) : ""];
    })).then(done, (e) => done(String(e)));`);
  assert.deepEqual(served, [
    ["/index.html", 200, "text/html", ""],
    ["/logo.png", 200, "image/png", "512x512"],
    ["/favicon.ico", 200, "image/x-icon", "48x48"],
    ["/icon-192.png", 200, "image/png", "192x192"],
    ["/icon-192-maskable.png", 200, "image/png", "192x192"],
    ["/icon-512.png", 200, "image/png", "512x512"],
    ["/icon-512-maskable.png", 200, "image/png", "512x512"],
    ["/apple-touch-icon.png", 200, "image/png", "180x180"],
    ["/no-such-file.js", 404, "text/plain", ""],
  ]);
  // The interface's script is a module: it ran, or the page would show no main page.
  await app.mainPage();
});

test("errors reach the page as the rejection's text", async () => {
  assert.deepEqual(await app.invoke("set_window_corner_radius", {}),
    { error: "Command set_window_corner_radius not found", type: "string" });
  assert.deepEqual(await app.invoke("read_file_as_base64", {}), {
    error: "invalid args `filePath` for command `read_file_as_base64`: command read_file_as_base64 missing required key filePath",
    type: "string",
  });
  const bytes = await app.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    window.__VELMORA__.invoke("read_file_as_base64", new Uint8Array([1, 2])).then(done, done);`);
  assert.equal(bytes, "invalid args `filePath` for command `read_file_as_base64`: command read_file_as_base64 " +
    "expected a value for key filePath but the IPC call used a bytes payload");
  const missing = path.join(ROOT, "missing.jpg");
  assert.deepEqual(await app.invoke("read_file_as_base64", { filePath: missing }),
    { error: `Failed to read file ${missing}: No such file or directory`, type: "string" });
});

// Messages no page of ours sends, posted straight to the native handler: each gets an answer and the
// application goes on.
test("malformed bridge messages are refused and the application goes on", async () => {
  const answers = await app.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    const post = (text) => window.webkit.messageHandlers.velmora.postMessage(text).then(
      (reply) => typeof reply === "string" ? "value " + reply : "error " + reply.error,
      (error) => "rejected " + error.message);
    Promise.all(arguments[0].map(post)).then(done, (e) => done(String(e)));`, [
    '{"cmd":"get_platform_info","bytes":null}',
    '{"cmd":"get_platform_info","bytes":1}',
    '{"cmd":"get_platform_info","bytes":"yes"}',
    '{"cmd":7}',
    "[1,2]",
    "not json",
    '{"cmd":"get_platform_info","args":' + "[".repeat(100000) + "]".repeat(100000) + "}",
    '{"cmd":"get_platform_info","bytes":false}',
  ]);
  assert.deepEqual(answers, [
    ...Array(7).fill("error Malformed call from the page"),
    'value "linux"',
  ]);
  // A name with a NUL character is answered with the whole name, not cut at the NUL.
  assert.deepEqual(await app.invoke("get_platform_info\u0000", {}),
    { error: "Command get_platform_info\u0000 not found", type: "string" });
  assert.deepEqual(await app.invoke("get_platform_info"), { value: "linux" });
});

test("plug-in calls are checked against the page's permissions", async () => {
  assert.deepEqual(await app.invoke("plugin:dialog|message", { message: "hi" }),
    { error: 'dialog.message not allowed on window "main"', type: "string" });
  const photo = path.join(ensureDir(path.join(process.env.XDG_DATA_HOME, "com.velmora.app", "photos")), "p.jpg");
  writeFileSync(photo, Buffer.from([0xff, 0xd8, 0xff]));
  assert.deepEqual(await app.invoke("plugin:fs|read_file", { path: photo }), { value: [255, 216, 255] });
  const outside = path.join(ROOT, "outside.txt");
  writeFileSync(outside, "secret");
  assert.deepEqual(await app.invoke("plugin:fs|read_file", { path: outside }),
    { error: `forbidden path: ${outside}`, type: "string" });
  assert.deepEqual(await app.invoke("plugin:opener|open_url", { url: "file:///etc/passwd" }),
    { error: "Not allowed to open url file:///etc/passwd", type: "string" });
});

test("events reach the page's listeners until they unlisten", async () => {
  // A second listener that stays tells when each event has been handed out.
  const seen = await app.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    const got = [], witnessed = [];
    const handedOut = (n) => new Promise((resolve) => {
      const look = () => (witnessed.some((p) => p.n === n) ? resolve() : setTimeout(look, 20));
      look();
    });
    Promise.all([window.__VELMORA__.listen("e2e-ping", (e) => got.push(e.payload)),
                 window.__VELMORA__.listen("e2e-ping", (e) => witnessed.push(e.payload))]).then(async ([unlisten]) => {
      await window.__VELMORA__.invoke("plugin:event|emit", { event: "e2e-ping", payload: { n: 1 } });
      await handedOut(1);
      unlisten();
      await window.__VELMORA__.invoke("plugin:event|emit", { event: "e2e-ping", payload: { n: 2 } });
      await handedOut(2);
      done([got, witnessed]);
    });`);
  assert.deepEqual(seen, [[{ n: 1 }], [{ n: 1 }, { n: 2 }]]);
});

test("the page shows no context menu and cancels text selection", async () => {
  await app.mainPage();
  const prevented = await app.driver.executeScript(`
    const menu = new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2 });
    document.body.dispatchEvent(menu);
    const select = new Event("selectstart", { bubbles: true, cancelable: true });
    document.querySelector("nav [title=Library] span").dispatchEvent(select);
    return [menu.defaultPrevented, select.defaultPrevented];`);
  assert.deepEqual(prevented, [true, true]);
  // A real right-click and a drag across a label select nothing.
  const heading = await app.driver.findElement(By.css("nav [title=Library] span"));
  await app.driver.actions().contextClick(heading).perform();
  await app.driver.actions().move({ origin: heading, x: -15, y: 0 }).press().move({ origin: heading, x: 15, y: 0 })
    .release().perform();
  assert.equal(await app.driver.executeScript("return String(window.getSelection());"), "");
});

test("a target=_blank link opens in the desktop's browser and the page stays", async () => {
  const url = "https://example.com/a b?x=\"1\"&y=2";
  const before = openedUrls().length;
  await app.driver.executeScript(`
    for (const [id, href, target, top] of arguments[0]) {
      const a = document.createElement("a");
      a.id = id; a.href = href; a.textContent = id; if (target) a.target = target;
      a.style.cssText = "position: fixed; left: 600px; z-index: 1000; top: " + top + "px";
      document.body.appendChild(a);
    }`, [["external", url, "_blank", 300], ["same-origin", "/index.html#here", "_blank", 340]]);
  await app.driver.findElement(By.id("external")).click();
  const opened = await eventually(() => openedUrls().length > before && openedUrls(), 10000, "the handler");
  assert.equal(opened.at(-1), new URL(url).href);
  assert.match(await app.driver.getCurrentUrl(), /^app:\/\/localhost\//);
  // A link to the page's own origin is left to the page (and stays in the app). A listener added
  // now runs after the bridge's on the same click: once it has run, the bridge has decided.
  await app.driver.executeScript(`
    window.__clickHandled = null;
    window.addEventListener("click", (event) => { window.__clickHandled = { prevented: event.defaultPrevented }; },
      { once: true });`);
  await app.driver.findElement(By.id("same-origin")).click();
  const handled = await eventually(() => app.driver.executeScript("return window.__clickHandled;"), 60000,
    "the page to handle the click on the same-origin link");
  assert.deepEqual(handled, { prevented: false }, "the bridge took the same-origin link");
  assert.equal(openedUrls().length, before + 1);
  assert.match(await app.driver.getCurrentUrl(), /^app:\/\/localhost\//);
});

test("open_external_url hands the address to the desktop's browser unchanged", async () => {
  const url = "https://example.com/path?q=a&b=c d";
  assert.deepEqual(await app.invoke("open_external_url", { url }), { value: null });
  await eventually(() => openedUrls().includes(url), 10000, "the handler");
  assert.deepEqual(await app.invoke("open_external_url", { url: "HTTPS://example.com" }),
    { error: "URL must start with http:// or https://", type: "string" });
});

test("the page cannot navigate away from the application", async () => {
  await app.driver.executeScript('window.location.href = "http://127.0.0.1:8/elsewhere";');
  // The window's policy says when it has refused the navigation.
  await eventually(() => driver.output().includes("Refused navigation away from the application to http://127.0.0.1:8/elsewhere"),
    60000, "the window to refuse the navigation");
  assert.match(await app.driver.executeScript("return location.href;"), /^app:\/\/localhost\//);
  assert.deepEqual(await app.invoke("get_current_platform"), { value: "linux" });
});

// A composed page's rows wait on the native side for their print; a page that reloads before it
// prints leaves none behind. The printer named here does not exist, so a page that is still held
// reaches the printing and fails there, and one that went is not found at all.
test("a composed page's rows go with the page that sent them", async () => {
  const sendPage = (token) =>
    app.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      fetch("/native/print-page/rows?page=" + arguments[0] + "&width=1000&height=1000&from=0",
        { method: "POST", body: new Uint8Array(1000 * 1000 * 3).fill(200) }).then((answer) => done(answer.status), (error) => done(String(error)));`, token);
  const print = (token) =>
    app.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      const settings = { printer_name: "No such printer", paper_width_mm: 84.67, paper_height_mm: 84.67, border_mm: 0, color_mode: "color",
        orientation: "Portrait", fit_mode: "fill", brightness: 0, contrast: 0, saturation: 0 };
      fetch("/native/print-page/print?page=" + arguments[0], { method: "POST", body: JSON.stringify(settings) })
        .then(async (answer) => done({ status: answer.status, ...(await answer.json()) }), (error) => done(String(error)));`, token);
  await app.mainPage();
  for (const [token, reload, answer] of [
    ["kept", false, { status: 500, error: /^Printing failed: / }],
    ["reloaded", true, { status: 404, error: /^No whole page awaits printing$/ }],
  ]) {
    assert.equal(await sendPage(token), 200, token);
    if (reload) {
      await app.driver.navigate().refresh();
      await app.ready();
    }
    const { status, error } = await print(token);
    assert.equal(status, answer.status, `${token}: ${error}`);
    assert.match(error, answer.error, token);
  }
});
