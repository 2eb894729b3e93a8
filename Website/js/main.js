// The dashboard: live figures from /system_info, the history chart from
// /history, and the two history buttons. Every value from the service is put
// on the page as text (textContent), never as markup.
import { systemView } from "./model.js";
import { pollLoop } from "./poll.js";
import { readHistoryAnswer } from "./history.js";
import { createChart } from "./chart.js";

const HISTORY_REFRESH_MS = 5000;
// An answer takes update_interval_seconds to arrive; anything far beyond that
// is treated as a failure.
const REQUEST_TIMEOUT_MS = 60000;

const $ = (id) => document.getElementById(id);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function getJSON(path) {
  const res = await fetch(path, { cache: "no-store", signal: AbortSignal.timeout(REQUEST_TIMEOUT_MS) });
  // Bodies are always read to the end, so no answer is left half-received.
  const body = await res.text();
  if (!res.ok) throw new Error(`HTTP ${res.status}`);
  return JSON.parse(body);
}

// ---- live figures ----

function setGauge(id, valueId, g) {
  const el = $(id);
  el.style.setProperty("--fill", String(g.fraction * 100));
  if (g.percent === null) el.removeAttribute("aria-valuenow");
  else el.setAttribute("aria-valuenow", String(g.percent));
  $(valueId).textContent = g.text;
}

function renderGPUs(view) {
  const box = $("gpus");
  const template = $("gpu-card");
  const cards = view.gpus.map((gpu) => {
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
  setGauge("cpu-gauge", "cpu-value", view.cpu);
  setGauge("mem-gauge", "mem-value", view.memory);
  $("mem-amount").textContent = view.memoryAmount;

  $("disk-bar").style.setProperty("--fill", String(view.disk.fraction * 100));
  if (view.disk.percent !== null) $("disk-bar").setAttribute("aria-valuenow", String(view.disk.percent));
  $("disk-value").textContent = view.disk.percent === null ? "–" : `${view.disk.percent.toFixed(1)}% used`;
  $("disk-free").textContent = view.disk.free;

  $("host-name").textContent = view.host.hostname || "–";
  $("host-platform").textContent = view.host.platform || "–";
  $("host-version").textContent = view.host.version || "–";
  $("host-os").textContent = view.host.os || "–";
  $("title-host").textContent = view.host.hostname;
  document.title = view.host.hostname ? `${view.host.hostname} · hostpulse` : "hostpulse";

  renderGPUs(view);
  $("updated").textContent = `Updated ${new Date().toLocaleTimeString()}`;
}

function showBanner(error, failures, wait) {
  const banner = $("banner");
  banner.textContent = `Service unreachable (${error.message || error}). Trying again in ${wait} s…`;
  banner.hidden = false;
}

function startLive() {
  pollLoop({
    fetchInfo: () => getJSON("/system_info"),
    onData(info) {
      $("banner").hidden = true;
      render(info);
    },
    onError: showBanner,
    sleep,
    now: () => performance.now(),
  });
}

// ---- history ----

const chart = createChart($("chart"), (zoomed) => { $("reset-zoom").disabled = !zoomed; });
let seenSamples = false;
// Bumped by "Clear history", so an answer that was on its way before the
// clearing cannot put the old samples back on the chart.
let generation = 0;

function showHistory(status, doc) {
  const shown = readHistoryAnswer(status, doc, seenSamples);
  $("history-note").textContent = shown.note;
  $("history-note").classList.toggle("error", shown.kind === "error");
  if (shown.series) chart.update(shown.series);
  if (shown.kind === "data") seenSamples = true;
}

async function refreshHistory() {
  const mine = generation;
  try {
    const res = await fetch("/history", { cache: "no-store", signal: AbortSignal.timeout(REQUEST_TIMEOUT_MS) });
    const body = await res.text();
    const doc = res.ok ? JSON.parse(body) : null;
    if (mine === generation) showHistory(res.status, doc);
  } catch (error) {
    if (mine === generation) {
      $("history-note").textContent = `History could not be loaded (${error.message || error})`;
      $("history-note").classList.add("error");
    }
  }
}

async function historyLoop() {
  for (;;) {
    await refreshHistory();
    await sleep(HISTORY_REFRESH_MS);
  }
}

async function clearHistory() {
  if (!confirm("Clear the whole CPU and memory history on the service?")) return;
  const button = $("clear");
  button.disabled = true;
  generation++;
  try {
    const res = await fetch("/save_historical_data", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ historical_data: [] }),
    });
    await res.text();
    if (!res.ok) throw new Error(`HTTP ${res.status}`);
    showHistory(200, { historical_data: [] });
  } catch (error) {
    $("history-note").textContent = `History could not be cleared (${error.message || error})`;
    $("history-note").classList.add("error");
  } finally {
    button.disabled = false;
  }
}

async function downloadHistory() {
  try {
    const res = await fetch("/history", { cache: "no-store" });
    const body = await res.text();
    if (res.status === 500 && !seenSamples) throw new Error("no history yet");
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
$("reset-zoom").addEventListener("click", () => chart.resetZoom());

// The footer: which build answers, asked once.
getJSON("/version").then((v) => { $("version").textContent = `${v.version} · ${v.target}`; }, () => {});

startLive();
historyLoop();
