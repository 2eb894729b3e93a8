// Turns a /readings answer into what the new cards show: texts, fractions
// and, for a part the machine does not report, the one muted line shown in
// its place. Pure: no DOM here.
import { formatRate, formatBitRate, formatSize, formatPercent, formatCelsius, formatWatts, formatDuration } from "./units.js";

const num = (v) => (typeof v === "number" && Number.isFinite(v) ? v : null);
const str = (v) => (typeof v === "string" ? v : "");
const list = (v) => (Array.isArray(v) ? v.filter((x) => x && typeof x === "object") : []);
const clamp = (f) => Math.min(1, Math.max(0, f));

// The lines shown where a part has nothing to show.
export const NONE = {
  cpu: "No per-processor figures from this machine",
  network: "No network interfaces reported",
  disks: "No disk activity reported",
  volumes: "No volumes reported",
  processes: "Reading the process table…",
  temperatures: "No temperature sensors reported",
  gpus: "No live graphics adapter figures",
};

function core(c, i) {
  const percent = num(c.busy_percent);
  return { label: `CPU ${i}`, percent, fraction: percent === null ? 0 : clamp(percent / 100), text: formatPercent(percent) };
}

function memoryShare(used, total) {
  return used !== null && total !== null && total > 0 ? clamp(used / total) : null;
}

// order: "cpu" or "memory" (the process table's sort); bits: network rates
// in bits per second.
export function readingsView(doc, { order = "cpu", bits = false } = {}) {
  const d = doc && typeof doc === "object" ? doc : {};
  const rate = bits ? formatBitRate : formatRate;

  const cores = list(d.cpu?.cores).map(core);
  const network = list(d.network).map((n) => ({
    name: str(n.name),
    up: n.up !== false,
    receive: rate(num(n.receive_bytes_per_second)),
    transmit: rate(num(n.transmit_bytes_per_second)),
  }));
  const disks = list(d.disks).map((k) => ({
    name: str(k.name),
    read: formatRate(num(k.read_bytes_per_second)),
    write: formatRate(num(k.write_bytes_per_second)),
    busy: num(k.busy_percent) === null ? "" : `${formatPercent(k.busy_percent)} busy`,
  }));
  const volumes = list(d.volumes).map((v) => {
    const size = num(v.size_bytes);
    const free = num(v.free_bytes);
    const share = memoryShare(size !== null && free !== null ? size - free : null, size);
    return {
      name: str(v.name),
      fileSystem: str(v.file_system),
      fraction: share ?? 0,
      used: share === null ? "–" : `${formatPercent(share * 100)} used`,
      free: `${formatSize(free)} free of ${formatSize(size)}`,
    };
  });

  let processes = null;
  const p = d.processes;
  if (p && typeof p === "object") {
    const key = order === "memory" ? "memory" : "cpu";
    const rows = list(p.top)
      .map((r) => ({ pid: num(r.pid), name: str(r.name), cpu: num(r.cpu_percent), memory: num(r.memory_bytes) }))
      // Highest first; equal figures by pid, so rows do not swap places.
      .sort((a, b) => (b[key] ?? -1) - (a[key] ?? -1) || (a.pid ?? 0) - (b.pid ?? 0))
      .slice(0, 10)
      .map((r) => ({ pid: r.pid === null ? "–" : String(r.pid), name: r.name || "–", cpu: formatPercent(r.cpu), memory: formatSize(r.memory) }));
    processes = { count: num(p.count), rows };
  }

  const temperatures = list(d.temperatures).map((t) => ({ name: str(t.name), value: formatCelsius(num(t.celsius)) }));
  const gpus = list(d.gpus).map((g) => {
    const used = num(g.memory_used_bytes);
    const total = num(g.memory_total_bytes);
    const fields = [
      ["Load", num(g.utilization_percent) === null ? null : formatPercent(g.utilization_percent)],
      ["Memory", used === null ? null : total === null ? formatSize(used) : `${formatSize(used)} of ${formatSize(total)}`],
      ["Temperature", num(g.temperature_celsius) === null ? null : formatCelsius(g.temperature_celsius)],
      ["Power", num(g.power_watts) === null ? null : formatWatts(g.power_watts)],
      ["Fan", num(g.fan_percent) === null ? null : formatPercent(g.fan_percent)],
    ].filter(([, v]) => v !== null).map(([label, value]) => ({ label, value }));
    return { name: str(g.name) || "Graphics adapter", fields };
  });

  return {
    time: num(d.time),
    uptime: num(d.uptime_seconds) === null ? "" : formatDuration(d.uptime_seconds),
    cores, network, disks, volumes, processes, temperatures, gpus,
  };
}
