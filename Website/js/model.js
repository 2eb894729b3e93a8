// Turns a /system_info answer into the texts and fractions the page shows.
// Pure: no DOM here, so it can be tested outside a browser.

const MISSING = "N/A";

// Labels of the adapter fields, in the order they are shown; fields not
// listed here follow in key order under their own names.
const GPU_FIELDS = [
  ["driver_version", "Driver"],
  ["uuid", "UUID"],
  ["temperature_gpu", "Temperature"],
  ["utilization_gpu", "GPU load"],
  ["utilization_mem", "Memory load"],
  ["memory_total", "Memory total"],
  ["memory_used", "Memory used"],
  ["memory_free", "Memory free"],
  ["encoder_utilization", "Encoder"],
  ["decoder_utilization", "Decoder"],
  ["fan_speed", "Fan"],
  ["clock_speed", "Clock"],
  ["memory_clock_speed", "Memory clock"],
];

// A percentage as a number, or null. "cpu_usage" arrives as text.
function toPercent(v) {
  const n = typeof v === "string" && v.trim() !== "" ? Number(v) : v;
  return typeof n === "number" && Number.isFinite(n) ? n : null;
}

function toNumber(v) {
  return typeof v === "number" && Number.isFinite(v) ? v : null;
}

function text(v) {
  return typeof v === "string" ? v : v === undefined || v === null ? "" : String(v);
}

// Sizes come in units of 2^30 bytes.
export function formatGiB(v) {
  if (v === null) return "–";
  return `${v < 100 ? v.toFixed(1) : v.toFixed(0)} GiB`;
}

function gauge(v) {
  const percent = toPercent(v);
  return {
    percent,
    // The arc is clamped; the figure is shown as answered.
    fraction: percent === null ? 0 : Math.min(1, Math.max(0, percent / 100)),
    text: percent === null ? "–" : `${Math.round(percent)}%`,
  };
}

// "gpu2" before "gpu10": numbered keys sort by their numbers.
function numbered(re, keys) {
  return keys
    .map((k) => ({ k, m: re.exec(k) }))
    .filter((x) => x.m)
    .sort((a, b) => {
      for (let i = 1; i < a.m.length; i++) {
        const d = Number(a.m[i]) - Number(b.m[i]);
        if (d !== 0) return d;
      }
      return a.k < b.k ? -1 : a.k > b.k ? 1 : 0;
    })
    .map((x) => x.k);
}

function gpuCard(id, record) {
  const r = record && typeof record === "object" ? record : {};
  const name = text(r.name);
  const known = new Map(GPU_FIELDS);
  const keys = [
    ...GPU_FIELDS.map(([k]) => k).filter((k) => k in r),
    ...Object.keys(r).filter((k) => k !== "name" && !known.has(k)).sort(),
  ];
  const titleMissing = name === "" || name === MISSING;
  const fields = keys.map((k) => {
    const value = text(r[k]);
    return {
      label: known.get(k) ?? k.replaceAll("_", " "),
      value: value === "" ? MISSING : value,
      missing: value === "" || value === MISSING,
    };
  });
  return {
    id,
    title: name === "" ? MISSING : name,
    titleMissing,
    fields,
    // The placeholder of a machine that reports no adapter: nothing in it to
    // show but "N/A", so the page says so in one line instead of a card.
    noDetails: titleMissing && fields.every((f) => f.missing),
  };
}

export function systemView(info) {
  const i = info && typeof info === "object" ? info : {};
  const gpus = i.gpu_info && typeof i.gpu_info === "object" ? i.gpu_info : {};
  const keys = Object.keys(gpus);

  const used = toNumber(i.used_memory);
  const total = toNumber(i.total_memory);
  const free = toNumber(i.available_disk_space_gb);
  const diskTotal = toNumber(i.total_disk_space_gb);

  return {
    cpu: gauge(i.cpu_usage),
    memory: gauge(i.memory_usage),
    memoryAmount: `${formatGiB(used)} of ${formatGiB(total)}`,
    disk: { ...gauge(i.disk_usage_percent), free: `${formatGiB(free)} free of ${formatGiB(diskTotal)}` },
    host: {
      hostname: text(i.hostname),
      platform: text(i.platform),
      version: text(i.platform_version),
      os: text(i.os),
    },
    gpus: numbered(/^gpu(\d+)$/, keys).map((k) => gpuCard(k, gpus[k])),
    amdLines: numbered(/^amd_gpu(\d+)_info(\d+)$/, keys).map((k) => text(gpus[k])),
  };
}
