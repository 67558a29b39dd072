// A working day in the real window, in one run: bursts of phone uploads, each followed by a spell of
// photo lists, prints of an enhanced 24 MP photo, and imports of large photos and of small files
// that decode to huge images. After each step it prints the time it took, the memory at rest of the
// program and of its web processes, the peak meanwhile, and whether the program is still alive; a
// program that went down is started again and the day goes on, so one run counts every crash.
// Run it through bench/working_day_bench.sh. BURSTS (3) bursts of PHOTOS (300) uploads, 8 at a time,
// each followed by LIST_SECONDS (60) of photo lists; PRINTS (3) prints; LARGE=0 skips the imports.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { fileURLToPath } from "node:url";

import { Driver, applicationPid, eventually } from "../tests/e2e/lib/app.mjs";
import { clickButton, selectNewPhoto, shownEdits, withWhiteMat } from "../tests/e2e/lib/editor.mjs";
import { makeTestPhoto } from "../tests/e2e/lib/imaging.mjs";
import { distinctPhotos, postBurst, readQrCode } from "../tests/e2e/lib/phone.mjs";
import { descendants, pssMiB } from "./lib/processes.mjs";

const BURSTS = Number(process.env.BURSTS ?? 3);
const PHOTOS = Number(process.env.PHOTOS ?? 300);
const LIST_SECONDS = Number(process.env.LIST_SECONDS ?? 60);
const PRINTS = Number(process.env.PRINTS ?? 3);
const LARGE = process.env.LARGE !== "0";
const fixture = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../tests/printing/cupsd_fixture.sh");

const vips = (...args) => execFileSync("vips", args, { stdio: ["ignore", "ignore", "inherit"] });
const comm = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return "";
  }
};
const alive = (pid) => pid !== null && comm(pid) !== "";

// The memory of the program: its own process and its web processes, MiB of PSS.
function memory(pid) {
  if (!alive(pid)) return { native: 0, web: 0 };
  const [own, ...rest] = descendants(pid);
  return { native: pssMiB(own), web: rest.reduce((sum, each) => sum + pssMiB(each), 0) };
}
const total = (m) => m.native + m.web;

// The program once it has settled: two readings a second apart within 3 MiB of each other.
async function resting(pid) {
  let last = memory(pid);
  for (let i = 0; i < 30 && alive(pid); ++i) {
    await sleep(1000);
    const now = memory(pid);
    if (Math.abs(total(now) - total(last)) < 3) return now;
    last = now;
  }
  return last;
}

// Small files whose images are huge, and a photo of the largest cameras.
function largeFiles(dir) {
  const at = (name) => path.join(dir, name);
  vips("black", `${at("lossless.webp")}[lossless]`, "16383", "16383", "--bands", "3");
  vips("black", `${at("deflate.tif")}[compression=deflate]`, "16384", "16384", "--bands", "3");
  vips("black", at("large.png"), "16384", "16384", "--bands", "3");
  vips("black", at("large.gif"), "16000", "16000");
  makeTestPhoto(dir, "camera-200mp.jpg", 16320, 12240);
  return ["lossless.webp", "deflate.tif", "large.png", "large.gif", "camera-200mp.jpg"].map(at);
}

class Day {
  constructor(driver, work, jobs) {
    this.driver = driver;
    this.work = work;
    this.jobs = jobs;
    this.crashes = [];
    this.rows = [];
  }

  async open() {
    this.app = await this.driver.session();
    await withWhiteMat(this.app);
    this.pid = applicationPid(this.driver.proc.pid);
    await this.app.click("[title='Upload from phone']");
    const qr = await eventually(
      () => this.app.driver.executeScript("return document.querySelector('img[alt=\"QR Code\"]')?.getAttribute('src');"), 60000, "the QR code");
    this.address = readQrCode(qr).replace(/\/\/[^/:]+:/, "//127.0.0.1:");
    this.rest = await resting(this.pid);
  }

  // Runs one step with the memory sampled meanwhile; a program gone during it is counted and
  // started again.
  async step(name, body) {
    const before = this.rest;
    let peak = total(memory(this.pid));
    const sampler = setInterval(() => (peak = Math.max(peak, total(memory(this.pid)))), 250);
    const started = Date.now();
    let outcome = "";
    try {
      outcome = (await body()) ?? "";
    } catch (error) {
      outcome = `failed: ${String(error.message ?? error).split("\n")[0].slice(0, 160)}`;
    } finally {
      clearInterval(sampler);
    }
    const seconds = (Date.now() - started) / 1000;
    const crashed = !alive(this.pid);
    this.rest = crashed ? { native: 0, web: 0 } : await resting(this.pid);
    if (crashed) this.crashes.push(name);
    this.rows.push({ name, seconds, before, peak, rest: this.rest, crashed, outcome });
    const line = this.rows.at(-1);
    console.log(`${name}: ${seconds.toFixed(1)} s, peak ${peak.toFixed(0)} MiB, at rest ${line.rest.native.toFixed(0)} + ` +
      `${line.rest.web.toFixed(0)} MiB${crashed ? ", THE PROGRAM WENT DOWN" : ""}${outcome ? `; ${outcome}` : ""}`);
    if (crashed) {
      await this.app.quit();
      await this.open();
    }
  }

  async photoCount() {
    const { value, error } = await this.app.invoke("get_all_photos", {});
    if (error) throw new Error(String(error));
    return value.total_count;
  }

  async burst(number, photos) {
    const first = await this.photoCount();
    const statuses = await postBurst(this.address, photos, 8);
    const answered = statuses.filter((status) => status === 200).length;
    await eventually(async () => {
      const placeholders = await this.app.driver.executeScript("return document.querySelectorAll('[data-thumbnail=\"placeholder\"]').length;");
      return placeholders === 0 && (await this.photoCount()) >= first + answered;
    }, 20 * 60_000, `burst ${number} in the library`);
    return `${answered} answered 200, ${(await this.photoCount()) - first} in the library`;
  }

  async lists() {
    const until = Date.now() + LIST_SECONDS * 1000;
    let count = 0;
    while (Date.now() < until && alive(this.pid)) {
      await this.photoCount();
      ++count;
      await sleep(200);
    }
    return `${count} photo lists`;
  }

  async print() {
    const before = new Set(readdirSync(this.jobs));
    await this.app.click("[data-print-button]");
    await eventually(() => readdirSync(this.jobs).some((name) => name.endsWith(".pdf") && !before.has(name)), 900000, "the job's file");
    await eventually(async () => this.app.driver.executeScript("return !!document.querySelector('[data-print-button]:not([disabled])');"), 60000, "the print's end");
  }

  async enhancedOnPrintTab(photo) {
    await selectNewPhoto(this.app, this.work, photo);
    await clickButton(this.app, "[data-canvas-toolbar]", "Auto Enhance");
    await eventually(async () => /\|enhanced\{.+\}\|/.test((await shownEdits(this.app)) ?? ""), 120000, "the enhanced photo");
    await this.app.click("nav [title=Print]");
    await eventually(async () => this.app.driver.executeScript("return !document.querySelector('[data-canvas-cover=loading]') && !!document.querySelector('[data-print-button]:not([disabled])');"), 60000, "the paper");
  }

  async import(file) {
    const { value, error } = await this.app.invoke("import_photo_from_path", { filePath: file });
    return error ? `refused: ${String(error).slice(0, 160)}` : `stored ${value.width} x ${value.height}`;
  }
}

async function main() {
  const work = mkdtempSync(path.join(os.tmpdir(), "velmora-day-"));
  const cups = mkdtempSync(path.join(os.tmpdir(), "velmora-day-cups-"));
  execFileSync(fixture, ["start", cups], { stdio: ["ignore", "ignore", "inherit"] });
  const driver = await Driver.start({ CUPS_SERVER: path.join(cups, "cups.sock") });
  const day = new Day(driver, work, path.join(cups, "out", "PhotoSink"));
  try {
    await day.open();
    const first = day.rest;
    console.log(`at rest at the start: ${first.native.toFixed(0)} + ${first.web.toFixed(0)} MiB (the program + its web processes, PSS)`);
    const photos = await distinctPhotos(day.app, PHOTOS * BURSTS);
    for (let i = 0; i < BURSTS; ++i) {
      await day.step(`burst ${i + 1} of ${PHOTOS}`, () => day.burst(i + 1, photos.slice(i * PHOTOS, (i + 1) * PHOTOS)));
      await day.step(`photo lists after burst ${i + 1}`, () => day.lists());
    }
    if (PRINTS > 0) {
      const photo = makeTestPhoto(work);
      await day.step("24 MP photo enhanced, on the Print tab", () => day.enhancedOnPrintTab(photo));
      for (let i = 0; i < PRINTS; ++i) await day.step(`print ${i + 1}, Letter at 600 dpi`, () => day.print());
    }
    if (LARGE) {
      for (const file of largeFiles(work)) await day.step(`import ${path.basename(file)}`, () => day.import(file));
      await day.step("photo lists after the imports", () => day.lists());
    }
    const last = day.rest;
    console.log("");
    console.log(`crashes: ${day.crashes.length}${day.crashes.length ? ` (during: ${day.crashes.join("; ")})` : ""}`);
    console.log(`highest peak: ${Math.max(...day.rows.map((row) => row.peak)).toFixed(0)} MiB; at rest at the end: ` +
      `${last.native.toFixed(0)} + ${last.web.toFixed(0)} MiB, against ${first.native.toFixed(0)} + ${first.web.toFixed(0)} MiB at the start`);
  } finally {
    await day.app?.quit();
    driver.stop();
    execFileSync(fixture, ["stop", cups], { stdio: "inherit" });
    rmSync(work, { recursive: true, force: true });
    rmSync(cups, { recursive: true, force: true });
  }
}

await main();
