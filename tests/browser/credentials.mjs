// Browser test of a service that asks for an access token: headless Chromium
// without credentials gets the 401 and its Basic challenge; with the token as
// the password (what a user types into the browser's prompt) the dashboard
// loads and its own requests (/system_info, /history/since, /version) pass too.
//   node tests/browser/credentials.mjs   (scripts/browser-test runs it)
// Environment: HOSTPULSE_BIN (default build/hostpulse), CHROMIUM (default /usr/bin/chromium).
import { spawn } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import assert from "node:assert/strict";
import { launchChromium } from "./chromium.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const bin = path.resolve(root, process.env.HOSTPULSE_BIN ?? "build/hostpulse");
const STEP_TIMEOUT = 20000;
const START_TIMEOUT = 60000; // a cold Wine start takes seconds
const t0 = Date.now();
const step = (what) => console.log(`[${((Date.now() - t0) / 1000).toFixed(1)} s] credentials: ${what}`);

const freePort = () => new Promise((resolve, reject) => {
  const srv = net.createServer();
  srv.on("error", reject);
  srv.listen(0, () => { const { port } = srv.address(); srv.close(() => resolve(port)); });
});

const token = crypto.randomBytes(32).toString("base64url");
const digest = crypto.createHash("sha256").update(token).digest("hex");
const port = await freePort();
const base = `http://127.0.0.1:${port}`;
const dir = fs.mkdtempSync(path.join(os.tmpdir(), "hostpulse-credentials-"));
fs.cpSync(path.join(root, "Website"), path.join(dir, "Website"), { recursive: true });
fs.cpSync(path.join(root, "Trayicon"), path.join(dir, "Trayicon"), { recursive: true });
fs.mkdirSync(path.join(dir, "json"));
fs.writeFileSync(path.join(dir, "json/config.json"), JSON.stringify({
  port, update_interval_seconds: 1, save_history_seconds: 1, access_token_sha256: [digest],
}) + "\n");

const log = [];
let service = null;
let browser = null;
let failed = false;
try {
  service = spawn(bin, [], {
    cwd: dir,
    env: { ...process.env, PATH: `${path.join(root, "scripts/bin")}:${process.env.PATH}` },
    stdio: ["ignore", "pipe", "pipe"],
  });
  service.stdout.on("data", (d) => log.push(d.toString()));
  service.stderr.on("data", (d) => log.push(d.toString()));
  for (const deadline = Date.now() + START_TIMEOUT; ;) {
    if (service.exitCode !== null) throw new Error(`service ended with status ${service.exitCode}`);
    const open = await new Promise((resolve) => {
      const s = net.connect(port, "127.0.0.1", () => { s.destroy(); resolve(true); });
      s.on("error", () => resolve(false));
    });
    if (open) break;
    if (Date.now() > deadline) throw new Error("service did not open its port");
    await new Promise((r) => setTimeout(r, 50));
  }
  step(`service with a token digest on port ${port}`);

  browser = await launchChromium();

  // No credentials: the answer is the challenge, nothing else.
  const refused = await fetch(`${base}/`);
  assert.equal(refused.status, 401);
  assert.equal(refused.headers.get("www-authenticate"), 'Basic realm="hostpulse"');
  assert.equal(await refused.text(), "401 Unauthorized\n");
  // A browser without the token (a prompt dismissed) or with a wrong one does not get the page.
  for (const httpCredentials of [undefined, { username: "me", password: `${token}x` }]) {
    const context = await browser.newContext({ httpCredentials });
    const page = await context.newPage();
    // Chromium either gives up on the challenge or shows the 401 it got with the wrong password.
    const outcome = await page.goto(`${base}/`).then((r) => `HTTP ${r.status()}`, (e) => e.message);
    assert.match(outcome, /^HTTP 401$|ERR_INVALID_AUTH_CREDENTIALS/, `${JSON.stringify(httpCredentials)}: ${outcome}`);
    assert.equal(await page.locator("#cpu-value").count(), 0, "the dashboard was shown");
    await context.close();
  }
  step("without the token or with a wrong one: 401 with the Basic challenge, and no page");

  // The token as the prompt's password: the dashboard and everything it asks for.
  const context = await browser.newContext({ httpCredentials: { username: "me", password: token } });
  const page = await context.newPage();
  page.setDefaultTimeout(STEP_TIMEOUT);
  const problems = [];
  const answered = new Set();
  page.on("response", (r) => {
    const { pathname } = new URL(r.url());
    // Chromium first asks without credentials, then answers the challenge.
    if (r.status() === 401) return;
    // A service without the store answers /readings/range with 404: the page falls back.
    const expected = (pathname.startsWith("/history") && r.status() === 500) || (pathname === "/readings/range" && r.status() === 404);
    if (r.status() >= 400 && !expected) {
      problems.push(`HTTP ${r.status()}: ${r.url()}`);
    }
    if (r.status() === 200) answered.add(pathname);
  });
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  const shown = await page.goto(`${base}/`);
  assert.equal(shown.status(), 200);
  await page.waitForFunction(() =>
    /^\d+%$/.test(document.getElementById("cpu-value").textContent) &&
    Number(document.getElementById("chart").dataset.samples) >= 1 &&
    document.getElementById("version").textContent !== "");
  for (const p of ["/", "/system_info", "/history/since", "/version"]) assert.ok(answered.has(p), `${p} never answered 200`);
  assert.deepEqual(problems, []);
  step(`with the token as the password: the dashboard shows its figures and chart (${[...answered].join(" ")})`);
  assert.ok(!log.join("").includes(token), "the token appears in the service's output");
} catch (e) {
  failed = true;
  console.error(e);
  console.error(`service output:\n${log.join("")}`);
} finally {
  await browser?.close();
  if (service && service.exitCode === null) {
    await new Promise((resolve) => { service.once("exit", resolve); service.kill("SIGTERM"); });
  }
  fs.rmSync(dir, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
