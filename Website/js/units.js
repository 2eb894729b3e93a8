// Figures in units a person reads at a glance: rates in decimal steps
// (KB/s, MB/s, or bits per second for networks), sizes in binary ones (GiB),
// durations in days, hours and minutes. Pure: no DOM here.

const DASH = "–";

function finite(v) {
  return typeof v === "number" && Number.isFinite(v);
}

// Three significant figures at most, so a figure keeps its width: 1.23, 12.3, 123.
function short(v) {
  if (v >= 100) return v.toFixed(0);
  if (v >= 10) return v.toFixed(1);
  return v.toFixed(2);
}

function scaled(v, base, units) {
  if (!finite(v) || v < 0) return DASH;
  let i = 0;
  while (v >= base * 0.9995 && i < units.length - 1) { v /= base; i++; }
  // Whole units need no fraction: "512 B", not "512.00 B".
  return i === 0 ? `${Math.round(v)} ${units[0]}` : `${short(v)} ${units[i]}`;
}

// Bytes per second: "0 B/s", "1.20 KB/s", "35.4 MB/s".
export function formatRate(bytesPerSecond) {
  return scaled(bytesPerSecond, 1000, ["B/s", "KB/s", "MB/s", "GB/s", "TB/s"]);
}

// Bytes per second as bits per second: "9.60 kbit/s", "1.00 Gbit/s".
export function formatBitRate(bytesPerSecond) {
  if (!finite(bytesPerSecond)) return DASH;
  return scaled(bytesPerSecond * 8, 1000, ["bit/s", "kbit/s", "Mbit/s", "Gbit/s", "Tbit/s"]);
}

// A size in bytes: "512 B", "1.50 KiB", "74.5 GiB".
export function formatSize(bytes) {
  return scaled(bytes, 1024, ["B", "KiB", "MiB", "GiB", "TiB", "PiB"]);
}

// A share in percent, one decimal below 10: "0.5%", "12%", "100%".
export function formatPercent(v) {
  if (!finite(v)) return DASH;
  return v < 9.95 ? `${v.toFixed(1)}%` : `${Math.round(v)}%`;
}

export function formatCelsius(v) {
  return finite(v) ? `${Math.round(v)} °C` : DASH;
}

export function formatWatts(v) {
  return finite(v) ? `${v < 100 ? v.toFixed(1) : Math.round(v)} W` : DASH;
}

// Seconds of uptime: "45 s", "12 min", "3 h 5 min", "2 days 4 h".
export function formatDuration(seconds) {
  if (!finite(seconds) || seconds < 0) return DASH;
  const s = Math.floor(seconds);
  if (s < 60) return `${s} s`;
  const minutes = Math.floor(s / 60);
  if (minutes < 60) return `${minutes} min`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours} h ${minutes % 60} min`;
  const days = Math.floor(hours / 24);
  return `${days} day${days === 1 ? "" : "s"} ${hours % 24} h`;
}

// Tick labels of a rate axis: the same units as the figures, shortest form.
export function rateTicks(ticks, bits) {
  return ticks.map((v) => (v === 0 ? "0" : bits ? formatBitRate(v) : formatRate(v)));
}
