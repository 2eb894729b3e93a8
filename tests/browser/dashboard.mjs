// Browser test of the dashboard: the native service in a temp working
// directory, the real Website/, headless Chromium driven by playwright-core.
// Then the cards of /readings, the range picker and the address, a hidden
// tab: against the service when it answers /readings, otherwise against the
// stand-in of fake-service.mjs. Then a month of samples (500,000): against
// the service when it answers /history/since, otherwise against the stand-in.
//   node tests/browser/dashboard.mjs   (scripts/browser-test runs it)
// Environment: HOSTPULSE_BIN (default build/hostpulse), CHROMIUM (default
// /usr/bin/chromium), SCREENSHOT (default build/dashboard.png; the charts
// over time for a week beside it, build/dashboard-week.png), LARGE_HISTORY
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
import { launchChromium, watchPage } from "./chromium.mjs";
import { execFileSync, spawn as spawnChild } from "node:child_process";
import { startFakeService, entryText } from "./fake-service.mjs";
import { overTimeCase, noStoreCase, liveCost } from "./overtime.mjs";
import { alertsCase, noAlertsCase } from "./alerts.mjs";
import { readingsView, NONE } from "../../Website/js/readings.js";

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

function writeConfig(dir, port, saveHistorySeconds, extra = {}) {
  fs.writeFileSync(path.join(dir, "json/config.json"),
    JSON.stringify({ port, update_interval_seconds: 1, save_history_seconds: saveHistorySeconds, ...extra }, null, 2) + "\n");
}

// A rule of our own that fires at once on any machine (memory in use is
// always past 1 %), so the page shows a real alert of the service.
const LOW_RULE = { alerts: { page_test: { series: "memory.used_percent", warning: 1 } } };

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

// Samples 5 s apart from 26 to 14 hours ago and over the last 2 hours.
function historyWithHole() {
  const now = Date.now();
  const parts = [];
  for (let t = now - 26 * 3600e3; t < now - 14 * 3600e3; t += 5000) parts.push(entryText(new Date(t), 30, 40));
  for (let t = now - 2 * 3600e3; t < now; t += 5000) parts.push(entryText(new Date(t), 60, 45));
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
  const pageWatch = watchPage(page, problems);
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
  // Everything held: the history chart thins the month to its width.
  await page.goto(`${target.base}/#range=all`);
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
  // The chart is found again: cards above it may have grown meanwhile (their figures
  // arrive late on a loaded machine), and the mouse works in the viewport.
  await page.locator("#chart .u-over").scrollIntoViewIfNeeded();
  const again = await page.locator("#chart .u-over").boundingBox();
  const y2 = again.y + again.height / 2;
  await page.mouse.move(again.x + again.width / 3, y2);
  await page.mouse.down();
  await page.mouse.move(again.x + again.width / 3 + 40, y2, { steps: 4 });
  await page.mouse.up();
  await page.waitForFunction(() => !document.getElementById("reset-zoom").disabled).catch(async (e) => {
    const now = await page.locator("#chart .u-over").boundingBox();
    throw new Error(`a drag over the chart did not zoom (dragged at ${JSON.stringify(again)}, the chart now at ` +
      `${JSON.stringify(now)}, state ${JSON.stringify(await chartState(page))}): ${e.message}`);
  });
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

  pageWatch.check();
  assert.deepEqual(problems, [], "console errors on the large history's page");
  await page.close();
  return figures;
}

// What the new cards show, read in one go (so from one /readings answer).
const machineShown = (page) => page.evaluate(() => {
  const texts = (sel) => [...document.querySelectorAll(sel)].map((e) => e.textContent);
  const rows = (id) => [...document.getElementById(id).rows].map((r) => [...r.cells].map((c) => c.textContent));
  const none = (id) => {
    const line = document.querySelector(`#${id} .none`);
    return line.hidden ? null : line.textContent;
  };
  return {
    time: document.getElementById("machine").dataset.time,
    hidden: document.getElementById("machine").hidden,
    cores: [...document.querySelectorAll("#cores .core")].map((c) => c.getAttribute("aria-valuenow")),
    uptime: document.getElementById("host-uptime").hidden ? null : document.getElementById("host-uptime").textContent,
    network: rows("network-rows"),
    disks: rows("disks-rows"),
    volumes: texts("#volumes .volume-head span:first-child"),
    volumesFree: texts("#volumes .sub"),
    processes: rows("process-rows"),
    temperatures: texts("#temperatures dt, #temperatures dd"),
    gpus: texts("#gpu-live h3, #gpu-live dd"),
    none: Object.fromEntries(["network-card", "disks-card", "volumes-card", "processes-card", "temperatures-card", "gpu-live-card"].map((id) => [id, none(id)])),
    charts: ["network-chart", "disks-chart"].map((id) => Number(document.getElementById(id).dataset.points ?? 0)),
  };
});

// The mount point a path lies on (Linux), for "the working directory's volume is listed".
function mountPointOf(dir) {
  try {
    return execFileSync("df", ["--output=target", dir], { encoding: "utf8" }).trim().split("\n").pop().trim();
  } catch {
    return null;
  }
}

// The cards of /readings show what the answer the page got said; the range
// picker and zoom survive a reload through the address; a hidden tab asks
// nothing and catches up when shown. `target.real`: the service itself (its
// process table must list a busy child of this test; its network and volumes
// must match this machine's), else the stand-in.
async function machineCase(context, target) {
  const page = await context.newPage();
  page.setDefaultTimeout(STEP_TIMEOUT);
  const problems = [];
  const pageWatch = watchPage(page, problems);
  // Every /readings answer the page got, by its time.
  const answers = new Map();
  const requests = [];
  page.on("request", (r) => requests.push({ at: Date.now(), path: new URL(r.url()).pathname }));
  page.on("response", async (r) => {
    if (new URL(r.url()).pathname !== "/readings" || r.status() !== 200) return;
    try { const doc = await r.json(); answers.set(String(doc.time), doc); } catch { /* the page went away */ }
  });

  // A busy child of this test: the service's process table must show it.
  let busy = null;
  if (target.real && !target.wine) busy = spawnChild(process.execPath, ["-e", "for (;;) {}"], { stdio: "ignore" });
  try {
    await page.goto(`${target.base}/#range=all`);
    await page.waitForFunction(() => Number(document.getElementById("machine").dataset.time) > 0);

    // Wait (bounded) until the process table has been read and, with the
    // real service, lists the busy child; the charts hold the rings.
    let shown;
    let doc;
    const deadline = Date.now() + 3 * REFRESH_TIMEOUT;
    for (;;) {
      shown = await machineShown(page);
      doc = answers.get(shown.time);
      const ready = doc && doc.processes !== null && shown.charts.every((n) => n > 0) &&
        (!busy || doc.processes.top.some((p) => p.pid === busy.pid));
      if (ready || Date.now() > deadline) break;
      await new Promise((r) => setTimeout(r, 500));
    }
    assert.ok(doc, `no /readings answer with the time the page shows (${shown.time})`);
    const want = readingsView(doc);
    assert.equal(shown.hidden, false);

    // Each card shows that answer's figures.
    assert.equal(shown.cores.length, doc.cpu.cores.length, "one bar per logical processor");
    assert.deepEqual(shown.cores, doc.cpu.cores.map((c) => (c.busy_percent === null ? "" : String(c.busy_percent))));
    if (target.real && !target.wine) assert.equal(shown.cores.length, os.cpus().length, "logical processors");
    assert.equal(shown.uptime, want.uptime);
    assert.deepEqual(shown.network, want.network.map((n) => [n.name, n.receive, n.transmit]));
    assert.deepEqual(shown.disks, want.disks.map((d) => [d.name, d.read, d.write, d.busy]));
    assert.deepEqual(shown.volumes, want.volumes.map((v) => (v.fileSystem ? `${v.name} (${v.fileSystem})` : v.name)));
    assert.deepEqual(shown.volumesFree, want.volumes.map((v) => v.free));
    assert.deepEqual(shown.processes, want.processes.rows.map((r) => [r.pid, r.name, r.cpu, r.memory]));
    assert.deepEqual(shown.temperatures, want.temperatures.flatMap((t) => [t.name, t.value]));
    assert.deepEqual(shown.gpus, want.gpus.flatMap((g) => [g.name, ...g.fields.map((f) => f.value)]));
    // A part the machine does not report: its one muted line, nothing else.
    const parts = [["network-card", doc.network, NONE.network], ["disks-card", doc.disks, NONE.disks], ["volumes-card", doc.volumes, NONE.volumes],
      ["temperatures-card", doc.temperatures, NONE.temperatures], ["gpu-live-card", doc.gpus, NONE.gpus]];
    for (const [id, list, line] of parts) assert.equal(shown.none[id], list.length === 0 ? line : null, id);
    const missing = parts.filter(([, list]) => list.length === 0).map(([id]) => id);
    step(`cards show the /readings answer of ${new Date(doc.time * 1000).toISOString()}: ${shown.cores.length} processor bars, ` +
      `${shown.network.length} interface(s), ${shown.disks.length} disk(s), ${shown.volumes.length} volume(s), ${shown.processes.length} processes; ` +
      `muted line in ${missing.join(", ") || "no card"}; charts hold ${shown.charts.join(" and ")} steps`);

    if (target.real && !target.wine) {
      assert.ok(shown.processes.some(([pid]) => pid === String(busy.pid)), `the busy child ${busy.pid} is not in the process table`);
      // The first real interface of this machine is listed (the loopback is not a real one).
      const first = Object.entries(os.networkInterfaces()).find(([, addrs]) => addrs.some((a) => !a.internal))?.[0];
      if (first) assert.ok(shown.network.some(([name]) => name === first), `interface ${first} is not listed`);
      const mount = mountPointOf(dir);
      if (mount) assert.ok(doc.volumes.some((v) => v.name === mount), `the working directory's volume ${mount} is not listed`);
      step(`the busy child ${busy.pid}, interface ${first ?? "(none)"} and volume ${mount} are listed`);
    }

    // The process table by memory, from the keyboard.
    await page.focus("#by-memory");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.getElementById("by-memory").getAttribute("aria-pressed") === "true");
    const byMemory = await machineShown(page);
    const memDoc = answers.get(byMemory.time);
    assert.deepEqual(byMemory.processes, readingsView(memDoc, { order: "memory" }).processes.rows.map((r) => [r.pid, r.name, r.cpu, r.memory]));
    assert.equal(await page.getAttribute("#by-cpu", "aria-pressed"), "false");
    step("the process table switched to by memory from the keyboard");

    // A history with a 12-hour hole (a machine asleep): drawn as a gap.
    const res = await fetch(`${target.base}/save_historical_data`, { method: "POST", body: historyWithHole() });
    await res.text();
    assert.equal(res.status, 200, "posting the history with a hole");
    await page.waitForFunction(() => Number(document.getElementById("chart").dataset.samples) >= 10080, null, { timeout: REFRESH_TIMEOUT });
    await page.waitForFunction(() => Number(document.getElementById("chart").dataset.gaps) >= 1);

    // The range picker: the chart shows the last 24 hours, and says so in the address.
    await page.click('#ranges button[data-range="24h"]');
    await page.waitForFunction(() => location.hash === "#range=24h");
    await page.waitForFunction(() => {
      const [min, max] = document.getElementById("chart").dataset.span.split(",").map(Number);
      return Math.abs(max - min - 86400) <= 2;
    }).catch(async (e) => { throw new Error(`the chart shows ${await page.getAttribute("#chart", "data-span")}, not 24 h: ${e.message}`); });
    // Zoomed in: the span joins the address; a reload shows the same view.
    await page.locator("#chart .u-over").scrollIntoViewIfNeeded();
    const box = await page.locator("#chart .u-over").boundingBox();
    const y = box.y + box.height / 2;
    await page.mouse.move(box.x + box.width * 0.8, y);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.95, y, { steps: 4 });
    await page.mouse.up();
    await page.waitForFunction(() => /^#range=24h&from=\d+&to=\d+$/.test(location.hash));
    const hash = await page.evaluate(() => location.hash);
    const [from, to] = hash.match(/from=(\d+)&to=(\d+)/).slice(1).map(Number);
    await page.reload();
    await page.waitForFunction((h) => location.hash === h && document.getElementById("chart").dataset.span !== "", hash);
    const reloaded = await page.evaluate(() => ({
      span: document.getElementById("chart").dataset.span.split(",").map(Number),
      pressed: [...document.querySelectorAll("#ranges button[aria-pressed=true]")].map((b) => b.dataset.range),
      resetZoom: !document.getElementById("reset-zoom").disabled,
    }));
    assert.ok(Math.abs(reloaded.span[0] - from) <= 1 && Math.abs(reloaded.span[1] - to) <= 1, `reloaded span ${reloaded.span}, address ${hash}`);
    assert.deepEqual(reloaded.pressed, ["24h"]);
    assert.ok(reloaded.resetZoom);
    await page.click("#reset-zoom");
    await page.waitForFunction(() => location.hash === "#range=24h");
    assert.ok(Number(await page.getAttribute("#chart", "data-gaps")) >= 1, "the hole is a gap in the last 24 hours");
    step(`a 12-hour hole is drawn as a gap; range 24 h and zoom ${hash} survived a reload; "Reset zoom" went back to the range`);

    // A hidden tab asks for nothing; shown again, it catches up at once.
    const setHidden = (hidden) => page.evaluate((h) => {
      Object.defineProperty(document, "hidden", { configurable: true, get: () => h });
      Object.defineProperty(document, "visibilityState", { configurable: true, get: () => (h ? "hidden" : "visible") });
      document.dispatchEvent(new Event("visibilitychange"));
    }, hidden);
    await setHidden(true);
    // What was on its way when the tab was hidden may still go out: the
    // live figures' answer takes up to a second, a sleeping loop wakes once.
    await new Promise((r) => setTimeout(r, 2500));
    const quietFrom = Date.now();
    await new Promise((r) => setTimeout(r, 6000));
    const whileHidden = requests.filter((r) => r.at >= quietFrom).map((r) => r.path);
    assert.deepEqual(whileHidden, [], "requests from a hidden tab");
    const shownAt = Date.now();
    await setHidden(false);
    const caughtUp = async () => {
      const paths = new Set(requests.filter((r) => r.at >= shownAt).map((r) => r.path));
      return ["/system_info", "/readings", "/readings/history"].every((p) => paths.has(p)) &&
        (paths.has("/history/since") || paths.has("/history"));
    };
    while (!(await caughtUp())) {
      assert.ok(Date.now() - shownAt < 3000, `shown again, the page asked only ${requests.filter((r) => r.at >= shownAt).map((r) => r.path)}`);
      await new Promise((r) => setTimeout(r, 100));
    }
    step(`hidden for ${((Date.now() - quietFrom) / 1000 + 2.5).toFixed(0)} s: no request; shown again: caught up within ${((Date.now() - shownAt) / 1000).toFixed(1)} s`);

    await page.goto(`${target.base}/#range=all`);
    await page.waitForFunction(() => Number(document.getElementById("machine").dataset.time) > 0 &&
      ["network-chart", "disks-chart"].every((id) => Number(document.getElementById(id).dataset.points) > 0));
    await page.screenshot({ path: screenshot, fullPage: true });
    step(`screenshot ${path.relative(root, screenshot)}`);

    // Phone-sized: nothing wider than the screen with every card shown.
    await page.setViewportSize({ width: 375, height: 740 });
    await page.waitForFunction(() => document.documentElement.scrollWidth <= document.documentElement.clientWidth,
      null, { timeout: 5000 }).catch(() => {});
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
    assert.ok(overflow <= 0, `the page with every card is ${overflow}px wider than a phone screen`);
    step("phone-sized with every card: no horizontal scroll");
    pageWatch.check();
    assert.deepEqual(problems, [], "console errors on the cards' page");
  } finally {
    busy?.kill();
    await page.close();
  }
}

// The steady cost as a section of bench/RESULTS.md.
function costReport(c, label) {
  const mbs = (bytesPerMinute) => (bytesPerMinute / 60 / 1e6).toFixed(4);
  const pct = (share) => `${(share * 100).toFixed(2)} %`;
  return [
    `## Dashboard with a month of samples (${c.large.samples.toLocaleString("en")}) in headless Chromium`,
    "",
    `The page open on ${label}, every card shown, one history sample a second and one`,
    `reading every 2 s arriving, measured for ${Math.round(c.large.seconds)} s a case (\`scripts/browser-test\`): the main thread's`,
    "busy share (Chromium's TaskDuration, wall-clock time in tasks), the renderer process's CPU time",
    "as a share of one core, and bytes as received, headers and bodies, all routes included.",
    `Load average of the shared 2-core machine during the run: ${c.loadAverage.map((l) => l.toFixed(1)).join(" ")}.`,
    "Goal: main thread busy at most 2 % of a core and at most 0.1 MB/s fetched, with the default motion.",
    "Before: the page of the previous release (two gauges gliding in a 0.4 s CSS transition of their",
    "arcs, no /readings cards), measured the same way on this machine against the service, at a",
    "load average of 10 to 12; its first draw was timed against the service, not the stand-in.",
    "",
    "| | before | after |",
    "|---|---:|---:|",
    `| main thread busy, ${c.large.samples.toLocaleString("en")} samples, default motion | 9.38 % | **${pct(c.large.busyShare)}** |`,
    `| renderer CPU, ${c.large.samples.toLocaleString("en")} samples, default motion | 8.67 % | ${pct(c.large.cpuShare)} |`,
    `| main thread busy, ${c.large.samples.toLocaleString("en")} samples, reduced motion | 2.12 % | the same: nothing moves |`,
    `| main thread busy, 1,000 samples, default motion | 7.95 % | ${pct(c.small.busyShare)} |`,
    `| fetched, ${c.large.samples.toLocaleString("en")} samples | 0.0008 MB/s | **${mbs(c.large.bytesPerMinute)} MB/s** |`,
    `| fetched, 1,000 samples | 0.0008 MB/s | ${mbs(c.small.bytesPerMinute)} MB/s |`,
    `| first draw after opening the page, ${c.large.samples.toLocaleString("en")} samples | 5.4 s | ${c.firstDrawSeconds.toFixed(1)} s |`,
    `| main thread busy, live view (last hour) with ${c.live.charts} charts over time (${c.live.label}) | – | **${pct(c.live.busyShare)}** |`,
    `| fetched, live view with the charts over time | – | ${mbs(c.live.bytesPerMinute)} MB/s |`,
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
  browser = await launchChromium();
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
  let readings404s = 0;     // a service without /readings: the new cards stay hidden
  let range404s = 0;        // a service without the store: the charts over time stay hidden
  let alerts404s = 0;       // a service without alerts: nothing of them shows
  let console404s = 0;
  const readingsRequests = [];
  const historyRequests = [];
  page.on("request", (r) => {
    const { pathname, search } = new URL(r.url());
    if (pathname.startsWith("/history")) historyRequests.push(pathname + search);
    if (pathname.startsWith("/readings")) readingsRequests.push(pathname + search);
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
    if (pathname === "/readings" && r.status() === 404) { readings404s++; return; }
    if (pathname === "/readings/range" && r.status() === 404) { range404s++; return; }
    if (pathname === "/alerts" && r.status() === 404) { alerts404s++; return; }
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

  // Then one that samples every second, with an alert that fires at once.
  writeConfig(dir, port, 1, LOW_RULE);
  service = await startService(dir, port, serviceLog);
  historyAnswered = false;
  recording = true;
  historyRequests.length = 0;
  readingsRequests.length = 0;
  since404s = readings404s = range404s = alerts404s = console404s = 0;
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

  // The service's own alert (the rule of LOW_RULE): in the banner with its
  // value, the memory card marked. (Waited for before the layout is taken:
  // the banner comes in above the cards.)
  if ((await fetch(`${base}/alerts`)).status !== 404) {
    await page.waitForSelector('#alerts li[data-rule="page_test"]', { timeout: 30000 });
    const alert = await page.evaluate(() => ({
      text: document.querySelector('#alerts li[data-rule="page_test"] .what').textContent,
      card: document.getElementById("memory-card").classList.contains("alerting"),
      mark: document.querySelector("#memory-card .alert-mark .sr-only")?.textContent,
    }));
    assert.match(alert.text, /^Warning: page_test at \d+\.\d%$/);
    assert.ok(alert.card, "the memory card is not marked");
    assert.equal(alert.mark, `Alert: ${alert.text}`);
    step(`the service's alert is on the page: "${alert.text}", the memory card marked`);
  } else step("no /alerts on this service: nothing of alerts shows");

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

  // Where things sit; checked again after the values have changed a while
  // (from the moment the process table, read at the second /readings, is in).
  await page.waitForFunction(() => document.getElementById("machine").hidden || document.getElementById("process-rows").rows.length > 0,
    null, { timeout: REFRESH_TIMEOUT }).catch(() => {});
  // Positions in the document, not the viewport: clicking a button below the
  // fold scrolls the page, which is not the page moving.
  // The charts over time grow as the young store gains series (a new row of
  // charts): what is below them is placed relative to their section's end.
  const layout = () => page.evaluate(() => {
    const overtime = document.getElementById("overtime").getBoundingClientRect();
    return ["cpu-gauge", "mem-gauge", "disk-bar", "host-name", "gpus", "chart", "download", "clear"].map((id) => {
      const r = document.getElementById(id).getBoundingClientRect();
      const y = r.top >= overtime.bottom ? `+${r.top - overtime.bottom}` : `${r.top + window.scrollY}`;
      return `${id} ${r.x + window.scrollX},${y} ${r.width}x${r.height}`;
    });
  });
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
  const expected404s = since404s + readings404s + range404s + alerts404s;
  if (console404s > expected404s) problems.push(`console: ${console404s - expected404s} more 404 error(s) than /history/since, /readings, /readings/range and /alerts answers`);
  assert.deepEqual(problems, [], "console errors or failed requests");
  step("no console errors, no failed requests");

  // A service without /readings (an older one): asked once, the new cards
  // stay hidden, the host card has no uptime, and nothing else complains.
  const readingsRoute = readings404s === 0;
  if (!readingsRoute) {
    assert.deepEqual(readingsRequests, ["/readings"], "the page asks /readings again after a 404");
    const fallback = await page.evaluate(() => ["machine", "cores", "host-uptime"].map((id) => document.getElementById(id).hidden));
    assert.deepEqual(fallback, [true, true, true], "the new cards on a service without /readings");
    step("no /readings on this service: asked once, the new cards stay hidden");
  }

  // A service without the store: the range route asked once, the charts
  // over time hidden, the history chart as before (checked above).
  const storeRoutes = range404s === 0;
  if (!storeRoutes) {
    assert.deepEqual(readingsRequests.filter((p) => p.startsWith("/readings/range")).map((p) => p.split("?")[0]), ["/readings/range"],
      "the page asks /readings/range again after a 404");
    assert.equal(await page.evaluate(() => document.getElementById("overtime-charts").hidden), true);
    step("no /readings/range on this service: asked once, the charts over time stay hidden");
  }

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

  // The new cards, against the service if it answers /readings, else
  // against the stand-in.
  if (!readingsRoute) fake = await startFakeService({ root });
  await machineCase(context, readingsRoute
    ? { base, real: true, wine: Boolean(process.env.HOSTPULSE_BIN?.includes("wine")) }
    : { base: fake.base });

  // The charts over time, against the service if it has the store, else
  // against the stand-in's; and the stand-in without a store.
  const overTimeTarget = storeRoutes
    ? { base, label: "the service", store: null }
    : { ...(fake ??= await startFakeService({ root })), label: "the stand-in service" };
  step(`charts over time against ${overTimeTarget.label}`);
  await overTimeCase(context, overTimeTarget, step, screenshot.replace(/\.png$/, "-week.png"));
  const live = await liveCost(context, overTimeTarget, MEASURE_SECONDS, step);
  // The alerts on the page, against the stand-in's /alerts; and a service
  // without the store and without alerts.
  await alertsCase(context, fake ??= await startFakeService({ root }), step, screenshot.replace(/\.png$/, "-alerts.png"));
  const noStore = await startFakeService({ root, store: false, alerts: false });
  try {
    await noStoreCase(context, noStore, step);
    await noAlertsCase(context, noStore, step);
  } finally {
    await noStore.close();
  }

  // A month of samples with every card shown, against the service if it can
  // feed the page incrementally and answers /readings, else against the
  // stand-in.
  const large = sinceRoute && readingsRoute
    ? { base, label: "the service" }
    : { ...(fake ??= await startFakeService({ root })), label: "the stand-in service (tests/browser/fake-service.mjs)", fake: true };
  const cost = await largeHistoryCase(context, large);
  cost.live = { ...live, label: overTimeTarget.label };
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
