// A print from the real window to a private CUPS scheduler: the photo, a frame with a mat, the queue
// and Letter paper chosen in the panels, Print pressed; the job's PDF holds the page with the photo
// centred and red marks at the frame's corners. A queue that refuses the job says why and nothing is
// recorded.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, rmSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, test } from "node:test";

import { Driver, ROOT, eventually, ownHome } from "./lib/app.mjs";
import { pageImage, showTab, toasts } from "./lib/page.mjs";

const FIXTURE = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../printing/cupsd_fixture.sh");
// A Unix socket's path is short: the scheduler lives in a folder of its own under /tmp.
const cups = mkdtempSync("/tmp/velmora-e2e-cups.");
const CUPS_SERVER = path.join(cups, "cups.sock");
const lp = (tool, ...args) => execFileSync(tool, args, { env: { ...process.env, CUPS_SERVER }, encoding: "utf8" });

let driver, app;
before(async () => {
  execFileSync(FIXTURE, ["start", cups], { stdio: "ignore" });
  // The refusing queue takes jobs while the page lists the printers; it refuses them from just
  // before the print on.
  lp("cupsaccept", "RejectingSink");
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
  await eventually(() => app.driver.executeScript("return !!document.querySelector('[data-photo-name=\"portrait.jpg\"]');"), 10000, "the card");
  await app.click('[data-photo-name="portrait.jpg"]');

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
  await eventually(async () => (await toasts(app)).some((text) => text.includes("Print job sent successfully!")), 60000, "Print Success");
  const [job] = await eventually(() => jobs("PhotoSink").length === 1 && jobs("PhotoSink"), 30000, "the job's document");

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

test("a queue that refuses the job fails the print with its reason and records nothing", async () => {
  await choosePrinter("RejectingSink");
  lp("cupsreject", "-r", "closed for the test", "RejectingSink");
  await toasts(app);
  await app.click("[data-print-button]");
  const failure = await eventually(async () => (await toasts(app)).find((text) => text.includes("Print failed: ")), 60000, "Print Failed");
  // The message is the print command's own error text.
  const reason = /^Print Failed\s+Print failed: (.+)$/s.exec(failure)?.[1];
  assert.ok(reason, failure);
  assert.ok(driver.output().includes(`Failed to invoke print_photo_cross_platform: ${reason}`), reason);
  assert.equal(jobs("RejectingSink").length, 0);
  assert.equal((await app.invoke("get_all_photos", {})).value.photos[0].print_count, 1);
});
