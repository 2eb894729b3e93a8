// Browser test of the dashboard: the native service in a temp working
// directory, the real Website/, headless Chromium driven by playwright-core.
//   node tests/browser/dashboard.mjs   (scripts/browser-test runs it)
// Environment: HOSTPULSE_BIN (default build/hostpulse), CHROMIUM (default
// /usr/bin/chromium), SCREENSHOT (default build/dashboard.png).
import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import assert from "node:assert/strict";
import { chromium } from "playwright-core";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const bin = path.resolve(root, process.env.HOSTPULSE_BIN ?? "build/hostpulse");
const screenshot = path.resolve(root, process.env.SCREENSHOT ?? "build/dashboard.png");
const STEP_TIMEOUT = 20000;

const t0 = Date.now();
const step = (what) => console.log(`[${((Date.now() - t0) / 1000).toFixed(1)} s] ${what}`);

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.on("error", reject);
    srv.listen(0, () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

function writeConfig(dir, port, saveHistorySeconds) {
  fs.writeFileSync(path.join(dir, "json/config.json"),
    JSON.stringify({ port, update_interval_seconds: 1, save_history_seconds: saveHistorySeconds }, null, 2) + "\n");
}

// A working directory as the service expects it beside itself.
function makeWorkDir() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "hostpulse-browser-"));
  fs.cpSync(path.join(root, "json"), path.join(dir, "json"), { recursive: true });
  fs.rmSync(path.join(dir, "json/historical_data.json"), { force: true });
  fs.cpSync(path.join(root, "Website"), path.join(dir, "Website"), { recursive: true });
  fs.cpSync(path.join(root, "Trayicon"), path.join(dir, "Trayicon"), { recursive: true });
  assert.ok(fs.existsSync(path.join(dir, "Website/vendor/uPlot.esm.js")), "Website/vendor is missing: run scripts/web-deps");
  return dir;
}

// Starts the service and resolves once its port takes connections.
async function startService(dir, port, log) {
  const child = spawn(bin, [], {
    cwd: dir,
    env: { ...process.env, PATH: `${path.join(root, "scripts/bin")}:${process.env.PATH}` },
    stdio: ["ignore", "pipe", "pipe"],
  });
  child.stdout.on("data", (d) => log.push(d.toString()));
  child.stderr.on("data", (d) => log.push(d.toString()));
  const deadline = Date.now() + STEP_TIMEOUT;
  for (;;) {
    if (child.exitCode !== null) throw new Error(`service ended with status ${child.exitCode}`);
    const open = await new Promise((resolve) => {
      const s = net.connect(port, "127.0.0.1", () => { s.destroy(); resolve(true); });
      s.on("error", () => resolve(false));
    });
    if (open) return child;
    if (Date.now() > deadline) throw new Error("service did not open its port");
    await new Promise((r) => setTimeout(r, 50));
  }
}

function stopService(child) {
  if (!child || child.exitCode !== null) return Promise.resolve();
  return new Promise((resolve) => { child.once("exit", resolve); child.kill("SIGTERM"); });
}

const port = await freePort();
const base = `http://127.0.0.1:${port}`;
const dir = makeWorkDir();
const serviceLog = [];
let service = null;
let browser = null;
let page = null;
let failed = false;

try {
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    args: [
      "--no-sandbox", "--disable-gpu",
      // Nothing to reach on this network: keep Chromium's own traffic off.
      "--disable-background-networking", "--disable-component-update", "--disable-default-apps",
      "--disable-sync", "--disable-domain-reliability", "--disable-client-side-phishing-detection",
      "--disable-breakpad", "--no-first-run", "--no-default-browser-check", "--metrics-recording-only",
      "--disable-features=Translate,OptimizationHints,MediaRouter,InterestFeedContentSuggestions",
    ],
  });
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 }, colorScheme: "light", acceptDownloads: true });
  page = await context.newPage();
  page.setDefaultTimeout(STEP_TIMEOUT);

  // Everything that goes wrong on the page is collected and checked below.
  const problems = [];
  let recording = true;
  let historyAnswered = false;
  let earlyHistory500 = false;
  let early500s = 0;        // /history 500s before the first sample: expected
  let console500s = 0;      // Chromium logs each of them as a console error too
  page.on("console", (m) => {
    if (!recording || m.type() !== "error") return;
    if (/^Failed to load resource: the server responded with a status of 500\b/.test(m.text())) { console500s++; return; }
    problems.push(`console: ${m.text()}`);
  });
  page.on("pageerror", (e) => { if (recording) problems.push(`page error: ${e.message}`); });
  page.on("requestfailed", (r) => {
    if (recording) problems.push(`request failed: ${r.method()} ${r.url()} ${r.failure()?.errorText}`);
  });
  page.on("response", (r) => {
    if (!recording) return;
    const { pathname } = new URL(r.url());
    if (pathname === "/history" && r.status() === 200) historyAnswered = true;
    if (r.status() < 400) return;
    // Until the first sample the service has no history file and says so with 500.
    if (pathname === "/history" && r.status() === 500 && !historyAnswered) { earlyHistory500 = true; early500s++; return; }
    problems.push(`HTTP ${r.status()}: ${r.request().method()} ${r.url()}`);
  });
  step(`browser up; starting ${path.relative(root, bin)} on port ${port} in ${dir}`);

  // First a service whose first sample is an hour away: its /history answers
  // 500, and the page must show that as "No history yet", not as a fault.
  writeConfig(dir, port, 3600);
  service = await startService(dir, port, serviceLog);
  await page.goto(`${base}/`);
  await page.waitForFunction(() => document.getElementById("history-note").textContent === "No history yet");
  assert.ok(earlyHistory500, "the service answered /history before its first sample");
  assert.equal(await page.getAttribute("#history-note", "class"), "muted");
  assert.equal(await page.getAttribute("#chart", "data-points"), "0");
  // Leaving the page cuts its open requests short; that is no fault.
  recording = false;
  await page.goto("about:blank");
  await stopService(service);
  step('no sample yet: the 500 of /history shows as "No history yet"');

  // Then one that samples every second.
  writeConfig(dir, port, 1);
  service = await startService(dir, port, serviceLog);
  historyAnswered = false;
  recording = true;
  await page.goto(`${base}/`);
  step("page loaded");

  // The footer names the build that answers, with the version of VERSION.
  const build = await (await fetch(`${base}/version`)).json();
  assert.equal(build.version, fs.readFileSync(path.join(root, "VERSION"), "utf8").trim());
  await page.waitForFunction((text) => document.getElementById("version").textContent === text, `${build.version} · ${build.target}`);
  step(`footer shows ${build.version} · ${build.target}`);

  // What the page should show, straight from the service.
  const info = await (await fetch(`${base}/system_info`)).json();

  await page.waitForFunction(() =>
    /^\d+%$/.test(document.getElementById("cpu-value").textContent) &&
    /^\d+%$/.test(document.getElementById("mem-value").textContent));
  await page.waitForFunction((name) => document.getElementById("host-name").textContent === name, info.hostname);
  const shown = await page.evaluate(() => ({
    platform: document.getElementById("host-platform").textContent,
    version: document.getElementById("host-version").textContent,
    disk: document.getElementById("disk-free").textContent,
    gpus: document.querySelectorAll("#gpus .gpu").length,
    title: document.title,
  }));
  assert.equal(shown.platform, info.platform);
  assert.equal(shown.version, info.platform_version);
  assert.match(shown.disk, /^\d+(\.\d)? GiB free of \d+(\.\d)? GiB$/);
  assert.equal(shown.gpus, Object.keys(info.gpu_info).filter((k) => /^gpu\d+$/.test(k)).length);
  assert.equal(shown.title, `${info.hostname} · hostpulse`);
  step(`gauges show numbers; host card shows ${info.hostname}, ${shown.platform}; ${shown.gpus} adapter card(s)`);

  // A few samples, so that a cleared history is plainly shorter.
  await page.waitForFunction(() => Number(document.getElementById("chart").dataset.points) >= 3);
  const drawn = await page.evaluate(() => {
    // The series canvas holds more than the empty grid once lines are drawn.
    const c = document.querySelector("#chart canvas");
    const px = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let painted = 0;
    for (let i = 3; i < px.length; i += 4) if (px[i] !== 0) painted++;
    return { points: Number(document.getElementById("chart").dataset.points), painted };
  });
  assert.ok(drawn.painted > 0, "the chart canvas is blank");
  step(`chart drew ${drawn.points} samples`);

  // Where things sit; checked again after the values have changed a while.
  const layout = () => page.evaluate(() =>
    ["cpu-gauge", "mem-gauge", "disk-bar", "host-name", "gpus", "chart", "download", "clear"].map((id) => {
      const r = document.getElementById(id).getBoundingClientRect();
      return `${id} ${r.x},${r.y} ${r.width}x${r.height}`;
    }));
  const layoutBefore = await layout();

  await page.screenshot({ path: screenshot, fullPage: true });
  step(`screenshot ${path.relative(root, screenshot)}`);

  // Download: the history as a JSON file.
  const [download] = await Promise.all([page.waitForEvent("download"), page.click("#download")]);
  const file = JSON.parse(fs.readFileSync(await download.path(), "utf8"));
  assert.ok(Array.isArray(file.historical_data) && file.historical_data.length >= 3, "downloaded history");
  assert.match(download.suggestedFilename(), /^hostpulse-history-.*\.json$/);
  step(`downloaded ${download.suggestedFilename()} with ${file.historical_data.length} samples`);

  const historyLength = async () => (await (await fetch(`${base}/history`)).json()).historical_data?.length ?? 0;

  // Clear, declined: nothing changes.
  page.once("dialog", (d) => d.dismiss());
  await page.click("#clear");
  assert.ok(await historyLength() >= 3, "declining the confirm must keep the history");
  assert.ok(Number(await page.getAttribute("#chart", "data-points")) >= 3);

  // Clear, accepted: the chart empties, and so does the service's history.
  const before = await historyLength();
  page.once("dialog", (d) => d.accept());
  await page.click("#clear");
  await page.waitForFunction(() =>
    document.getElementById("chart").dataset.points === "0" &&
    document.getElementById("history-note").textContent === "No history yet");
  const after = await historyLength();
  assert.ok(after < before && after <= 2, `history after clearing: ${after} entries (before: ${before})`);
  step(`cleared: chart empty, service history ${before} -> ${after} entries`);

  // The refresh goes on and new samples appear again.
  await page.waitForFunction(() => Number(document.getElementById("chart").dataset.points) >= 1);
  step("new samples drawn after clearing");
  assert.deepEqual(await layout(), layoutBefore, "the page moved while its values changed");

  // Phone-sized and dark: nothing wider than the screen, dark colours in use.
  await page.setViewportSize({ width: 375, height: 740 });
  await page.emulateMedia({ colorScheme: "dark" });
  const phone = await page.evaluate(() => ({
    overflow: document.documentElement.scrollWidth - document.documentElement.clientWidth,
    background: getComputedStyle(document.body).backgroundColor,
  }));
  assert.ok(phone.overflow <= 0, `page is ${phone.overflow}px wider than a phone screen`);
  assert.equal(phone.background, "rgb(15, 20, 26)");
  await page.screenshot({ path: screenshot.replace(/\.png$/, "-phone-dark.png"), fullPage: true });
  step("phone-sized dark view fits the screen");

  // A console 500 beyond the expected ones is a response error already listed above.
  if (console500s > early500s) problems.push(`console: ${console500s - early500s} more 500 error(s) than early /history answers`);
  assert.deepEqual(problems, [], "console errors or failed requests");
  step("no console errors, no failed requests");

  // The service goes away: the banner comes; it comes back: the banner goes.
  recording = false;
  await stopService(service);
  await page.waitForSelector("#banner:not([hidden])");
  assert.match(await page.textContent("#banner"), /^Service unreachable/);
  step("service stopped: banner shown");
  service = await startService(dir, port, serviceLog);
  await page.waitForSelector("#banner", { state: "hidden" });
  step("service back: banner cleared");
} catch (e) {
  failed = true;
  console.error(`FAIL: ${e.stack || e}`);
  const failShot = screenshot.replace(/\.png$/, "-failure.png");
  await page?.screenshot({ path: failShot, fullPage: true }).then(() => console.error(`page at failure: ${failShot}`), () => {});
  console.error(`service output (last lines):\n${serviceLog.join("").split("\n").slice(-30).join("\n")}`);
} finally {
  await browser?.close();
  await stopService(service);
  fs.rmSync(dir, { recursive: true, force: true });
}
step(failed ? "browser test FAILED" : "browser test passed");
process.exit(failed ? 1 : 0);
