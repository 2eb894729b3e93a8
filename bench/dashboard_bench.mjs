// The charts over time in headless Chromium against the service itself, its
// store filled with days of readings: the first draw of every chart for 7
// days, a range switch, the cursor's frames, the live view's cost and a
// hidden tab's fetches. Prints the figures and writes them as Markdown.
//   node bench/dashboard_bench.mjs BUILD_DIR [REPORT.md]
// BUILD_DIR holds hostpulse and bench/fill_store (the release tree of `make bench`).
// Environment: STORE_DAYS (14), LIVE_SECONDS (60), HIDDEN_SECONDS (30),
// CURSOR_SECONDS (3), ROUNDS (5: first draws and switches each measured so
// often; judged by the median, the worst shown beside it), CHROMIUM
// (/usr/bin/chromium), MACHINE (recorded: this machine's readings;
// synthetic: the store bench's 64-core server), KEEP (keep the folder).
//
// "Drawn": each chart's plot sets data-drawn (performance.now(), ms from the
// page's navigation) when it has drawn its canvas; a script put in the page
// logs every such change with the span the plot showed then.
import { spawn, execFileSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launchChromium } from "../tests/browser/chromium.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const build = path.resolve(process.argv[2] ?? path.join(root, "build-bench"));
const reportPath = process.argv[3] ?? null;
const DAYS = Number(process.env.STORE_DAYS ?? 14);
const LIVE_SECONDS = Number(process.env.LIVE_SECONDS ?? 60);
const HIDDEN_SECONDS = Number(process.env.HIDDEN_SECONDS ?? 30);
const CURSOR_SECONDS = Number(process.env.CURSOR_SECONDS ?? 3);
const ROUNDS = Number(process.env.ROUNDS ?? 5);
const MACHINE = process.env.MACHINE ?? "recorded";
const WAIT_MS = 60000;
const RANGE = { "1h": 3600, "6h": 21600, "24h": 86400, "7d": 604800, "30d": 2592000, "1y": 31536000 };

const t0 = Date.now();
const say = (what) => console.error(`[${((Date.now() - t0) / 1000).toFixed(1)} s] ${what}`);

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.on("error", reject);
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

async function waitPort(port, child) {
  const deadline = Date.now() + WAIT_MS;
  for (;;) {
    if (child.exitCode !== null) throw new Error(`the service ended with status ${child.exitCode}`);
    const open = await new Promise((resolve) => {
      const s = net.connect(port, "127.0.0.1", () => { s.destroy(); resolve(true); });
      s.on("error", () => resolve(false));
    });
    if (open) return;
    if (Date.now() > deadline) throw new Error("the service did not open its port");
    await new Promise((r) => setTimeout(r, 50));
  }
}

// Every draw of a chart, with its panel and span, in the order drawn.
const DRAW_LOG = () => {
  window.drawLog = [];
  new MutationObserver((records) => {
    for (const r of records) {
      const plot = r.target;
      const [from, to] = (plot.dataset.span ?? "0,0").split(",").map(Number);
      window.drawLog.push({ id: plot.closest(".panel")?.dataset.id, at: Number(plot.dataset.drawn), seconds: to - from });
    }
  }).observe(document, { subtree: true, attributes: true, attributeFilter: ["data-drawn"] });
};

// Waits (bounded) until every chart has drawn `seconds` after `since`
// (ms, the page's clock); resolves to the last chart's first such draw.
async function lastChartDrawn(page, seconds, since) {
  const handle = await page.waitForFunction(({ seconds, since }) => {
    const ids = [...document.querySelectorAll("#panels .panel")].map((p) => p.dataset.id);
    if (ids.length === 0) return false;
    const first = new Map();
    for (const d of window.drawLog) {
      if (d.at >= since && Math.abs(d.seconds - seconds) <= 2 && !first.has(d.id)) first.set(d.id, d.at);
    }
    if (!ids.every((id) => first.has(id))) return false;
    return { charts: ids.length, at: Math.max(...ids.map((id) => first.get(id))) };
  }, { seconds, since }, { timeout: WAIT_MS, polling: 50 });
  return handle.jsonValue();
}

// The page's last /readings/range: time in the request (start to the last
// byte) and bytes.
const lastRangeFetch = (page) => page.evaluate(() => {
  const e = performance.getEntriesByType("resource").filter((r) => r.name.includes("/readings/range?") && !r.name.includes("format=csv")).pop();
  return e ? { ms: e.responseEnd - e.startTime, start: e.startTime, end: e.responseEnd, bytes: e.encodedBodySize } : null;
});

// CPU seconds of the renderers' main threads so far (a renderer's first
// thread, /proc/PID/task/PID): the main thread's own work, which a loaded
// machine does not stretch as it stretches the wall-clock time of its tasks.
const TICKS = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim()) || 100;
async function mainThreadCpu(browserCdp) {
  const { processInfo } = await browserCdp.send("SystemInfo.getProcessInfo");
  let ticks = 0;
  for (const p of processInfo.filter((x) => x.type === "renderer")) {
    try {
      const fields = fs.readFileSync(`/proc/${p.id}/task/${p.id}/stat`, "utf8").replace(/^.*\) /, "").split(" ");
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch { /* the renderer ended */ }
  }
  return ticks / TICKS;
}

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

const work = fs.mkdtempSync(path.join(fs.existsSync("/dev/shm") ? "/dev/shm" : os.tmpdir(), "hostpulse-dashbench-"));
let service = null;
let browser = null;
const serviceLog = [];
const figures = { machine: MACHINE, days: DAYS, loadBefore: os.loadavg() };

try {
  // The store: what the service would have written over the last DAYS days.
  const store = path.join(work, "readings.db");
  say(`filling ${store} with ${DAYS} days of the ${MACHINE} machine's readings`);
  const filled = Date.now();
  execFileSync(path.join(build, "bench/fill_store"), [store, `--days=${DAYS}`, `--machine=${MACHINE}`], { stdio: ["ignore", "inherit", "inherit"] });
  figures.fillSeconds = (Date.now() - filled) / 1000;
  figures.storeMiB = fs.statSync(store).size / 1048576;

  // The service beside it, on loopback, with its own configuration.
  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  fs.mkdirSync(path.join(work, "json"));
  fs.writeFileSync(path.join(work, "json/config.json"), JSON.stringify({
    port, update_interval_seconds: 1, save_history_seconds: 5, store_path: store,
  }, null, 2) + "\n");
  fs.cpSync(path.join(root, "Website"), path.join(work, "Website"), { recursive: true });
  fs.cpSync(path.join(root, "Trayicon"), path.join(work, "Trayicon"), { recursive: true });
  if (!fs.existsSync(path.join(work, "Website/vendor/uPlot.esm.js"))) throw new Error("Website/vendor is missing: run scripts/web-deps");
  service = spawn(path.join(build, "hostpulse"), [], {
    cwd: work,
    env: { ...process.env, PATH: `${path.join(root, "scripts/bin")}:${process.env.PATH}` },
    stdio: ["ignore", "pipe", "pipe"],
  });
  service.stdout.on("data", (d) => serviceLog.push(d.toString()));
  service.stderr.on("data", (d) => serviceLog.push(d.toString()));
  await waitPort(port, service);
  // /history answers 500 until the service first writes its history file
  // (save_history_seconds after the start): open the page once it is there.
  for (const until = Date.now() + 15000; Date.now() < until; await new Promise((r) => setTimeout(r, 250))) {
    if ((await fetch(`${base}/history`)).status === 200) break;
  }
  say(`service on ${base}`);

  browser = await launchChromium();
  const browserCdp = await browser.newBrowserCDPSession();
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 }, colorScheme: "light" });
  await context.addInitScript(DRAW_LOG);
  const problems = [];
  const newPage = async () => {
    const page = await context.newPage();
    page.setDefaultTimeout(WAIT_MS);
    page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
    page.on("console", (m) => { if (m.type() === "error") problems.push(`console: ${m.text()}`); });
    page.on("response", (r) => { if (r.status() >= 500) problems.push(`answer ${r.status()}: ${new URL(r.url()).pathname}`); });
    return page;
  };

  // ---- the first draw of every chart for 7 days, from opening the page ----
  figures.firstDraw = [];
  let page = null;
  for (let round = 0; round < ROUNDS; round++) {
    const opened = await newPage();
    await opened.goto(`${base}/#range=7d`);
    const drawn = await lastChartDrawn(opened, RANGE["7d"], 0);
    const fetch = await lastRangeFetch(opened);
    figures.firstDraw.push({ ms: drawn.at, charts: drawn.charts, fetch });
    say(`7 days, first draw of all ${drawn.charts} charts: ${drawn.at} ms after the page opened ` +
      `(/readings/range from ${fetch?.start.toFixed(0)} to ${fetch?.end.toFixed(0)} ms, ${fetch?.bytes} bytes)`);
    if (round < ROUNDS - 1) await opened.close();
    else page = opened;
  }

  // ---- switching range: the click to the last chart drawn ----
  figures.switches = [];
  for (let round = 0; round < ROUNDS; round++) {
    for (const range of ["24h", "30d", "6h", "1y", "7d"]) {
      const clicked = await page.evaluate((r) => {
        const at = performance.now();
        document.querySelector(`#ranges button[data-range="${r}"]`).click();
        return at;
      }, range);
      const drawn = await lastChartDrawn(page, RANGE[range], clicked);
      const fetch = await lastRangeFetch(page);
      figures.switches.push({ range, ms: drawn.at - clicked, charts: drawn.charts, fetch });
      say(`switch to ${range}: ${(drawn.at - clicked).toFixed(0)} ms to the last of ${drawn.charts} charts drawn ` +
        `(/readings/range ${fetch?.ms.toFixed(0)} ms, ${fetch?.bytes} bytes)`);
      // Between switches, as a user would: a moment to look.
      await page.waitForTimeout(500);
    }
  }

  // ---- the cursor: every chart on screen, the pointer moved across one ----
  const tall = await page.evaluate(() => {
    const s = document.getElementById("overtime");
    return Math.ceil(s.getBoundingClientRect().height) + 40;
  });
  await page.setViewportSize({ width: 1280, height: Math.max(900, tall) });
  await page.evaluate(() => document.getElementById("overtime").scrollIntoView({ block: "start" }));
  // The charts take the new size, then stand still.
  await page.waitForTimeout(1500);
  const over = page.locator('#panels .panel[data-id="cpu-memory"] .u-over');
  const box = await over.boundingBox();
  await page.evaluate(() => {
    // Per frame: did every chart's readout move to a new moment since the last frame?
    window.cursorFrames = { frames: 0, moved: 0, all: 0, longest: 0, last: null, times: null, run: true };
    const readouts = () => [...document.querySelectorAll("#panels .panel .readout")];
    const tick = (now) => {
      const f = window.cursorFrames;
      if (!f.run) return;
      const times = readouts().map((r) => r.dataset.time);
      if (f.last !== null) {
        f.frames++;
        f.longest = Math.max(f.longest, now - f.last);
        if (f.times) {
          const changed = times.filter((t, i) => t !== f.times[i]).length;
          if (changed > 0) f.moved++;
          if (changed === times.length) f.all++;
        }
      }
      f.last = now;
      f.times = times;
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  const metric = async (name) => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === name).value;
  const busy0 = await metric("TaskDuration");
  const main0 = await mainThreadCpu(browserCdp);
  const y = box.y + box.height / 2;
  // Pointer moves sent without waiting for each to be handled, every 8 ms
  // (faster than frames come: Chromium hands a frame the latest of them),
  // back and forth across the plot a few pixels at a time.
  const started = Date.now();
  let moves = 0;
  let x = 0;
  await new Promise((resolve) => {
    const timer = setInterval(() => {
      if (Date.now() - started >= CURSOR_SECONDS * 1000) { clearInterval(timer); resolve(); return; }
      x = (x + 5) % (2 * box.width);
      moves++;
      cdp.send("Input.dispatchMouseEvent", { type: "mouseMoved", x: box.x + (x < box.width ? x : 2 * box.width - x), y }).catch(() => {});
    }, 8);
  });
  const cursorSeconds = (Date.now() - started) / 1000;
  const cursorBusy = ((await metric("TaskDuration")) - busy0) / cursorSeconds;
  const cursorMain = ((await mainThreadCpu(browserCdp)) - main0) / cursorSeconds;
  const frames = await page.evaluate(() => { window.cursorFrames.run = false; return window.cursorFrames; });
  const charts = await page.locator("#panels .panel").count();
  figures.cursor = {
    seconds: cursorSeconds, moves, charts, height: Math.max(900, tall), busyShare: cursorBusy, mainShare: cursorMain,
    mainMsPerFrame: (cursorMain * cursorSeconds * 1000) / Math.max(1, frames.frames),
    framesPerSecond: frames.frames / cursorSeconds, movedPerSecond: frames.moved / cursorSeconds,
    allPerSecond: frames.all / cursorSeconds, longestFrameMs: frames.longest,
  };
  say(`cursor over ${cursorSeconds.toFixed(1)} s, ${moves} pointer moves, ${charts} charts on a 1280×${Math.max(900, tall)} screen: ` +
    `${figures.cursor.framesPerSecond.toFixed(1)} frames/s, ${figures.cursor.allPerSecond.toFixed(1)} a second with every chart's cursor moved, ` +
    `longest frame ${frames.longest.toFixed(0)} ms, main thread ${(cursorBusy * 100).toFixed(0)} % busy, its CPU ${(cursorMain * 100).toFixed(0)} % ` +
    `(${figures.cursor.mainMsPerFrame.toFixed(1)} ms a frame)`);
  await page.close();

  // ---- the live view, left open: main thread and bytes; then hidden ----
  const live = await newPage();
  const liveCdp = await context.newCDPSession(live);
  let bytes = 0;
  const requests = [];
  liveCdp.on("Network.loadingFinished", (e) => { bytes += e.encodedDataLength; });
  live.on("request", (r) => requests.push({ at: Date.now(), path: new URL(r.url()).pathname }));
  await liveCdp.send("Network.enable");
  await liveCdp.send("Performance.enable");
  await live.goto(`${base}/`);
  await lastChartDrawn(live, RANGE["1h"], 0);
  await live.evaluate(() => document.getElementById("overtime").scrollIntoView({ block: "start" }));
  // The first draws and the first live steps are not the steady state.
  await live.waitForTimeout(5000);
  const liveMetric = async (name) => (await liveCdp.send("Performance.getMetrics")).metrics.find((m) => m.name === name).value;
  const rendererCpu = async () => (await browserCdp.send("SystemInfo.getProcessInfo")).processInfo
    .filter((p) => p.type === "renderer").reduce((sum, p) => sum + p.cpuTime, 0);
  const liveBusy0 = await liveMetric("TaskDuration");
  const cpu0 = await rendererCpu();
  const liveMain0 = await mainThreadCpu(browserCdp);
  const bytes0 = bytes;
  const liveStarted = Date.now();
  await live.waitForTimeout(LIVE_SECONDS * 1000);
  const liveSeconds = (Date.now() - liveStarted) / 1000;
  figures.live = {
    seconds: liveSeconds,
    charts: await live.locator("#panels .panel").count(),
    busyShare: ((await liveMetric("TaskDuration")) - liveBusy0) / liveSeconds,
    cpuShare: ((await rendererCpu()) - cpu0) / liveSeconds,
    mainShare: ((await mainThreadCpu(browserCdp)) - liveMain0) / liveSeconds,
    bytesPerSecond: (bytes - bytes0) / liveSeconds,
  };
  say(`live view with ${figures.live.charts} charts for ${liveSeconds.toFixed(0)} s: main thread ${(figures.live.busyShare * 100).toFixed(2)} % busy, its CPU ${(figures.live.mainShare * 100).toFixed(2)} %, ` +
    `renderer CPU ${(figures.live.cpuShare * 100).toFixed(2)} % of a core, ${(figures.live.bytesPerSecond / 1e6).toFixed(4)} MB/s fetched`);

  // Hidden: headless Chromium keeps every page "visible" (a minimised window
  // or a tab behind another stays so), so the document is told it is hidden
  // as a browser tells a tab in the background: document.hidden,
  // visibilityState and the visibilitychange event.
  const setHidden = (hidden) => live.evaluate((h) => {
    Object.defineProperty(document, "hidden", { configurable: true, get: () => h });
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => (h ? "hidden" : "visible") });
    document.dispatchEvent(new Event("visibilitychange"));
  }, hidden);
  await setHidden(true);
  // What was on its way when the tab was hidden may still finish: a live
  // answer takes up to a second, a sleeping loop wakes once.
  await live.waitForTimeout(3000);
  const quietFrom = Date.now();
  const hiddenBytes0 = bytes;
  await live.waitForTimeout(HIDDEN_SECONDS * 1000);
  figures.hidden = {
    seconds: (Date.now() - quietFrom) / 1000,
    requests: requests.filter((r) => r.at >= quietFrom).map((r) => r.path),
    bytes: bytes - hiddenBytes0,
  };
  say(`hidden for ${figures.hidden.seconds.toFixed(0)} s: ${figures.hidden.requests.length} requests (${figures.hidden.requests.join(" ")}), ${figures.hidden.bytes} bytes`);
  await setHidden(false);
  await live.close();
  figures.problems = problems;
  figures.loadAfter = os.loadavg();
} finally {
  await browser?.close().catch(() => {});
  if (service && service.exitCode === null) {
    await new Promise((resolve) => { service.once("exit", resolve); service.kill("SIGTERM"); });
  }
  if (!process.env.KEEP) fs.rmSync(work, { recursive: true, force: true });
}

const met = (ok) => (ok ? "met" : "**not met**");
const firstMs = figures.firstDraw.map((f) => f.ms);
const switchMs = figures.switches.map((s) => s.ms);
const byRange = (r) => figures.switches.filter((s) => s.range === r);
const fetchMs = (list) => median(list.map((x) => x.fetch?.ms ?? 0)).toFixed(0);
const kb = (list) => (median(list.map((x) => x.fetch?.bytes ?? 0)) / 1000).toFixed(0);
const report = [
  `## Dashboard: the charts over time against the service, ${figures.days} days in the store`,
  "",
  `\`bench/dashboard_bench.mjs\`: the release build on loopback with its own configuration, its store`,
  `(\`store_path\`) written beforehand by \`bench/fill_store\` through the store's own functions: ${figures.days} days`,
  `ending now of ${figures.machine === "recorded" ? "this machine's recorded readings (bench/data/readings.csv, looped)" : "the store bench's synthetic 64-core server"},`,
  `a step every 2 s (step, minute and hour tiers as the service keeps them; ${figures.storeMiB.toFixed(1)} MiB, filled in ${figures.fillSeconds.toFixed(0)} s).`,
  "Headless Chromium, a 1280×900 window. \"Drawn\": the chart's canvas drawn for that span (the plot's",
  "`data-drawn`, set by its draw hook). First draw: a new page opened at `#range=7d`, from navigation",
  `to the last chart's first draw. Switch: a range button clicked on the 7-day view, to the last chart`,
  `drawn with the new span. ${ROUNDS} rounds each, judged by the median; the /readings/range column is the`,
  "request's time in the page (sent to the last byte, median), part of the figure before it.",
  `Load average of the shared ${os.cpus().length}-core machine: ${figures.loadBefore.map((l) => l.toFixed(1)).join(" ")} before, ${figures.loadAfter.map((l) => l.toFixed(1)).join(" ")} after.`,
  "",
  "| figure | measured | /readings/range | target |",
  "|---|---:|---:|---|",
  `| first draw of all ${figures.firstDraw[0].charts} charts, 7 days (median; worst) | ${median(firstMs).toFixed(0)} ms; ${Math.max(...firstMs).toFixed(0)} ms | ${fetchMs(figures.firstDraw)} ms, ${kb(figures.firstDraw)} kB | ≤ 1000 ms: ${met(median(firstMs) <= 1000)} |`,
  ...["24h", "30d", "6h", "1y", "7d"].map((r) => {
    const ms = byRange(r).map((s) => s.ms);
    return `| switch to ${r} (median; worst) | ${median(ms).toFixed(0)} ms; ${Math.max(...ms).toFixed(0)} ms | ${fetchMs(byRange(r))} ms, ${kb(byRange(r))} kB | ≤ 300 ms: ${met(median(ms) <= 300)} |`;
  }),
  `| cursor: frames a second with every chart's cursor moved (${figures.cursor.charts} charts on a 1280×${figures.cursor.height} screen, ${figures.cursor.moves} pointer moves in ${figures.cursor.seconds.toFixed(1)} s) | ${figures.cursor.allPerSecond.toFixed(1)} (of ${figures.cursor.framesPerSecond.toFixed(1)} frames; longest ${figures.cursor.longestFrameMs.toFixed(0)} ms; main thread's CPU ${figures.cursor.mainMsPerFrame.toFixed(1)} ms a frame, ${(figures.cursor.mainShare * 100).toFixed(0)} % of a core; busy ${(figures.cursor.busyShare * 100).toFixed(0)} % of the time) | | ≥ 50: ${met(figures.cursor.allPerSecond >= 50)} |`,
  `| live view (last hour, ${figures.live.charts} charts) over ${figures.live.seconds.toFixed(0)} s: main thread's CPU (busy share of the time; the renderer's CPU, all threads) | ${(figures.live.mainShare * 100).toFixed(2)} % (${(figures.live.busyShare * 100).toFixed(2)} %; ${(figures.live.cpuShare * 100).toFixed(2)} %) | | ≤ 2 %: ${met(figures.live.mainShare <= 0.02)} |`,
  `| live view, fetched | ${(figures.live.bytesPerSecond / 1e6).toFixed(4)} MB/s | | ≤ 0.1 MB/s: ${met(figures.live.bytesPerSecond <= 1e5)} |`,
  `| hidden tab, requests over ${figures.hidden.seconds.toFixed(0)} s | ${figures.hidden.requests.length} (${figures.hidden.bytes} bytes) | | none: ${met(figures.hidden.requests.length === 0)} |`,
  "",
  figures.problems.length ? `Page errors seen: ${figures.problems.join("; ")}\n` : "",
].join("\n");
console.log(report);
if (reportPath) fs.writeFileSync(reportPath, report);
console.error(JSON.stringify(figures));
