// The stand-in's store of readings, for /readings/range and
// /readings/processes as the store's routes answer them: every series a
// function of time (figures that move), kept at a 2 s step for the last two
// days, by the minute for 90 days, by the hour before that, from `start` on.
// Two holes: the service was down for ten minutes (`down`: no series, no
// processes), and the temperature sensor and the graphics adapter went away
// six hours ago (the live /readings of the stand-in has neither).

export const STEP = 2;
const TIERS = [["step", STEP, 2 * 86400], ["minute", 60, 90 * 86400], ["hour", 3600, Infinity]];
const MAX_SPAN_PROCESSES = 86400;
// At most this many samples of the formulas per bucket: a bucket of a long
// span is summarised from samples spread across it.
const SAMPLES_PER_BUCKET = 8;

function hash(text) {
  let h = 7;
  for (const c of text) h = (h * 31 + c.charCodeAt(0)) % 1000003;
  return h;
}

// series name -> value at time t (before quantising).
const SERIES = {
  "cpu.busy_percent": (t) => 35 + 25 * Math.sin(t / 900) + 10 * Math.sin(t / 37),
  "memory.used_percent": (t) => 42 + 3 * Math.sin(t / 5000),
  "memory.used_bytes": (t) => 17e9 * (0.42 + 0.03 * Math.sin(t / 5000)),
  "memory.total_bytes": () => 17e9,
  "processes.count": (t) => 200 + Math.round(10 * Math.sin(t / 700)),
  ...Object.fromEntries([0, 1, 2, 3].map((c) => [`core.busy_percent[${c}]`, (t) => 50 + 45 * Math.sin(t / (300 + 60 * c) + c)])),
  "network.receive_bytes_per_second[eth0]": (t) => 125000 + 120000 * Math.sin(t / 400),
  "network.transmit_bytes_per_second[eth0]": (t) => 20000 + 18000 * Math.sin(t / 130),
  "network.receive_bytes_per_second[wlan0]": () => 0,
  "network.transmit_bytes_per_second[wlan0]": () => 0,
  "disk.read_bytes_per_second[nvme0n1]": (t) => 1.5e6 + 1.4e6 * Math.sin(t / 250),
  "disk.write_bytes_per_second[nvme0n1]": (t) => 4e5 + 3.9e5 * Math.sin(t / 90),
  "disk.busy_percent[nvme0n1]": (t) => 20 + 19 * Math.sin(t / 250),
  "disk.read_bytes_per_second[sda]": () => 0,
  "disk.write_bytes_per_second[sda]": (t) => (Math.floor(t / STEP) % 10 === 0 ? 40960 : 0),
  "volume.used_bytes[/]": (t) => 170e9 + (t % 86400) * 1000,
  "volume.free_bytes[/]": (t) => 80e9 - (t % 86400) * 1000,
  "temperature.celsius[acpitz]": (t) => 45 + 8 * Math.sin(t / 1200),
  "gpu.utilization_percent[0]": (t) => 50 + 40 * Math.sin(t / 1500),
  "gpu.temperature_celsius[0]": (t) => 60 + 10 * Math.sin(t / 1500),
};
// The store keeps integers of each series' scale.
const scaleOf = (name) => (name.includes("celsius") ? 0.1 : name.includes("percent") ? 0.01 : 1);
const SCALES = new Map(Object.keys(SERIES).map((name) => [name, scaleOf(name)]));
const quantise = (name, v) => {
  const s = SCALES.get(name) ?? scaleOf(name);
  return s === 1 ? Math.round(v) : Math.round(Math.round(v / s) * s * 100) / 100;
};

export function createFakeStore(now = Date.now() / 1000) {
  const start = Math.floor(now - 40 * 86400);
  const down = [Math.floor(now - 40 * 60), Math.floor(now - 30 * 60)];
  const sensorGone = Math.floor(now - 6 * 3600);
  const names = Object.keys(SERIES);

  // The raw value at step time t, or null where nothing was read.
  let nowS = Date.now() / 1000;
  function at(name, t) {
    if (t < start || t > nowS || (t >= down[0] && t < down[1])) return null;
    if ((name.startsWith("temperature.") || name.startsWith("gpu.")) && t >= sensorGone) return null;
    return quantise(name, SERIES[name](t));
  }

  // { avg, min, max } over the bucket [t, t + w), or nulls where empty.
  function bucket(name, t, w) {
    const first = Math.ceil(t / STEP) * STEP;
    const count = Math.max(1, Math.ceil((t + w - first) / STEP));
    const every = Math.max(1, Math.ceil(count / SAMPLES_PER_BUCKET));
    let sum = 0;
    let n = 0;
    let min = Infinity;
    let max = -Infinity;
    for (let i = 0; i < count; i += every) {
      const v = at(name, first + i * STEP);
      if (v === null) continue;
      sum += v;
      n++;
      min = Math.min(min, v);
      max = Math.max(max, v);
    }
    if (n === 0) return { avg: null, min: null, max: null };
    return { avg: quantise(name, sum / n), min, max };
  }

  // The answer of /readings/range for its query, or { error } for a 400.
  function range(params) {
    nowS = Date.now() / 1000;
    const num = (key, fallback) => {
      if (!params.has(key)) return fallback;
      const v = Number(params.get(key));
      return Number.isFinite(v) && params.get(key).trim() !== "" ? v : NaN;
    };
    const to = num("to", Math.floor(Date.now() / 1000));
    const from = num("from", to - 3600);
    const points = num("points", 1000);
    if ([to, from, points].some(Number.isNaN)) return { error: "from, to and points must be numbers" };
    if (!(from < to)) return { error: "from must be before to" };
    if (!Number.isInteger(points) || points < 1 || points > 100000) return { error: "points must be 1 to 100000" };
    const wanted = params.getAll("series");
    const chosen = wanted.length === 0 ? names : names.filter((n) => wanted.some((w) => n === w || n.startsWith(`${w}.`)));
    const age = Date.now() / 1000 - from;
    const [tier, tierStep] = TIERS.find(([, , keep]) => age <= keep);
    const w = Math.max(tierStep, Math.ceil((to - from) / points / tierStep) * tierStep);
    const first = Math.floor(from / w) * w;
    const time = [];
    for (let t = first; t < to && time.length < points; t += w) time.push(t);
    const aggregated = w > STEP;
    const out = { from, to, tier, step_seconds: w, time, series: {} };
    if (aggregated) { out.min = {}; out.max = {}; }
    for (const name of chosen) {
      const cells = time.map((t) => (aggregated ? bucket(name, t, w) : { avg: at(name, t) }));
      out.series[name] = cells.map((c) => c.avg);
      if (aggregated) {
        out.min[name] = cells.map((c) => c.min);
        out.max[name] = cells.map((c) => c.max);
      }
    }
    return { answer: out };
  }

  function rangeCSV(answer) {
    const cols = Object.keys(answer.series);
    const header = ["time", ...cols.flatMap((c) => (answer.min ? [c, `${c} min`, `${c} max`] : [c]))];
    const cell = (v) => (v === null ? "" : String(v));
    const rows = answer.time.map((t, i) => [t, ...cols.flatMap((c) => (answer.min
      ? [answer.series[c][i], answer.min[c][i], answer.max[c][i]] : [answer.series[c][i]]).map(cell))].join(","));
    return `${[header.join(","), ...rows].join("\n")}\n`;
  }

  // The top processes of minute m, by CPU and by memory (none while down).
  function minute(m) {
    if (m < start || m + 60 > Date.now() / 1000 + 60 || (m + 60 > down[0] && m < down[1])) return null;
    const k = Math.floor(m / 60);
    const list = [
      { pid: 1234, name: "chromium", cpu_percent: quantise("x_percent", 5 + (k % 40)), memory_bytes: 412000000 + (k % 7) * 1e6 },
      { pid: 4321, name: "postgres: writer", cpu_percent: quantise("x_percent", 1 + (k % 3)), memory_bytes: 1.9e9 },
      { pid: 2000 + (k % 100), name: `job-${k % 100}`, cpu_percent: quantise("x_percent", (k % 60) / 2), memory_bytes: 5e7 + (hash(String(k)) % 1000) * 1e5 },
      { pid: 77, name: "hostpulse", cpu_percent: 0.5, memory_bytes: 12e6 },
    ];
    return {
      time: m,
      by_cpu: [...list].sort((a, b) => b.cpu_percent - a.cpu_percent || a.pid - b.pid),
      by_memory: [...list].sort((a, b) => b.memory_bytes - a.memory_bytes || a.pid - b.pid),
    };
  }

  function processes(params) {
    const nowS = Math.floor(Date.now() / 1000);
    const to = params.has("to") ? Number(params.get("to")) : nowS;
    const from = params.has("from") ? Number(params.get("from")) : to - 60;
    if (!Number.isFinite(from) || !Number.isFinite(to) || !(from < to)) return { error: "from must be before to" };
    if (to - from > MAX_SPAN_PROCESSES) return { error: "span must be at most 24 hours" };
    const minutes = [];
    // Both ends included, as the store answers.
    for (let m = Math.ceil(from / 60) * 60; m <= to; m += 60) {
      const one = minute(m);
      if (one) minutes.push(one);
    }
    return { answer: { minutes } };
  }

  return { range, rangeCSV, processes, start, down, sensorGone, names };
}

// The stand-in's alerts, as /alerts answers them: the CPU busy for twenty
// minutes (warning), the volume "/" filling up (warning fifty minutes ago,
// critical five minutes ago), and a temperature that was too high three days
// ago for ten minutes. Times are fixed when it is made, relative to `now`.
export function createFakeAlerts(now = Date.now() / 1000) {
  const t = (secondsAgo) => Math.round((now - secondsAgo) * 1000) / 1000;
  const ev = (time, rule, device, series, from, to, value, threshold) =>
    ({ time, rule, device, series, from, to, value, threshold, gone: false });
  const events = [
    ev(t(3 * 86400), "temperature", "acpitz", "temperature.celsius[acpitz]", "ok", "warning", 86.5, 85),
    ev(t(3 * 86400 - 600), "temperature", "acpitz", "temperature.celsius[acpitz]", "warning", "ok", 79.2, 85),
    ev(t(50 * 60), "volume", "/", "volume.used_percent[/]", "ok", "warning", 90.1, 90),
    ev(t(20 * 60), "cpu", "", "cpu.busy_percent", "ok", "warning", 93.5, 90),
    ev(t(5 * 60), "volume", "/", "volume.used_percent[/]", "warning", "critical", 96.2, 95),
  ];
  const active = [
    { rule: "cpu", device: "", series: "cpu.busy_percent", level: "warning", since: events[3].time, value: 93.5 },
    { rule: "volume", device: "/", series: "volume.used_percent[/]", level: "critical", since: events[2].time, value: 96.2 },
  ];
  return { active, events };
}
