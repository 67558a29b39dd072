// Late replies benchmark: calls answered after the web view let its shared script context go. The
// program's worker threads are held still (bench/hold_workers.py) while a call waits, the page stays
// quiet past the web view's 10 s of disuse (checked every 10 s), then the workers go on and the call
// is answered, its reply made after its context was let go; then quiet again until the next context
// goes. ROUNDS times (4). Prints each round's answer and whether the program lived; with JSC_logGC=1
// also the script machines started and shut down. Run it through bench/late_reply_bench.sh (as root,
// or where ptrace may stop the program's threads).
import { spawn } from "node:child_process";
import { once } from "node:events";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { fileURLToPath } from "node:url";

import { Driver, ROOT, applicationPid } from "../tests/e2e/lib/app.mjs";

const ROUNDS = Number(process.env.ROUNDS ?? 4);
// Longer than the web view's 10 s of disuse and its 10 s between checks.
const QUIET_MS = 25_000;
const HOLD = fileURLToPath(new URL("hold_workers.py", import.meta.url));
const alive = (pid) => { try { process.kill(pid, 0); return true; } catch { return false; } };
const driver = await Driver.start({});
let survived = 0;
try {
  const app = await driver.session();
  const pid = applicationPid(driver.proc.pid);
  await app.mainPage();
  await sleep(QUIET_MS);
  for (let round = 1; round <= ROUNDS; ++round) {
    const file = path.join(ROOT, `late-${round}.txt`);
    writeFileSync(file, `late answer ${round} ${Date.now()} `.repeat(1 + round));
    const freezer = spawn("python3", [HOLD, String(pid)], { stdio: ["pipe", "pipe", "inherit"] });
    const [frozen] = await once(freezer.stdout, "data");
    await app.driver.executeScript(`window.__late = ((asked) => window.__VELMORA__.invoke("read_file_as_base64", { filePath: arguments[0] })
      .then((text) => "answered " + text.length, (error) => "refused " + error).then((how) => how + " after " + ((performance.now() - asked) / 1000).toFixed(1) + " s"))(performance.now());`, file);
    await sleep(QUIET_MS);
    freezer.stdin.write("thaw\n");
    await once(freezer, "exit");
    const answer = await app.driver.executeAsyncScript("const done = arguments[arguments.length - 1]; window.__late.then(done);");
    await sleep(QUIET_MS);
    const living = alive(pid) && (await app.driver.executeScript("return 1;").catch(() => 0)) === 1;
    console.log(`round ${round}: ${String(frozen).trim().split(" ")[1]} workers held; ${answer}; the program ${living ? "lives" : "ended"}`);
    if (!living) break;
    ++survived;
  }
  await app.quit();
} catch (error) {
  console.log(`the run ended: ${error.message.split("\n")[0]}`);
} finally {
  driver.stop();
}
console.log(`rounds survived: ${survived} of ${ROUNDS}`);
const output = driver.output().split("\n");
const fatal = output.filter((line) => /Fatal|Segmentation|Aborted/.test(line));
if (fatal.length) console.log(`the program said: ${fatal.slice(0, 3).join(" | ")}`);
const machines = (what) => output.filter((line) => line.includes(`>: ${what}`)).length;
if (process.env.JSC_logGC) console.log(`script machines started: ${machines("starting")}, shut down: ${machines("shutdown")}`);
