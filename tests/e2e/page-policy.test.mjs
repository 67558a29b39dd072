// The built-in page's content security policy in the real web view: every built-in answer carries
// it, markup injected into the page runs no script, the page reaches no server outside, and the
// page still works (the image library and its worker load: imaging.test.mjs composes with them).
import assert from "node:assert/strict";
import http from "node:http";
import { test } from "node:test";

import { eventually, sessionForFile } from "./lib/app.mjs";
import { inPage as inSession } from "./lib/imaging.mjs";

let app;
sessionForFile((started) => (app = started));

const inPage = (body) => inSession(app, body);

test("every built-in answer carries the policy", async () => {
  await app.mainPage();
  const answers = await inPage(`
    const scripts = [...document.querySelectorAll("script[src]")].map((script) => new URL(script.src).pathname);
    const paths = ["/", "/index.html", "/first-paint.js", "/favicon.ico", "/no-such-file.txt", ...scripts];
    const seen = [];
    for (const path of paths) {
      const response = await fetch(path, { cache: "no-store" });
      seen.push({ path, status: response.status, policy: response.headers.get("content-security-policy") });
    }
    return seen;`);
  assert.ok(answers.length >= 6, JSON.stringify(answers));
  for (const { path, status, policy } of answers) {
    assert.equal(status, path === "/no-such-file.txt" ? 404 : 200, path);
    assert.match(policy ?? "", /default-src 'none'/, `${path}: ${policy}`);
    assert.match(policy, /script-src 'self' app: 'unsafe-eval' 'wasm-unsafe-eval';/, path);
    assert.doesNotMatch(policy.match(/script-src[^;]*/)[0], /'unsafe-inline'/, path);
  }
});

test("markup injected into the page runs no script", async () => {
  await app.mainPage();
  const ran = await inPage(`
    window.__injected = [];
    const violations = [];
    document.addEventListener("securitypolicyviolation", (event) => violations.push(event.violatedDirective));
    const script = document.createElement("script");
    script.textContent = "window.__injected.push('script element')";
    document.body.appendChild(script);
    document.body.insertAdjacentHTML("beforeend",
      '<img src="data:," onerror="window.__injected.push(\\'event handler\\')">' +
      '<a id="js-link" href="javascript:window.__injected.push(\\'javascript link\\')">x</a>');
    document.getElementById("js-link").click();
    await new Promise((resolve) => setTimeout(resolve, 0));
    await new Promise((resolve) => requestAnimationFrame(resolve));
    return { injected: window.__injected, violations };`);
  assert.deepEqual(ran.injected, [], "no injected script ran");
  await eventually(async () => (await inPage("return document.readyState")) === "complete", 5000, "the page still answers");
});

test("the page connects to no server outside", async () => {
  await app.mainPage();
  const requests = [];
  const server = http.createServer((request, response) => {
    requests.push(request.url);
    response.setHeader("access-control-allow-origin", "*");
    response.end("outside");
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  try {
    const outside = `http://127.0.0.1:${server.address().port}`;
    const outcome = await inPage(`
      const tries = {};
      try { await fetch("${outside}/fetch"); tries.fetch = "reached"; } catch (error) { tries.fetch = error.name; }
      tries.image = await new Promise((resolve) => {
        const image = new Image();
        image.onload = () => resolve("loaded");
        image.onerror = () => resolve("refused");
        image.src = "${outside}/image.png";
      });
      return tries;`);
    assert.deepEqual(outcome, { fetch: "TypeError", image: "refused" });
    assert.deepEqual(requests, [], "nothing reached the outside server");
  } finally {
    server.close();
  }
});
