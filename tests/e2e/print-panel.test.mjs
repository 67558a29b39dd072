// A print from the real window to a private CUPS scheduler: the photo, a frame with a mat, the queue
// and Letter paper chosen in the panels, Print pressed; the job's PDF holds the page with the photo
// centred and red marks at the frame's corners, and a landscape photo on Landscape Letter reaches
// the sheet whole. A queue that refuses jobs fails the print before the
// page is composed, a queue whose printer fails the job fails it with the scheduler's reason, and
// neither is recorded; a job held on a paused queue is not recorded (it may never print) and the
// operator is told that it waits.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, rmSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, test } from "node:test";

import { Driver, ROOT, eventually, ownHome, PROGRAM_MS } from "./lib/app.mjs";
import { clickButton } from "./lib/editor.mjs";
import { chooseCard, forgetToasts, pageImage, showTab, toasts } from "./lib/page.mjs";

const FIXTURE = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../printing/cupsd_fixture.sh");
// A Unix socket's path is short: the scheduler lives in a folder of its own under /tmp.
const cups = mkdtempSync("/tmp/velmora-e2e-cups.");
const CUPS_SERVER = path.join(cups, "cups.sock");
const lp = (tool, ...args) => execFileSync(tool, args, { env: { ...process.env, CUPS_SERVER }, encoding: "utf8" });

let driver, app;
before(async () => {
  execFileSync(FIXTURE, ["start", cups], { stdio: "ignore" });
  // The refusing and paused queues are ready while the page lists the printers, so that they can be
  // chosen; each is put in its state just before its print. The stopping queue is ready until its
  // printer fails the first job.
  lp("cupsaccept", "RejectingSink");
  lp("cupsenable", "PausedSink");
  driver = await Driver.start({ CUPS_SERVER, ...ownHome("print-panel") });
  app = await driver.session();
});
after(async () => {
  await app?.quit();
  driver?.stop();
  execFileSync(FIXTURE, ["stop", cups], { stdio: "ignore" });
  rmSync(cups, { recursive: true, force: true });
});

const jobs = (queue) => readdirSync(path.join(cups, "out", queue)).filter((name) => name.endsWith(".pdf"));

// The colour of one pixel of a PNG, as [r, g, b].
function pixel(png, x, y) {
  const text = execFileSync("convert", [png, "-crop", `1x1+${Math.round(x)}+${Math.round(y)}`, "-depth", "8", "txt:-"], { encoding: "utf8" });
  return /\((\d+),(\d+),(\d+)/.exec(text).slice(1, 4).map(Number);
}
const isRed = ([r, g, b]) => r > 200 && g < 70 && b < 70;
const isWhite = (rgb) => rgb.every((value) => value > 235);
const isPhotoBlue = ([r, g, b]) => b > 150 && r < 110 && g < 140;

async function choosePrinter(name) {
  await app.click("[data-panel=Print] button[aria-label=Printer]");
  await app.driver.executeScript(`[...document.querySelectorAll("[role=option]")].find((o) => o.textContent === arguments[0])
    .dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0 }));`, name);
}

test("a photo framed with a mat prints centred on Letter with the frame's corner marks", async () => {
  await app.mainPage();
  const photo = await pageImage(app, 600, 1000, "#36c");
  const stored = (await app.invoke("upload_photo", { request: { original_name: "portrait.jpg", data: photo, format: "jpeg" } })).value;
  await app.driver.navigate().refresh();
  await app.ready();
  await app.mainPage();
  await chooseCard(app, '[data-photo-name="portrait.jpg"]');

  // A 5 x 7 inch frame with a 1 inch mat: the photo is 3 x 5 inches.
  await showTab(app, "Preview");
  await eventually(() => app.driver.executeScript("return !!document.querySelector('[data-frame-tile]');"), 10000, "the frame grid");
  await app.click('[data-frame-tile="5×7\\""]');
  await app.click('[data-mat-tile="White"]');
  await app.click('[data-mat-width="1"]');

  await showTab(app, "Print");
  // The system's default printer is chosen at start; Letter is the starting paper.
  assert.equal(await app.driver.executeScript("return document.querySelector('[data-panel=Print] button[aria-label=Printer]').textContent;"), "PhotoSink");
  assert.match(await app.driver.executeScript("return document.querySelector('[data-panel=Print] button[aria-label=\"Paper Size\"]').textContent;"), /Letter/);
  await eventually(async () => {
    const settings = JSON.parse(await app.driver.executeScript("return localStorage.getItem('kavrel_settings');"));
    return settings.printer_dpi_x === 600 && Math.abs(settings.photo_width_mm - 76.2) < 1e-6 && Math.abs(settings.photo_height_mm - 127) < 1e-6;
  }, 10000, "the printer's resolution and the photo size in the settings");
  await toasts(app);
  await app.click("[data-print-button]");
  // While the page is composed nothing turns: an endless animation has the web view draw every
  // frame in software, which takes seconds from the print.
  const whilePrinting = await app.driver.executeScript(`return {
    printing: document.querySelector("[data-print-button]").textContent.includes("Printing..."),
    endless: document.getAnimations().filter((a) => a.playState === "running" && a.effect?.getComputedTiming().iterations === Infinity)
      .map((a) => a.animationName + " on " + (a.effect.target?.outerHTML ?? "").slice(0, 120)) };`);
  if (whilePrinting.printing) assert.deepEqual(whilePrinting.endless, [], "no endless animation while printing");
  await eventually(async () => (await toasts(app)).some((text) => text.includes("Print job sent successfully!")), PROGRAM_MS, "Print Success");
  const [job] = await eventually(() => jobs("PhotoSink").length === 1 && jobs("PhotoSink"), PROGRAM_MS, "the job's document");

  const pdf = path.join(cups, "out", "PhotoSink", job);
  assert.match(execFileSync("pdfinfo", [pdf], { encoding: "utf8" }), /Page size:\s+612 x 792 pts/);
  const prefix = path.join(ROOT, "page");
  execFileSync("pdfimages", ["-png", pdf, prefix]);
  const png = `${prefix}-000.png`;
  const [width, height] = execFileSync("identify", ["-format", "%w %h", png], { encoding: "utf8" }).split(" ").map(Number);
  // Letter at the queue's 600 dpi.
  assert.deepEqual([width, height], [5100, 6600]);
  const centre = [width / 2, height / 2];
  assert.ok(isPhotoBlue(pixel(png, ...centre)), "the photo at the page's centre");
  // The photo is 1800 x 3000 pixels: white beyond its edges, inside the frame's window.
  assert.ok(isPhotoBlue(pixel(png, centre[0] - 880, centre[1] + 1480)));
  assert.ok(isWhite(pixel(png, centre[0] - 920, centre[1])), "white left of the photo");
  assert.ok(isWhite(pixel(png, centre[0], centre[1] + 1520)), "white below the photo");
  // The photo's own top-left white square shows it upright.
  assert.ok(isWhite(pixel(png, centre[0] - 800, centre[1] - 1400)));
  // The frame (3000 x 4200 pixels) has an L of red bars outside each corner.
  const frame = { x: (width - 3000) / 2, y: (height - 4200) / 2, w: 3000, h: 4200 };
  for (const [x, y] of [
    [frame.x - 2, frame.y + 8],
    [frame.x + 8, frame.y - 2],
    [frame.x + frame.w + 2, frame.y + 8],
    [frame.x + 8, frame.y + frame.h + 2],
    [frame.x + frame.w - 8, frame.y + frame.h + 2],
  ]) {
    assert.ok(isRed(pixel(png, x, y)), `a red mark at ${x}, ${y}`);
  }
  assert.ok(isWhite(pixel(png, frame.x + 40, frame.y + 40)), "no mark inside the frame");
  await eventually(async () => (await app.invoke("get_all_photos", {})).value.photos[0].print_count === 1, 5000, "the print recorded");
  assert.equal(stored.print_count, 0);
});

const printCount = async () => (await app.invoke("get_all_photos", {})).value.photos[0].print_count;

// The text after "Print failed: " of the failure toast that names `subject`, once it shows (an earlier
// print's toast may still be on screen).
async function failure(subject) {
  const toast = await eventually(
    async () => (await toasts(app)).find((text) => text.includes("Print failed: ") && text.includes(subject)),
    60000,
    "Print Failed",
  );
  const reason = /^Print Failed\s+Print failed: (.+)$/s.exec(toast)?.[1];
  assert.ok(reason, toast);
  return reason;
}

test("a queue that refuses jobs fails the print with its reason before the page is composed, and records nothing", async () => {
  await choosePrinter("RejectingSink");
  lp("cupsreject", "-r", "closed for the test", "RejectingSink");
  await forgetToasts(app);
  await app.click("[data-print-button]");
  assert.equal(await failure("RejectingSink"), "RejectingSink is not accepting jobs: closed for the test");
  // The print command never ran: nothing was composed or sent.
  assert.ok(!driver.output().includes("Printing to printer: RejectingSink"));
  assert.equal(jobs("RejectingSink").length, 0);
  assert.equal(await printCount(), 1);
});

test("a job that stops its printer fails the print with the scheduler's reason, records nothing, and the list shows it", async () => {
  await choosePrinter("StoppingSink");
  await forgetToasts(app);
  await app.click("[data-print-button]");
  const reason = await failure("stopped");
  assert.equal(reason, "Printing failed: The printer stopped on the job: the printer failed (simulated)");
  assert.ok(driver.output().includes(`Print failed: Error: ${reason}`), reason);
  assert.equal(await printCount(), 1);
  // Nothing of the job is left to print once the printer is started again.
  assert.equal(lp("lpstat", "-o", "StoppingSink").trim(), "");
  // The list was read again: the printer can no longer be chosen, and says why.
  await app.click("[data-panel=Print] button[aria-label=Printer]");
  const option = () =>
    app.driver.executeScript(`const o = [...document.querySelectorAll("[role=option]")].find((o) => o.textContent === "StoppingSink");
      return o && [o.getAttribute("aria-disabled"), o.getAttribute("title")];`);
  assert.deepEqual(await eventually(option, 10000, "the failing printer's option"), ["true", "Error: the printer failed (simulated)"]);
  await app.driver.executeScript(`document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));`);
});

test("a job held on a paused queue is not recorded and the operator is told that the printer is paused", async () => {
  await choosePrinter("PausedSink");
  lp("cupsdisable", "-r", "paused for the test", "PausedSink");
  const lastPrint = async () => (await app.invoke("get_all_photos", {})).value.photos[0].last_print_time;
  const printedBefore = await lastPrint();
  await forgetToasts(app);
  await app.click("[data-print-button]");
  const toast = await eventually(async () => (await toasts(app)).find((text) => text.startsWith("Printer Paused")), PROGRAM_MS, "Printer Paused");
  assert.match(toast, /Print job sent, but PausedSink is paused \(paused for the test\): the job waits until the printer is resumed\./);
  assert.ok(!(await toasts(app)).some((text) => text.includes("Print job sent successfully!")));
  assert.equal(lp("lpstat", "-o", "PausedSink").trim().split("\n").length, 1, "the job waits in the queue");
  // The toast comes once the print flow has ended: a record would have been made before it.
  assert.equal(await printCount(), 1, "the held job is not counted as a print");
  assert.equal(await lastPrint(), printedBefore, "the last print is still the first one");
});

// The case: a landscape photo in an 8 x 10 inch frame with the 3/8 inch Cream mat is 9.25 x
// 7.25 inches, which fits Letter only in Landscape; printed so, the sheet holds all of it, centred.
test("a landscape photo printed on Landscape Letter reaches the sheet whole and centred", async () => {
  const photo = await pageImage(app, 1500, 1000, "#36c");
  await app.invoke("upload_photo", { request: { original_name: "landscape.jpg", data: photo, format: "jpeg" } });
  await app.driver.navigate().refresh();
  await app.ready();
  await app.mainPage();
  await chooseCard(app, '[data-photo-name="landscape.jpg"]');
  await showTab(app, "Preview");
  await eventually(() => app.driver.executeScript("return !!document.querySelector('[data-frame-tile]');"), 10000, "the frame grid");
  await app.click('[data-frame-tile="8×10\\""]');
  await app.click('[data-mat-tile="Cream"]');
  await app.click('[data-mat-width="0.375"]');
  await showTab(app, "Print");
  await choosePrinter("PhotoSink");
  await clickButton(app, "[data-panel=Print]", "Landscape");
  await eventually(async () => {
    const settings = JSON.parse(await app.driver.executeScript("return localStorage.getItem('kavrel_settings');"));
    return (
      settings.orientation === "Landscape" && settings.paper_width_mm > settings.paper_height_mm &&
      Math.abs(settings.photo_width_mm - 234.95) < 0.01 && Math.abs(settings.photo_height_mm - 184.15) < 0.01
    );
  }, 10000, "Landscape Letter and the turned frame's photo size in the settings");
  const before = jobs("PhotoSink");
  await forgetToasts(app);
  await app.click("[data-print-button]");
  await eventually(async () => (await toasts(app)).some((text) => text.includes("Print job sent successfully!")), PROGRAM_MS, "Print Success");
  const added = () => jobs("PhotoSink").filter((name) => !before.includes(name));
  const [job] = await eventually(() => added().length === 1 && added(), PROGRAM_MS, "the job's document");
  const pdf = path.join(cups, "out", "PhotoSink", job);
  // A landscape page, which the scheduler feeds turned a quarter onto the portrait sheet.
  const info = execFileSync("pdfinfo", [pdf], { encoding: "utf8" });
  assert.match(info, /Page size:\s+792 x 612 pts/);
  assert.match(info, /Page rot:\s+270/);
  const sheet = path.join(ROOT, "landscape-sheet");
  execFileSync("pdftocairo", ["-png", "-r", "100", "-singlefile", pdf, sheet]);
  const png = `${sheet}.png`;
  // At 100 dpi the sheet is 850 x 1100; the photo, turned with the page, is 725 wide and 925 high,
  // 62.5 and 87.5 pixels from the sheet's edges on each side.
  const [width, height] = execFileSync("identify", ["-format", "%w %h", png], { encoding: "utf8" }).split(" ").map(Number);
  assert.deepEqual([width, height], [850, 1100]);
  const edges = { left: 62.5, right: 787.5, top: 87.5, bottom: 1012.5 };
  const middle = { x: width / 2, y: height / 2 };
  for (const [inside, outside] of [
    [[edges.left + 4, middle.y], [edges.left - 4, middle.y]],
    [[edges.right - 4, middle.y], [edges.right + 4, middle.y]],
    [[middle.x, edges.top + 4], [middle.x, edges.top - 4]],
    [[middle.x, edges.bottom - 4], [middle.x, edges.bottom + 4]],
  ]) {
    assert.ok(isPhotoBlue(pixel(png, ...inside)), `the photo at ${inside}`);
    assert.ok(isWhite(pixel(png, ...outside)), `white beyond the photo at ${outside}`);
  }
});
