// The alerts as the page shows them: an answer of /alerts read into the
// active alerts and the events, which card an alert marks, which time chart
// an event is a mark on, and the texts people read. Pure: no DOM here.
import { splitName } from "./range.js";
import { formatRate, formatSize, formatWatts } from "./units.js";

const LEVELS = ["ok", "warning", "critical"];
const num = (v) => (typeof v === "number" && Number.isFinite(v) ? v : null);
const text = (v) => (typeof v === "string" ? v : "");
const level = (v) => (LEVELS.includes(v) ? v : null);

// An answer of /alerts as { active: [{ rule, device, series, level, since,
// value }], events: [{ time, rule, device, series, from, to, value,
// threshold, gone }] }: the active alerts worst first (then oldest first),
// the events oldest first. Entries it cannot read (no rule, an unknown
// level, no time) are left out; an answer that is no object throws.
export function readAlerts(doc) {
  if (!doc || typeof doc !== "object" || Array.isArray(doc)) throw new Error("an unreadable /alerts answer");
  const list = (v) => (Array.isArray(v) ? v.filter((x) => x && typeof x === "object") : []);
  const active = list(doc.active)
    .map((a) => ({ rule: text(a.rule), device: text(a.device), series: text(a.series), level: level(a.level), since: num(a.since), value: num(a.value) }))
    .filter((a) => a.rule && (a.level === "warning" || a.level === "critical"))
    .sort((a, b) => LEVELS.indexOf(b.level) - LEVELS.indexOf(a.level) || (a.since ?? 0) - (b.since ?? 0) || (a.rule < b.rule ? -1 : a.rule > b.rule ? 1 : 0));
  const events = list(doc.events)
    .map((e) => ({
      time: num(e.time), rule: text(e.rule), device: text(e.device), series: text(e.series),
      from: level(e.from), to: level(e.to), value: num(e.value), threshold: num(e.threshold), gone: e.gone === true,
    }))
    .filter((e) => e.rule && e.time !== null && e.from && e.to)
    .sort((a, b) => a.time - b.time);
  return { active, events };
}

// The worst level among the active alerts: "critical", "warning" or "ok".
export function worstLevel(active) {
  return active.reduce((w, a) => (LEVELS.indexOf(a.level) > LEVELS.indexOf(w) ? a.level : w), "ok");
}

// Which facility's card a reading facility's failure marks.
const FACILITY_CARDS = {
  cpu: "cpu-card", network: "network-card", disks: "disks-card", volumes: "volumes-card", uptime: "host-card",
  processes: "processes-card", temperatures: "temperatures-card", gpus: "gpu-live-card",
};
const GROUP_CARDS = {
  cpu: "cpu-card", core: "cpu-card", memory: "memory-card", volume: "volumes-card", temperature: "temperatures-card",
  disk: "disks-card", gpu: "gpu-live-card", network: "network-card", processes: "processes-card",
};

// The id of the card that shows a series ("volume.used_percent[/]" ->
// "volumes-card"), or null for one no card shows. The store's own failing
// marks the charts over time, which it feeds.
export function cardOf(series) {
  const p = splitName(series);
  if (!p) return null;
  if (p.group === "health") {
    if (p.figure === "reading_failing") return FACILITY_CARDS[p.device] ?? null;
    if (p.figure === "store_failing") return "overtime";
    return null;
  }
  return GROUP_CARDS[p.group] ?? null;
}

// The marks of each card: Map card id -> { level (the worst), alerts }.
export function cardMarks(active) {
  const cards = new Map();
  for (const a of active) {
    const id = cardOf(a.series);
    if (!id) continue;
    const mark = cards.get(id) ?? { level: "ok", alerts: [] };
    mark.alerts.push(a);
    if (LEVELS.indexOf(a.level) > LEVELS.indexOf(mark.level)) mark.level = a.level;
    cards.set(id, mark);
  }
  return cards;
}

// The id of the time chart (range.js panelsOf) whose series an event's
// series is, among `panelIds` the page draws; an event of a series no chart
// draws (a failing facility, the store, the count of processes) goes on the
// CPU and memory chart, else on the first. Null when there is no chart.
export function panelOf(series, panelIds) {
  const ids = new Set(panelIds);
  const p = splitName(series);
  let id = null;
  if (p) {
    const { group, figure, device } = p;
    if (group === "cpu" || group === "memory") id = "cpu-memory";
    else if (group === "core") id = "cores";
    else if (group === "network") id = `network-${device}`;
    else if (group === "disk") id = figure === "busy_percent" ? "disk-busy" : `disk-${device}`;
    else if (group === "volume") id = "volumes";
    else if (group === "temperature") id = "temperatures";
    else if (group === "gpu") id = `gpu-${figure}`;
  }
  if (id !== null && ids.has(id)) return id;
  if (ids.has("cpu-memory")) return "cpu-memory";
  return panelIds[0] ?? null;
}

// The events within a span as marks, by chart: Map panel id -> [{ time,
// level, text }], oldest first. An event is a mark where its time is within
// [span.from, span.to].
export function marksByPanel(events, span, panelIds) {
  const out = new Map();
  if (!span) return out;
  for (const e of events) {
    if (e.time < span.from || e.time > span.to) continue;
    const id = panelOf(e.series, panelIds);
    if (id === null) continue;
    if (!out.has(id)) out.set(id, []);
    out.get(id).push({ time: e.time, level: e.to, text: eventText(e) });
  }
  return out;
}

// The marks of the history chart (CPU and memory load): the events of the
// CPU's and the memory's series, whatever the span (the chart leaves out
// what it does not show).
export function historyMarks(events) {
  return events.filter((e) => ["cpu", "memory"].includes(splitName(e.series)?.group))
    .map((e) => ({ time: e.time, level: e.to, text: eventText(e) }));
}

// A value in its series' unit: "93.5%", "82 °C", "1.20 GiB"; a failing
// facility or store says so.
export function formatAlertValue(series, v) {
  if (v === null || v === undefined || !Number.isFinite(v)) return "–";
  const p = splitName(series);
  const figure = p?.figure ?? "";
  if (p?.group === "health") return v >= 1 ? "failing" : "working";
  // One decimal, as the log line has it: 90.4% is past a threshold of 90.
  if (figure.endsWith("percent")) return `${v.toFixed(1)}%`;
  if (figure.includes("celsius")) return `${v.toFixed(1)} °C`;
  if (figure.endsWith("bytes_per_second")) return formatRate(v);
  if (figure.endsWith("bytes")) return formatSize(v);
  if (figure.endsWith("watts")) return formatWatts(v);
  return String(Math.round(v * 10) / 10);
}

const capital = (s) => s.charAt(0).toUpperCase() + s.slice(1);
const named = (x) => (x.device ? `${x.rule} ${x.device}` : x.rule);

// An active alert's level and name: "Critical: volume /".
export function alertLabel(a) {
  return `${capital(a.level)}: ${named(a)}`;
}

// One active alert for the banner: "Critical: volume / at 96.2%".
export function alertText(a) {
  return `${alertLabel(a)} at ${formatAlertValue(a.series, a.value)}`;
}

// One event for a chart's list of marks: "cpu warning (93.5%)",
// "cpu cleared (41%, was warning)", "volume /mnt cleared (gone)".
export function eventText(e) {
  const what = e.to === "ok" ? "cleared" : e.to;
  const detail = e.gone ? "gone" : formatAlertValue(e.series, e.value);
  const was = e.to === "ok" || LEVELS.indexOf(e.to) < LEVELS.indexOf(e.from) ? `, was ${e.from}` : "";
  return `${named(e)} ${what} (${detail}${was})`;
}

// What the page shows, as one string: the page writes the banner, the
// cards and the marks again only when it changes.
export function alertsSignature(active) {
  return JSON.stringify(active.map((a) => [a.rule, a.device, a.level, a.since, a.value]));
}
