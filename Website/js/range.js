// Every reading over a span of time, as the page holds it: the request for
// /readings/range, its answer read into columns, the charts those columns
// make, the live feed appended to the answer of the last hour, and the
// request for a minute's processes. Pure: the page does the fetching and the
// drawing.

// The store keeps hourly figures for two years by default: "all" asks for
// that much, and the store answers what it holds.
export const ALL_SECONDS = 730 * 86400;
// Bounds of `points`: one a pixel column of the widest chart.
export const MIN_POINTS = 60;
export const MAX_POINTS = 4000;

// The span shown for a view of the address ({ range, zoom }), at `now`
// (Unix seconds): a zoom is a past span and stands still; a range ends now
// and follows it. `rangeSeconds` is null for "all".
export function spanOf(view, rangeSeconds, now) {
  if (view.zoom) return { from: Math.floor(view.zoom.min), to: Math.ceil(view.zoom.max), follows: false };
  const to = Math.ceil(now);
  return { from: to - (rangeSeconds ?? ALL_SECONDS), to, follows: true };
}

export function pointsFor(width) {
  const n = Math.round(Number(width) || 0);
  return Math.min(MAX_POINTS, Math.max(MIN_POINTS, n));
}

// Points to ask for with the charts' section `width` px wide: one a pixel
// column of the widest chart's plot (the section's inside, less the value
// axis).
export function sectionPoints(width) {
  return pointsFor((width || 800) - 2 * 16 - 92);
}

// The request for a span's readings, every series at once.
export function rangeURL(span, points, format = "json") {
  const params = new URLSearchParams({ from: String(Math.floor(span.from)), to: String(Math.ceil(span.to)), points: String(pointsFor(points)) });
  if (format === "csv") params.set("format", "csv");
  return `/readings/range?${params}`;
}

const num = (v) => (typeof v === "number" && Number.isFinite(v) ? v : null);
const column = (list, n) => (Array.isArray(list) && list.length === n ? list.map(num) : null);

// An answer of /readings/range in columns: { from, to, tier, step, time,
// aggregated, series: Map name -> { avg, min, max } } (min and max null
// when the answer does not aggregate; a null value is a gap). Throws on an
// answer it cannot read.
export function readRange(doc) {
  if (!doc || typeof doc !== "object" || !Array.isArray(doc.time) || !doc.series || typeof doc.series !== "object") {
    throw new Error("an unreadable /readings/range answer");
  }
  const n = doc.time.length;
  const time = doc.time.map(num);
  if (time.some((t, i) => t === null || (i > 0 && t <= time[i - 1]))) throw new Error("/readings/range: times out of order");
  const aggregated = Boolean(doc.min && doc.max && typeof doc.min === "object" && typeof doc.max === "object");
  const series = new Map();
  for (const [name, list] of Object.entries(doc.series)) {
    const avg = column(list, n);
    if (!avg) throw new Error(`/readings/range: series ${name} has not ${n} values`);
    const min = aggregated ? column(doc.min[name], n) : null;
    const max = aggregated ? column(doc.max[name], n) : null;
    series.set(name, { avg, min: min && max ? min : null, max: min && max ? max : null });
  }
  return {
    from: num(doc.from) ?? time[0] ?? 0,
    to: num(doc.to) ?? time[n - 1] ?? 0,
    tier: typeof doc.tier === "string" ? doc.tier : "",
    step: num(doc.step_seconds) ?? 0,
    time,
    aggregated,
    series,
  };
}

// The names of the series with at least one figure in the span: a sensor
// gone for the whole span gets no chart.
export function namesWithData(range) {
  return [...range.series].filter(([, c]) => c.avg.some((v) => v !== null)).map(([name]) => name);
}

// The first bucket time with any figure, or null when the answer has none.
// "All" asks for as far back as the store can keep; where the readings
// start later, the page asks again from there for a finer view.
export function firstReading(range) {
  for (let i = 0; i < range.time.length; i++) {
    for (const c of range.series.values()) if (c.avg[i] !== null) return range.time[i];
  }
  return null;
}

// "disk.read_bytes_per_second[sda]" -> { group: "disk", figure: "read_bytes_per_second", device: "sda" }
export function splitName(name) {
  const m = /^([^.[\]]+)\.([^[\]]+?)(?:\[(.*)\])?$/.exec(name);
  return m ? { group: m[1], figure: m[2], device: m[3] ?? null } : null;
}

// Numbers sort as numbers ("2" before "10"), names as text.
function byDevice(a, b) {
  const na = Number(a);
  const nb = Number(b);
  if (a !== "" && b !== "" && Number.isInteger(na) && Number.isInteger(nb)) return na - nb;
  return a < b ? -1 : a > b ? 1 : 0;
}

const GPU_FIGURES = [
  ["utilization_percent", "Graphics load", "percent"],
  ["memory_used_bytes", "Graphics memory used", "size"],
  ["temperature_celsius", "Graphics temperature", "celsius"],
  ["power_watts", "Graphics power", "watts"],
  ["fan_percent", "Graphics fan", "percent"],
];

// The charts for a set of series names, in the page's order: { id, title,
// unit (percent|rate|size|celsius|watts|heat), series: [{ name, label }] }.
// A group with nothing in the answer has no chart.
export function panelsOf(names) {
  const parsed = [...names].map((name) => ({ name, ...splitName(name) })).filter((p) => p.group);
  const pick = (group, figure) => parsed.filter((p) => p.group === group && p.figure === figure)
    .sort((a, b) => byDevice(a.device ?? "", b.device ?? ""));
  const devices = (group, figures) => [...new Set(parsed.filter((p) => p.group === group && figures.includes(p.figure)).map((p) => p.device ?? ""))]
    .sort(byDevice);
  const has = (name) => parsed.some((p) => p.name === name);
  const panels = [];

  const main = [["cpu.busy_percent", "CPU"], ["memory.used_percent", "Memory"]].filter(([n]) => has(n));
  if (main.length > 0) panels.push({ id: "cpu-memory", title: "CPU and memory", unit: "percent", series: main.map(([name, label]) => ({ name, label })) });

  const cores = pick("core", "busy_percent");
  if (cores.length > 0) panels.push({ id: "cores", title: `Logical processors (${cores.length})`, unit: "heat", series: cores.map((p) => ({ name: p.name, label: `CPU ${p.device}` })) });

  for (const dev of devices("network", ["receive_bytes_per_second", "transmit_bytes_per_second"])) {
    const series = [["receive_bytes_per_second", "Received"], ["transmit_bytes_per_second", "Sent"]]
      .map(([f, label]) => ({ name: `network.${f}[${dev}]`, label })).filter((s) => has(s.name));
    panels.push({ id: `network-${dev}`, title: `Network ${dev}`, unit: "rate", series });
  }
  for (const dev of devices("disk", ["read_bytes_per_second", "write_bytes_per_second"])) {
    const series = [["read_bytes_per_second", "Read"], ["write_bytes_per_second", "Written"]]
      .map(([f, label]) => ({ name: `disk.${f}[${dev}]`, label })).filter((s) => has(s.name));
    panels.push({ id: `disk-${dev}`, title: `Disk ${dev}`, unit: "rate", series });
  }
  const busy = pick("disk", "busy_percent");
  if (busy.length > 0) panels.push({ id: "disk-busy", title: "Disks busy", unit: "percent", series: busy.map((p) => ({ name: p.name, label: p.device })) });

  const used = pick("volume", "used_bytes");
  if (used.length > 0) panels.push({ id: "volumes", title: "Volumes used", unit: "size", series: used.map((p) => ({ name: p.name, label: p.device })) });

  const temps = pick("temperature", "celsius");
  if (temps.length > 0) panels.push({ id: "temperatures", title: "Temperatures", unit: "celsius", series: temps.map((p) => ({ name: p.name, label: p.device })) });

  for (const [figure, title, unit] of GPU_FIGURES) {
    const list = pick("gpu", figure);
    if (list.length > 0) panels.push({ id: `gpu-${figure}`, title, unit, series: list.map((p) => ({ name: p.name, label: `GPU ${p.device}` })) });
  }
  return panels;
}

// A chart's columns for uPlot: time, then for each series its average and,
// when aggregated, its minimum and maximum (the band). A series missing from
// the answer is all gaps.
export function columnsOf(panel, range) {
  const n = range.time.length;
  const gaps = () => new Array(n).fill(null);
  const out = [range.time];
  for (const s of panel.series) {
    const col = range.series.get(s.name);
    out.push(col?.avg ?? gaps());
    if (range.aggregated) out.push(col?.min ?? gaps(), col?.max ?? gaps());
  }
  return out;
}

// One step of the live feed (a /readings answer, and the memory load of
// /system_info in percent, or null) as series values, named as the store
// names them.
export function liveValues(doc, memoryPercent = null) {
  const values = new Map();
  const d = doc && typeof doc === "object" ? doc : {};
  const list = (v) => (Array.isArray(v) ? v.filter((x) => x && typeof x === "object") : []);
  const set = (name, v) => { if (num(v) !== null) values.set(name, v); };
  const cores = list(d.cpu?.cores);
  cores.forEach((c, i) => set(`core.busy_percent[${i}]`, c.busy_percent));
  const busy = cores.map((c) => num(c.busy_percent));
  // The machine's CPU load: every logical processor together.
  if (busy.length > 0 && busy.every((v) => v !== null)) set("cpu.busy_percent", busy.reduce((a, b) => a + b, 0) / busy.length);
  set("memory.used_percent", memoryPercent);
  for (const n of list(d.network)) {
    set(`network.receive_bytes_per_second[${n.name}]`, n.receive_bytes_per_second);
    set(`network.transmit_bytes_per_second[${n.name}]`, n.transmit_bytes_per_second);
  }
  for (const k of list(d.disks)) {
    set(`disk.read_bytes_per_second[${k.name}]`, k.read_bytes_per_second);
    set(`disk.write_bytes_per_second[${k.name}]`, k.write_bytes_per_second);
    set(`disk.busy_percent[${k.name}]`, k.busy_percent);
  }
  for (const v of list(d.volumes)) {
    const size = num(v.size_bytes);
    const free = num(v.free_bytes);
    if (size !== null && free !== null) set(`volume.used_bytes[${v.name}]`, size - free);
  }
  for (const t of list(d.temperatures)) set(`temperature.celsius[${t.name}]`, t.celsius);
  list(d.gpus).forEach((g, i) => {
    for (const [figure] of GPU_FIGURES) set(`gpu.${figure}[${i}]`, g[figure]);
  });
  return values;
}

// Appends one live step at `time` to a range's columns (an aggregated range
// gets the value as its own minimum and maximum too), then drops the rows
// before `keepFrom`. A series the range holds but the step lacks gets a gap;
// one the step brings first gets gaps before. A step not after the newest
// row held is dropped. Returns whether the columns changed.
export function appendLive(range, time, values, keepFrom = -Infinity) {
  const n = range.time.length;
  if (num(time) === null || (n > 0 && time <= range.time[n - 1])) return false;
  for (const [name, v] of values) {
    if (range.series.has(name)) continue;
    const gaps = () => new Array(n).fill(null);
    range.series.set(name, { avg: gaps(), min: range.aggregated ? gaps() : null, max: range.aggregated ? gaps() : null });
  }
  range.time.push(time);
  for (const [name, col] of range.series) {
    const v = values.has(name) ? values.get(name) : null;
    col.avg.push(v);
    col.min?.push(v);
    col.max?.push(v);
  }
  let cut = 0;
  while (cut < range.time.length - 1 && range.time[cut] < keepFrom) cut++;
  if (cut > 0) {
    range.time.splice(0, cut);
    for (const col of range.series.values()) for (const c of [col.avg, col.min, col.max]) c?.splice(0, cut);
  }
  range.to = Math.max(range.to, time);
  range.from = Math.max(range.from, keepFrom);
  return true;
}

// The minute holding a moment, and the request for its processes.
export function minuteOf(t) {
  return Math.floor(t / 60) * 60;
}

// (Both ends are included: the minute's last second is its end.)
export function processesURL(t) {
  const m = minuteOf(t);
  return `/readings/processes?from=${m}&to=${m + 59}`;
}

// The answer of /readings/processes for one minute: { time, byCpu, byMemory }
// (rows { pid, name, cpu, memory }), or null when the minute has none.
export function readProcesses(doc, t) {
  const minutes = Array.isArray(doc?.minutes) ? doc.minutes.filter((m) => m && typeof m === "object") : [];
  const m = minuteOf(t);
  const found = minutes.find((x) => minuteOf(num(x.time) ?? -1) === m) ?? null;
  if (!found) return null;
  const rows = (list) => (Array.isArray(list) ? list : []).filter((r) => r && typeof r === "object")
    .map((r) => ({ pid: num(r.pid), name: typeof r.name === "string" ? r.name : "", cpu: num(r.cpu_percent), memory: num(r.memory_bytes) }));
  const byCpu = rows(found.by_cpu);
  const byMemory = rows(found.by_memory);
  if (byCpu.length === 0 && byMemory.length === 0) return null;
  return { time: num(found.time), byCpu, byMemory };
}

// The index of the row at or before `t` (the bucket that holds it), or -1.
export function indexAt(time, t) {
  let lo = 0;
  let hi = time.length - 1;
  let found = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (time[mid] <= t) { found = mid; lo = mid + 1; } else hi = mid - 1;
  }
  return found;
}
