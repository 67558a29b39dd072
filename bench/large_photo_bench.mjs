// Large photos imported one after another in the real program, as the page imports them: for each,
// the answer, the time, and the memory of the program with its web processes (PSS) at rest before
// it, at its peak (sampled every 100 ms) and 3 s after; with TOGETHER=1, all of them imported at
// once, as the page imports up to four. Run it through bench/large_photo_bench.sh.
import { setTimeout as sleep } from "node:timers/promises";

import { Driver, applicationPid } from "../tests/e2e/lib/app.mjs";
import { descendants, pssMiB } from "./lib/processes.mjs";

const files = process.argv.slice(2);
const programPssMiB = (pid) => descendants(pid).reduce((sum, each) => sum + pssMiB(each), 0);
// The program's own process and its web processes, each in MiB.
const byProcess = (pid) => descendants(pid).map((each) => `${each === pid ? "program" : each} ${pssMiB(each).toFixed(0)}`).join(", ");

const driver = await Driver.start();
const app = await driver.session();
try {
  await app.mainPage();
  const pid = applicationPid(driver.proc.pid);
  console.log("| file | answer | time | at rest | peak | after 3 s | after, by process (MiB) |\n|---|---|---|---|---|---|---|");
  const answerOf = ({ value, error }) => (error ? String(error).slice(0, 70) : `stored ${value.width}x${value.height}`);
  const groups = process.env.TOGETHER === "1" ? [files] : files.map((file) => [file]);
  for (const group of groups) {
    const rest = programPssMiB(pid);
    let peak = rest;
    const sampling = setInterval(() => (peak = Math.max(peak, programPssMiB(pid))), 100);
    const started = Date.now();
    const answers = await Promise.all(group.map((file) => app.invoke("import_photo_from_path", { filePath: file })));
    const ms = Date.now() - started;
    clearInterval(sampling);
    peak = Math.max(peak, programPssMiB(pid));
    await sleep(3000);
    const after = programPssMiB(pid);
    const names = group.map((file) => file.split("/").pop()).join(" + ");
    console.log(`| ${names} | ${answers.map(answerOf).join("; ")} | ${ms} ms | ${rest.toFixed(0)} MiB | +${(peak - rest).toFixed(0)} MiB | +${(after - rest).toFixed(0)} MiB | ${byProcess(pid)} |`);
  }
} finally {
  await app.quit();
  driver.stop();
}
