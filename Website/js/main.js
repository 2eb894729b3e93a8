// The dashboard: live figures from /system_info, the wider view of the
// machine from /readings (with the last hour's rates from /readings/history),
// every reading over the range shown from /readings/range (overtime.js),
// the history chart from /history/since (the whole history once, then what is
// new at each refresh), its range picker and the two history buttons, and the
// active alerts from /alerts (alertview.js). Every
// value from the service is put on the page as text (textContent), never as
// markup. A hidden tab fetches nothing; shown again, it catches up at once.
import { systemView } from "./model.js";
import { pollLoop } from "./poll.js";
import { createFeed, sinceRequest, readSince, readFull, startOver } from "./history.js";
import { createChart } from "./chart.js";
import { readAddress, writeAddress, rangeSeconds } from "./address.js";
import { startMachine } from "./machine.js";
import { startOverTime } from "./overtime.js";
import { startAlerts } from "./alertview.js";
import { historyMarks } from "./alerts.js";
import { createMarkList } from "./marks.js";

const HISTORY_REFRESH_MS = 5000;
// An answer takes update_interval_seconds to arrive; anything far beyond that
// is treated as a failure.
const REQUEST_TIMEOUT_MS = 60000;

const $ = (id) => document.getElementById(id);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Resolves at once in a shown tab, else when the tab is shown again: every
// loop waits here before it fetches.
function visible() {
  if (!document.hidden) return Promise.resolve();
  return new Promise((resolve) => {
    const shown = () => {
      if (document.hidden) return;
      document.removeEventListener("visibilitychange", shown);
      resolve();
    };
    document.addEventListener("visibilitychange", shown);
  });
}

async function getJSON(path) {
  const res = await fetch(path, { cache: "no-store", signal: AbortSignal.timeout(REQUEST_TIMEOUT_MS) });
  // Bodies are always read to the end, so no answer is left half-received.
  const body = await res.text();
  if (!res.ok) throw new Error(`HTTP ${res.status}`);
  return JSON.parse(body);
}

// ---- one frame a step ----

// Each change to the page costs a frame drawn. The live figures come once a
// readings step (or once a second from a service without /readings); what the
// other loops have to show waits for them (at most FRAME_WAIT_MS), so the page
// draws about one frame a step, not one per answer. Keyed: a newer update of
// the same part replaces the waiting one.
const FRAME_WAIT_MS = 2500;
const waiting = new Map();
let waitTimer = null;

function showSoon(key, update) {
  waiting.set(key, update);
  waitTimer ??= setTimeout(showWaiting, FRAME_WAIT_MS);
}

function showWaiting() {
  clearTimeout(waitTimer);
  waitTimer = null;
  const updates = [...waiting.values()];
  waiting.clear();
  for (const update of updates) update();
}

// ---- live figures ----

// The figures come once a second and mostly repeat: only what changed is
// written, so an unchanged part of the page is not laid out and painted again.
function setText(id, text) {
  const el = $(id);
  if (el.textContent !== text) el.textContent = text;
}

function setFill(el, fraction) {
  const fill = String(fraction * 100);
  if (el.style.getPropertyValue("--fill") !== fill) el.style.setProperty("--fill", fill);
}

function setBar(fillEl, fraction) {
  const transform = `scaleX(${fraction})`;
  if (fillEl.style.transform !== transform) fillEl.style.transform = transform;
}

function setGauge(id, valueId, g) {
  const el = $(id);
  setFill(el, g.fraction);
  if (g.percent === null) el.removeAttribute("aria-valuenow");
  else el.setAttribute("aria-valuenow", String(g.percent));
  setText(valueId, g.text);
}

let shownAdapters = null;

function renderGPUs(view) {
  const adapters = JSON.stringify([view.gpus, view.amdLines]);
  if (adapters === shownAdapters) return;
  shownAdapters = adapters;
  const box = $("gpus");
  const template = $("gpu-card");
  const cards = view.gpus.map((gpu) => {
    if (gpu.noDetails) {
      const line = document.createElement("p");
      line.className = "muted no-details";
      line.textContent = "No graphics adapter details";
      return line;
    }
    const card = template.content.firstElementChild.cloneNode(true);
    const title = card.querySelector(".gpu-name");
    title.textContent = gpu.title;
    title.classList.toggle("na", gpu.titleMissing);
    const list = card.querySelector("dl");
    for (const f of gpu.fields) {
      const dt = document.createElement("dt");
      const dd = document.createElement("dd");
      dt.textContent = f.label;
      dd.textContent = f.value;
      if (f.missing) dd.classList.add("na");
      list.append(dt, dd);
    }
    return card;
  });
  if (cards.length === 0) {
    const none = document.createElement("p");
    none.className = "muted";
    none.textContent = "No graphics adapter reported.";
    cards.push(none);
  }
  box.replaceChildren(...cards);

  const amd = $("amd");
  amd.textContent = view.amdLines.join("\n");
  amd.hidden = view.amdLines.length === 0;
}

function render(info) {
  const view = systemView(info);
  overTime?.setMemory(view.memory.percent);
  setGauge("cpu-gauge", "cpu-value", view.cpu);
  setGauge("mem-gauge", "mem-value", view.memory);
  setText("mem-amount", view.memoryAmount);

  setBar($("disk-fill"), view.disk.fraction);
  if (view.disk.percent !== null) $("disk-bar").setAttribute("aria-valuenow", String(view.disk.percent));
  setText("disk-value", view.disk.percent === null ? "–" : `${view.disk.percent.toFixed(1)}% used`);
  setText("disk-free", view.disk.free);

  setText("host-name", view.host.hostname || "–");
  setText("host-platform", view.host.platform || "–");
  setText("host-version", view.host.version || "–");
  setText("host-os", view.host.os || "–");
  setText("title-host", view.host.hostname);
  const title = view.host.hostname ? `${view.host.hostname} · hostpulse` : "hostpulse";
  if (document.title !== title) document.title = title;

  renderGPUs(view);
  setText("updated", `Updated ${new Date().toLocaleTimeString()}`);
}

function showBanner(error, failures, wait) {
  const banner = $("banner");
  banner.textContent = `Service unreachable (${error.message || error}). Trying again in ${wait} s…`;
  banner.hidden = false;
}

function startLive() {
  pollLoop({
    fetchInfo: async () => { await visible(); return getJSON("/system_info"); },
    onData(info) {
      if (!$("banner").hidden) $("banner").hidden = true;
      render(info);
      showWaiting();
    },
    onError: showBanner,
    sleep,
    now: () => performance.now(),
    // In step with the readings where the service has them: one frame a step.
    minRoundMs: () => machine.stepMs(),
  });
}

// ---- history ----

// The range and zoom shown live in the address, so a link or a reload shows
// the same view.
const address = readAddress(location.hash);

function showAddress() {
  const hash = writeAddress(address);
  if (location.hash !== hash) history.replaceState(null, "", hash);
  for (const b of $("ranges").querySelectorAll("button")) {
    const pressed = String(b.dataset.range === address.range);
    if (b.getAttribute("aria-pressed") !== pressed) b.setAttribute("aria-pressed", pressed);
  }
  $("reset-zoom").disabled = address.zoom === null;
}

// One view for every time chart: a range picked, a span dragged across any
// chart, "Reset zoom", a double-click, an address typed in.
let overTime = null;
function viewChanged() {
  showAddress();
  overTime?.reload();
}

const historyMarkList = createMarkList();
$("chart").after(historyMarkList);

// The charts over time ask for their span first: that answer is the
// longest wait of the page's first draw.
overTime = startOverTime({
  visible, sleep, showSoon,
  view: () => address,
  rangeSeconds,
  zoom: zoomTo,
  reset: resetZoom,
});

const chart = createChart($("chart"), (zoom) => {
  address.zoom = zoom && { min: zoom.min, max: zoom.max };
  viewChanged();
}, historyMarkList);
{
  const zoom = address.zoom;
  chart.setRange(rangeSeconds(address.range));
  if (zoom) chart.setZoom(zoom);
  showAddress();
}
// An address typed or pasted in shows its view.
addEventListener("hashchange", () => {
  const wanted = readAddress(location.hash);
  if (writeAddress(wanted) === writeAddress(address)) return;
  Object.assign(address, wanted);
  chart.setRange(rangeSeconds(address.range));
  if (wanted.zoom) chart.setZoom(wanted.zoom);
  viewChanged();
});
$("ranges").addEventListener("click", (e) => {
  const button = e.target.closest("button[data-range]");
  if (!button) return;
  address.range = button.dataset.range;
  address.zoom = null;
  chart.setRange(rangeSeconds(address.range));
  viewChanged();
});

function zoomTo(min, max) {
  address.zoom = { min, max };
  chart.setZoom(address.zoom);
  viewChanged();
}

function resetZoom() {
  address.zoom = null;
  chart.resetZoom();
  viewChanged();
}

const feed = createFeed();
// Bumped by "Clear history", so an answer that was on its way before the
// clearing cannot put the old samples back on the chart.
let epoch = 0;

function showNote(text, error) {
  if ($("history-note").textContent !== text) $("history-note").textContent = text;
  $("history-note").classList.toggle("error", error);
}

function show(shown) {
  const mine = epoch;
  showSoon(shown.changed ? "history" : "history-note", () => {
    if (mine !== epoch) return;
    showNote(shown.note, shown.kind === "error");
    if (shown.changed) chart.show(feed.samples);
  });
}

async function fetchHistory(path) {
  const res = await fetch(path, { cache: "no-store", signal: AbortSignal.timeout(REQUEST_TIMEOUT_MS) });
  const body = await res.text();
  return { status: res.status, doc: res.ok ? JSON.parse(body) : null };
}

// One refresh: what is new since the last one, or the whole history from a
// service that cannot tell what is new.
async function refreshHistory() {
  const mine = epoch;
  try {
    if (feed.incremental) {
      const { sent, path } = sinceRequest(feed);
      const { status, doc } = await fetchHistory(path);
      if (mine !== epoch) return;
      const shown = readSince(feed, sent, status, doc);
      if (shown) { show(shown); return; }
    }
    const { status, doc } = await fetchHistory("/history");
    if (mine === epoch) show(readFull(feed, status, doc));
  } catch (error) {
    if (mine === epoch) showNote(`History could not be loaded (${error.message || error})`, true);
  }
}

async function historyLoop() {
  for (;;) {
    await visible();
    await refreshHistory();
    await sleep(HISTORY_REFRESH_MS);
  }
}

async function clearHistory() {
  if (!confirm("Clear the whole CPU and memory history on the service?")) return;
  const button = $("clear");
  button.disabled = true;
  epoch++;
  try {
    const res = await fetch("/save_historical_data", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ historical_data: [] }),
    });
    await res.text();
    if (!res.ok) throw new Error(`HTTP ${res.status}`);
    // The next refresh loads the new history whole.
    startOver(feed);
    chart.show(feed.samples);
    showNote("No history yet", false);
  } catch (error) {
    showNote(`History could not be cleared (${error.message || error})`, true);
  } finally {
    button.disabled = false;
  }
}

async function downloadHistory() {
  try {
    const res = await fetch("/history", { cache: "no-store" });
    const body = await res.text();
    if (res.status === 500 && !feed.seen) throw new Error("no history yet");
    if (!res.ok) throw new Error(`HTTP ${res.status}`);
    const blob = new Blob([body], { type: "application/json" });
    const url = URL.createObjectURL(blob);
    const a = document.createElement("a");
    const stamp = new Date().toISOString().slice(0, 19).replaceAll(":", "-");
    a.href = url;
    a.download = `hostpulse-history-${stamp}.json`;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  } catch (error) {
    $("history-note").textContent = `Nothing downloaded: ${error.message || error}`;
  }
}

$("clear").addEventListener("click", clearHistory);
$("download").addEventListener("click", downloadHistory);
$("reset-zoom").addEventListener("click", resetZoom);

// The footer: which build answers, asked once.
getJSON("/version").then((v) => { $("version").textContent = `${v.version} · ${v.target}`; }, () => {});

const machine = startMachine({ visible, sleep, showSoon, onReadings: (doc) => overTime.addLive(doc) });
startLive();
historyLoop();
startAlerts({
  visible, sleep, showSoon,
  onEvents(events) {
    overTime.setEvents(events);
    chart.setMarks(historyMarks(events));
  },
});
