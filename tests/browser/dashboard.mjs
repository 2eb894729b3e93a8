// Browser test of the dashboard: the native service in a temp working
// directory, the real Website/, headless Chromium driven by playwright-core.
// Then a month of samples (500,000): against the service when it answers
// /history/since, otherwise against the stand-in of fake-service.mjs.
//   node tests/browser/dashboard.mjs   (scripts/browser-test runs it)
// Environment: HOSTPULSE_BIN (default build/hostpulse), CHROMIUM (default
// /usr/bin/chromium), SCREENSHOT (default build/dashboard.png), LARGE_HISTORY
// (default 500000 samples), MEASURE_SECONDS (default 30: how long the large
// history's steady cost is measured; the figures are printed, not judged),
// DASHBOARD_COST_MD (a file to write those figures into as a Markdown table).
import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import assert from "node:assert/strict";
import { chromium } from "playwright-core";
import { startFakeService, entryText } from "./fake-service.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const bin = path.resolve(root, process.env.HOSTPULSE_BIN ?? "build/hostpulse");
const screenshot = path.resolve(root, process.env.SCREENSHOT ?? "build/dashboard.png");
const STEP_TIMEOUT = 20000;
const LARGE_HISTORY = Number(process.env.LARGE_HISTORY ?? 500000);
const MEASURE_SECONDS = Number(process.env.MEASURE_SECONDS ?? 30);
// One refresh of the history is 5 s; noticing something takes at most that
// plus the answer's way.
const REFRESH_TIMEOUT = 12000;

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

// The history requests of a page on a service with /history/since: at most
// `wholeLoads` without a query (the first, and one after the page's own
// clearing), all others ask for what follows a generation.
function checkIncremental(requests, wholeLoads) {
  assert.ok(requests.length >= 2, `history requests: ${requests.join(" ")}`);
  assert.equal(requests[0], "/history/since");
  for (const r of requests) assert.match(r, /^\/history\/since(\?generation=[^&]+&next=\d+)?$/);
  const whole = requests.filter((r) => r === "/history/since").length;
  assert.ok(whole <= wholeLoads, `${whole} whole loads: ${requests.join(" ")}`);
}

const chartState = (page) => page.evaluate(() => {
  const chart = document.getElementById("chart");
  const c = chart.querySelector("canvas");
  const px = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
  let painted = 0;
  for (let i = 3; i < px.length; i += 4) if (px[i] !== 0) painted++;
  return {
    samples: Number(chart.dataset.samples),
    points: Number(chart.dataset.points),
    width: chart.querySelector(".u-over").clientWidth,
    painted,
    note: document.getElementById("history-note").textContent,
    resetZoom: !document.getElementById("reset-zoom").disabled,
  };
});

// A history of n samples 5 s apart, ending now, as a document for /save_historical_data.
function largeDocument(n) {
  const now = Date.now();
  const parts = new Array(n);
  for (let i = 0; i < n; i++) {
    const t = new Date(now - (n - i) * 5000);
    // A daily wave, and one spike a quarter of the way in.
    const cpu = i === Math.floor(n / 4) ? 99 : Math.round(30 + 20 * Math.sin(i / 2880));
    parts[i] = entryText(t, cpu, 40 + (i % 7));
  }
  return `{"historical_data":[${parts.join(",")}]}`;
}

// The page with a month of samples: drawn thinned, then only what is new is
// fetched; a clearing by another client is noticed within one refresh; its
// steady cost is measured.
async function largeHistoryCase(context, target) {
  const post = async (body) => {
    const res = await fetch(`${target.base}/save_historical_data`, { method: "POST", body });
    await res.text();
    assert.equal(res.status, 200, "posting the history");
  };
  const problems = [];
  const requests = [];
  await post(largeDocument(LARGE_HISTORY));
  step(`posted ${LARGE_HISTORY} samples to ${target.label}`);

  const page = await context.newPage();
  page.setDefaultTimeout(STEP_TIMEOUT);
  page.on("console", (m) => { if (m.type() === "error") problems.push(`console: ${m.text()}`); });
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  page.on("request", (r) => {
    const { pathname, search } = new URL(r.url());
    if (pathname.startsWith("/history")) requests.push(pathname + search);
  });
  const cdp = await context.newCDPSession(page);
  let bytes = 0;
  cdp.on("Network.loadingFinished", (e) => { bytes += e.encodedDataLength; });
  await cdp.send("Network.enable");
  await cdp.send("Performance.enable");

  const started = Date.now();
  await page.goto(`${target.base}/`);
  await page.waitForFunction((n) => Number(document.getElementById("chart").dataset.samples) >= n, LARGE_HISTORY, { timeout: 120000 });
  const firstDraw = (Date.now() - started) / 1000;
  const full = await chartState(page);
  assert.ok(full.painted > 0, "the chart canvas is blank");
  // About two points a pixel column (each column's minimum and maximum), not a month of samples.
  assert.ok(full.points > 0 && full.points <= 2 * full.width + 2, `${full.points} points drawn in ${full.width} px`);
  step(`${full.samples} samples held, ${full.points} points drawn in ${full.width} px, ${firstDraw.toFixed(1)} s after the page was opened`);

  if (target.fake) {
    // The stand-in's machine reports no adapter details.
    await page.waitForSelector("#gpus .no-details");
    assert.equal(await page.locator("#gpus .gpu").count(), 0);
    assert.deepEqual(await page.locator("#gpus p").allTextContents(), ["No graphics adapter details"]);
    step('adapter without details: one line "No graphics adapter details", no card');
  }

  // A new sample arrives without loading the whole history again.
  await page.waitForFunction((n) => Number(document.getElementById("chart").dataset.samples) > n, full.samples, { timeout: REFRESH_TIMEOUT });
  checkIncremental(requests, 1);
  assert.ok(requests.length >= 2);
  step(`a new sample arrived through ${requests[requests.length - 1]}`);

  // Zoomed in on a few pixels: fewer samples, drawn in full; double-click shows everything again.
  // The mouse works in the viewport: with an adapter card above it (the
  // Windows build shows one) the chart starts below the fold.
  await page.locator("#chart .u-over").scrollIntoViewIfNeeded();
  const box = await page.locator("#chart .u-over").boundingBox();
  const y = box.y + box.height / 2;
  await page.mouse.move(box.x + box.width / 2, y);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 + 2, y, { steps: 2 });
  await page.mouse.up();
  await page.waitForFunction(() => !document.getElementById("reset-zoom").disabled);
  const zoomed = await chartState(page);
  // A few pixels of a month hold a few hundred samples: drawn as they are, not thinned.
  assert.ok(zoomed.points > 0 && zoomed.points <= 2 * zoomed.width + 2 && zoomed.points !== full.points, `zoomed in: ${zoomed.points} points`);
  await page.dblclick("#chart .u-over");
  await page.waitForFunction(() => document.getElementById("reset-zoom").disabled);
  const back = await chartState(page);
  assert.ok(back.points > zoomed.points && back.points <= 2 * back.width + 2, `zoomed out: ${back.points} points`);
  step(`zoomed in: ${zoomed.points} points; double-click: ${back.points} points again`);

  // New samples while zoomed in leave the view where it is; "Reset zoom" shows everything.
  await page.mouse.move(box.x + box.width / 3, y);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 3 + 40, y, { steps: 4 });
  await page.mouse.up();
  await page.waitForFunction(() => !document.getElementById("reset-zoom").disabled);
  const inView = await chartState(page);
  await page.waitForFunction((n) => Number(document.getElementById("chart").dataset.samples) > n, inView.samples, { timeout: REFRESH_TIMEOUT });
  const after = await chartState(page);
  assert.ok(after.resetZoom, "a refresh threw the zoomed view out");
  assert.equal(after.points, inView.points, "a refresh changed the zoomed view");
  await page.click("#reset-zoom");
  await page.waitForFunction(() => document.getElementById("reset-zoom").disabled);
  // The whole month again: as many points as after the double-click, give or take its last column.
  const reset = await chartState(page);
  assert.ok(Math.abs(reset.points - back.points) <= 2, `after "Reset zoom": ${reset.points} points, before ${back.points}`);
  step(`a refresh while zoomed in kept the view (${inView.points} points); "Reset zoom" showed everything`);

  // The steady cost with this history: main-thread busy share and bytes fetched.
  const metric = async (name) => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === name).value;
  // CPU time of the page's renderer process (all its threads): on a busy
  // machine less swayed than the main thread's wall-clock busy time.
  const browserCdp = await context.browser().newBrowserCDPSession();
  const rendererCpu = async () => (await browserCdp.send("SystemInfo.getProcessInfo")).processInfo
    .filter((p) => p.type === "renderer").reduce((sum, p) => sum + p.cpuTime, 0);
  const measure = async (samples) => {
    const busy0 = await metric("TaskDuration");
    const cpu0 = await rendererCpu();
    const bytes0 = bytes;
    const t0m = Date.now();
    await new Promise((r) => setTimeout(r, MEASURE_SECONDS * 1000));
    const seconds = (Date.now() - t0m) / 1000;
    const busy = (await metric("TaskDuration")) - busy0;
    const cpu = (await rendererCpu()) - cpu0;
    const m = { samples, busyShare: busy / seconds, cpuShare: cpu / seconds, bytesPerMinute: (bytes - bytes0) * 60 / seconds, seconds };
    step(`steady cost over ${seconds.toFixed(0)} s with ${samples} samples: main thread busy ${(m.busyShare * 100).toFixed(2)} %, ` +
      `renderer CPU ${(m.cpuShare * 100).toFixed(2)} % of a core, ${Math.round(m.bytesPerMinute)} bytes fetched per minute`);
    return m;
  };
  const figures = { large: await measure(LARGE_HISTORY), firstDrawSeconds: firstDraw, loadAverage: os.loadavg() };
  // Most of what is left is the gauges gliding to each second's figures;
  // the same without that motion.
  await page.emulateMedia({ reducedMotion: "reduce" });
  figures.still = await measure(LARGE_HISTORY);
  await page.emulateMedia({ reducedMotion: "no-preference" });

  // Another client clears the history: noticed within one refresh (the
  // samples taken in between are shown: at most one a second).
  await post('{"historical_data":[]}');
  const clearedAt = Date.now();
  await page.waitForFunction(() => Number(document.getElementById("chart").dataset.samples) < 20, null, { timeout: REFRESH_TIMEOUT });
  const cleared = await chartState(page);
  assert.match(cleared.note, /^(No history yet|\d+ samples?)$/);
  // Told by the answer to an incremental request, not by a whole reload.
  checkIncremental(requests, 1);
  step(`cleared by another client: noticed after ${((Date.now() - clearedAt) / 1000).toFixed(1)} s, ${cleared.samples} sample(s) shown, "${cleared.note}"`);

  // Another client puts 1,000 samples in its place: noticed too; the same
  // page's cost with them, to set the large history's against.
  await post(largeDocument(1000));
  await page.waitForFunction(() => Number(document.getElementById("chart").dataset.samples) >= 1000, null, { timeout: REFRESH_TIMEOUT });
  checkIncremental(requests, 1);
  step("replaced by another client with 1000 samples: noticed");
  figures.small = await measure(1000);

  assert.deepEqual(problems, [], "console errors on the large history's page");
  await page.close();
  return figures;
}

// The steady cost as a section of bench/RESULTS.md.
function costReport(c, label) {
  const mb = (b) => (b / 1e6).toFixed(b < 1e6 ? 3 : 1);
  const pct = (share) => `${(share * 100).toFixed(2)} %`;
  return [
    `## Dashboard with a month of samples (${c.large.samples.toLocaleString("en")}) in headless Chromium`,
    "",
    `The page open on ${label}, one sample a second arriving, measured for`,
    `${Math.round(c.large.seconds)} s with each history (\`scripts/browser-test\`): the main thread's busy share (Chromium's`,
    "TaskDuration, wall-clock time in tasks), the renderer process's CPU time as a share of one core,",
    "and bytes as received, headers and bodies, `/system_info` (asked once a second) included.",
    `Load average of the shared 2-core machine during the run: ${c.loadAverage.map((l) => l.toFixed(1)).join(" ")}.`,
    "Before: every refresh fetched and parsed the whole `/history` and drew every sample (figures",
    "taken earlier on this machine with that page and the service).",
    "",
    "| | before | after |",
    "|---|---:|---:|",
    `| tab busy, ${c.large.samples.toLocaleString("en")} samples | 28 % | main thread ${pct(c.large.busyShare)}, renderer CPU ${pct(c.large.cpuShare)} |`,
    `| tab busy, ${c.large.samples.toLocaleString("en")} samples, gauges without motion (prefers-reduced-motion) | | main thread ${pct(c.still.busyShare)}, renderer CPU ${pct(c.still.cpuShare)} |`,
    `| tab busy, 1,000 samples | 6.5 % | main thread ${pct(c.small.busyShare)}, renderer CPU ${pct(c.small.cpuShare)} |`,
    `| fetched per minute, ${c.large.samples.toLocaleString("en")} samples | 528 MB (44 MB every 5 s) | ${mb(c.large.bytesPerMinute)} MB |`,
    `| fetched per minute, 1,000 samples | | ${mb(c.small.bytesPerMinute)} MB |`,
    `| first draw after opening the page, ${c.large.samples.toLocaleString("en")} samples | 3.7 s | ${c.firstDrawSeconds.toFixed(1)} s |`,
    "",
    "",
  ].join("\n");
}

const port = await freePort();
const base = `http://127.0.0.1:${port}`;
const dir = makeWorkDir();
const serviceLog = [];
let service = null;
let browser = null;
let page = null;
let fake = null;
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
  let since404s = 0;        // a service without /history/since: the page falls back
  let console404s = 0;
  const historyRequests = [];
  page.on("request", (r) => {
    const { pathname, search } = new URL(r.url());
    if (pathname.startsWith("/history")) historyRequests.push(pathname + search);
  });
  page.on("console", (m) => {
    if (!recording || m.type() !== "error") return;
    if (/^Failed to load resource: the server responded with a status of 500\b/.test(m.text())) { console500s++; return; }
    if (/^Failed to load resource: the server responded with a status of 404\b/.test(m.text())) { console404s++; return; }
    problems.push(`console: ${m.text()}`);
  });
  page.on("pageerror", (e) => { if (recording) problems.push(`page error: ${e.message}`); });
  page.on("requestfailed", (r) => {
    if (recording) problems.push(`request failed: ${r.method()} ${r.url()} ${r.failure()?.errorText}`);
  });
  page.on("response", (r) => {
    if (!recording) return;
    const { pathname } = new URL(r.url());
    if ((pathname === "/history" || pathname === "/history/since") && r.status() === 200) historyAnswered = true;
    if (r.status() < 400) return;
    if (pathname === "/history/since" && r.status() === 404) { since404s++; return; }
    // Until the first sample the service has no history file and says so with 500.
    if (pathname.startsWith("/history") && r.status() === 500 && !historyAnswered) { earlyHistory500 = true; early500s++; return; }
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
  assert.equal(await page.getAttribute("#chart", "data-samples"), "0");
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
  historyRequests.length = 0;
  since404s = console404s = 0;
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
    noDetails: [...document.querySelectorAll("#gpus .no-details")].map((p) => p.textContent),
    title: document.title,
  }));
  assert.equal(shown.platform, info.platform);
  assert.equal(shown.version, info.platform_version);
  assert.match(shown.disk, /^\d+(\.\d)? GiB free of \d+(\.\d)? GiB$/);
  // A card for each adapter with something to say; one line for an entry of nothing but "N/A".
  const adapters = Object.entries(info.gpu_info).filter(([k]) => /^gpu\d+$/.test(k)).map(([, v]) => v);
  const blank = adapters.filter((a) => Object.values(a).every((v) => v === "N/A" || v === ""));
  assert.equal(shown.gpus, adapters.length - blank.length);
  assert.deepEqual(shown.noDetails, blank.map(() => "No graphics adapter details"));
  assert.equal(shown.title, `${info.hostname} · hostpulse`);
  step(`gauges show numbers; host card shows ${info.hostname}, ${shown.platform}; ${shown.gpus} adapter card(s), ${blank.length} without details`);

  // A few samples, so that a cleared history is plainly shorter.
  await page.waitForFunction(() => Number(document.getElementById("chart").dataset.samples) >= 3);
  const drawn = await page.evaluate(() => {
    // The series canvas holds more than the empty grid once lines are drawn.
    const c = document.querySelector("#chart canvas");
    const px = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let painted = 0;
    for (let i = 3; i < px.length; i += 4) if (px[i] !== 0) painted++;
    return { samples: Number(document.getElementById("chart").dataset.samples), painted };
  });
  assert.ok(drawn.painted > 0, "the chart canvas is blank");
  step(`chart drew ${drawn.samples} samples`);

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
  assert.ok(Number(await page.getAttribute("#chart", "data-samples")) >= 3);

  // Clear, accepted: the chart empties, and so does the service's history.
  const before = await historyLength();
  page.once("dialog", (d) => d.accept());
  await page.click("#clear");
  await page.waitForFunction(() =>
    document.getElementById("chart").dataset.samples === "0" &&
    document.getElementById("history-note").textContent === "No history yet");
  const after = await historyLength();
  assert.ok(after < before && after <= 2, `history after clearing: ${after} entries (before: ${before})`);
  step(`cleared: chart empty, service history ${before} -> ${after} entries`);

  // The refresh goes on and new samples appear again.
  await page.waitForFunction(() => Number(document.getElementById("chart").dataset.samples) >= 1);
  step("new samples drawn after clearing");
  // What the page asked for: with /history/since, one whole history at the
  // start and after the clearing, only what is new otherwise; without it (a
  // single 404), the whole /history at every refresh as before.
  const sinceRoute = since404s === 0;
  if (sinceRoute) checkIncremental(historyRequests.filter((p) => p !== "/history"), 2 + early500s);
  else {
    assert.equal(since404s, 1, "the page asks /history/since again after a 404");
    assert.equal(historyRequests.filter((p) => p.startsWith("/history/since")).length, 1, historyRequests.join(" "));
  }
  step(sinceRoute ? "history fetched incrementally" : "no /history/since on this service: the page fell back to /history");
  assert.deepEqual(await layout(), layoutBefore, "the page moved while its values changed");

  // Phone-sized and dark: nothing wider than the screen, dark colours in use.
  await page.setViewportSize({ width: 375, height: 740 });
  await page.emulateMedia({ colorScheme: "dark" });
  // The chart takes its new width on the next frames after the resize; give
  // the layout that time (bounded) before measuring it.
  await page.waitForFunction(() => document.documentElement.scrollWidth <= document.documentElement.clientWidth,
    null, { timeout: 5000 }).catch(() => {});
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
  if (console404s > since404s) problems.push(`console: ${console404s - since404s} more 404 error(s) than /history/since answers`);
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
  await page.close();

  // A month of samples, against the service if it can feed the page
  // incrementally, else against the stand-in.
  const large = sinceRoute
    ? { base, label: "the service" }
    : { ...(fake = await startFakeService({ root })), label: "the stand-in service (tests/browser/fake-service.mjs)", fake: true };
  const cost = await largeHistoryCase(context, large);
  if (process.env.DASHBOARD_COST_MD) {
    fs.writeFileSync(process.env.DASHBOARD_COST_MD, costReport(cost, large.label));
    step(`steady cost written to ${process.env.DASHBOARD_COST_MD}`);
  }
} catch (e) {
  failed = true;
  console.error(`FAIL: ${e.stack || e}`);
  const failShot = screenshot.replace(/\.png$/, "-failure.png");
  await page?.screenshot({ path: failShot, fullPage: true }).then(() => console.error(`page at failure: ${failShot}`), () => {});
  console.error(`service output (last lines):\n${serviceLog.join("").split("\n").slice(-30).join("\n")}`);
} finally {
  await browser?.close();
  await stopService(service);
  await fake?.close();
  fs.rmSync(dir, { recursive: true, force: true });
}
step(failed ? "browser test FAILED" : "browser test passed");
process.exit(failed ? 1 : 0);
