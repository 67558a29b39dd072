// Closing the window ends the real program at once while phones are still connected to its
// upload server: one in the middle of an upload, one idle, one that never reads its answers.
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync, realpathSync, statSync } from "node:fs";
import net from "node:net";
import path from "node:path";
import { test } from "node:test";

import { APP, Driver, ROOT, eventually, freePort, PROGRAM_MS } from "./lib/app.mjs";
import { scannedKey } from "./lib/phone.mjs";

// The application process that WebKitWebDriver started for its session.
function appProcessOf(driverPid) {
  const children = readdirSync(`/proc/${driverPid}/task`).flatMap((task) =>
    readFileSync(`/proc/${driverPid}/task/${task}/children`, "utf8").split(" ").filter(Boolean));
  const app = realpathSync(APP);
  return Number(children.find((pid) => {
    try {
      return realpathSync(`/proc/${pid}/exe`) === app;
    } catch {
      return false;
    }
  }));
}

// Gone, or only waiting for its parent to collect its exit status.
function ended(pid) {
  try {
    return readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].startsWith("Z");
  } catch {
    return true;
  }
}

function connect(port) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, "127.0.0.1", () => resolve(socket));
    socket.once("error", reject);
  });
}

test("close_window ends the program at once while an upload trickles in", async (t) => {
  const driver = await Driver.start();
  const clients = [];
  let trickle, session;
  try {
    session = await driver.session();
    const pid = appProcessOf(driver.proc.pid);
    assert.ok(pid > 0, "the application's process");
    const port = await freePort();
    assert.deepEqual(await session.invoke("start_http_server", { port }), { value: `http://localhost:${port}` });
    await eventually(async () => (await fetch(`http://127.0.0.1:${port}/`)).ok, PROGRAM_MS, "the upload server");

    const uploads = path.join(ROOT, "data", "com.velmora.app", "upload");
    // Every file of the upload folder, those still arriving included.
    const saved = () => (existsSync(uploads) ? readdirSync(uploads, { recursive: true })
      .filter((name) => statSync(path.join(uploads, name)).isFile()).sort() : []);
    const before = saved();
    const uploading = await connect(port);
    const idle = await connect(port);
    const notReading = await connect(port);
    clients.push(uploading, idle, notReading);
    for (const socket of clients) socket.on("error", () => {});
    const host = `Host: 127.0.0.1:${port}\r\n`;
    uploading.write(`POST /upload?key=${await scannedKey(session)} HTTP/1.1\r\n${host}Content-Type: multipart/form-data; boundary=b\r\n` +
      "Content-Length: 10000000\r\n\r\n--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"slow.jpg\"\r\n\r\n" +
      "x".repeat(100000));
    trickle = setInterval(() => uploading.write("x"), 100);
    notReading.pause();
    notReading.write(`GET / HTTP/1.1\r\n${host}\r\n`.repeat(200));
    await eventually(() => saved().length === before.length + 1, PROGRAM_MS, "the upload's file");

    const closing = Date.now();
    session.invoke("close_window").catch(() => {});
    await eventually(() => ended(pid), PROGRAM_MS, "the program to end");
    const took = Date.now() - closing;
    t.diagnostic(`ended ${took} ms after close_window`);
    // About 100 ms on a quiet machine and 5.4 s on a loaded one; the bound only tells a hang (40 s
    // and more) from a busy machine.
    assert.ok(took < 25000, `the program ended ${took} ms after close_window`);
    assert.deepEqual(saved(), before, "the upload cut short left no file");
  } finally {
    clearInterval(trickle);
    for (const socket of clients) socket.destroy();
    // A program left running when the test failed early would hold the file open to its limit.
    await session?.quit();
    driver.stop();
  }
});
