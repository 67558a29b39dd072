// The native file dialogs that commands open, answered on the real X server like an operator.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { sessionForFile, ROOT, answerFileDialog } from "./lib/app.mjs";

let app;
sessionForFile((started) => (app = started));

test("select_icc_file answers the chosen profile, or null when cancelled", async () => {
  const profile = path.join(ROOT, "printer.icc");
  writeFileSync(profile, "not really a profile");
  const chosen = app.invoke("select_icc_file", {});
  await answerFileDialog(profile);
  assert.deepEqual(await chosen, { value: profile });

  const cancelled = app.invoke("select_icc_file", {});
  await answerFileDialog(null);
  assert.deepEqual(await cancelled, { value: null });
  // The window goes on answering while no dialog is open.
  assert.deepEqual(await app.invoke("get_platform_info"), { value: "linux" });
});
