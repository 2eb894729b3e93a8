// A stand-in for the service, for the browser test's cases the service being
// tested cannot answer yet (/history/since, /readings): the real Website/, a
// fixed /system_info (a machine without adapter details), a history that
// gains one sample a second, answered by /history, /history/since and
// replaced by /save_historical_data, and /readings with /readings/history: a
// four-processor machine with two interfaces, two disks and two volumes that
// reports no temperatures and no live adapter figures; with `store` (the
// default) /readings/range and /readings/processes from fake-store.mjs,
// without it those answer 404 as a service with the store off does; with
// `alerts` (the default) /alerts from fake-store.mjs, else 404 as a service
// with alerts off does.
// Loopback only, port 0.
import http from "node:http";
import fs from "node:fs";
import path from "node:path";
import { createFakeStore, createFakeAlerts } from "./fake-store.mjs";

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml", ".json": "application/json" };
const NA = "N/A";
const BODY_LIMIT = 256 * 1024 * 1024;

export const systemInfo = {
  available_disk_space_gb: 120,
  cpu_usage: "12",
  disk_usage_percent: 74.1,
  gpu_info: {
    gpu0: Object.fromEntries(["clock_speed", "decoder_utilization", "encoder_utilization", "fan_speed", "memory_clock_speed",
      "memory_free", "memory_total", "memory_used", "name", "temperature_gpu", "utilization_gpu", "utilization_mem", "uuid"]
      .map((k) => [k, NA])),
  },
  hostname: "fake-host",
  memory_usage: 43,
  os: "linux",
  platform: "Test Linux",
  platform_version: "1.0",
  total_disk_space_gb: 466,
  total_memory: 15.9,
  used_disk_space_gb: 346,
  used_memory: 6.8,
};

const pad = (n) => String(n).padStart(2, "0");
export function stamp(date) {
  return `${pad(date.getMonth() + 1)}/${pad(date.getDate())}/${date.getFullYear()} ${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}`;
}

// One entry as the service writes it.
export function entryText(date, cpu, memory) {
  return `{"cpu_history":${cpu},"memory_history":${memory},"timestamp":"${stamp(date)}"}`;
}

const READINGS_STEP = 2;
const RING_STEPS = 1800;

// The machine's readings at step `k` (plausible figures that move).
function readingsAt(k) {
  const wave = (period, phase = 0) => 0.5 + 0.5 * Math.sin((k + phase) / period);
  return {
    cores: [0, 1, 2, 3].map((c) => Math.round(wave(7, c * 3) * (20 + 15 * c) * 10) / 10),
    network: [
      { name: "eth0", up: true, receive: Math.round(wave(11) * 250000), transmit: Math.round(wave(13, 4) * 40000) },
      { name: "wlan0", up: false, receive: 0, transmit: 0 },
    ],
    disks: [
      { name: "nvme0n1", read: Math.round(wave(17) * 3e6), write: Math.round(wave(5, 2) * 8e5), busy: Math.round(wave(17) * 400) / 10 },
      { name: "sda", read: 0, write: k % 10 === 0 ? 40960 : 0, busy: null },
    ],
  };
}

export function fakeReadings(k, time) {
  const r = readingsAt(k);
  return {
    time,
    step_seconds: READINGS_STEP,
    uptime_seconds: 273600 + k * READINGS_STEP,
    boot_time_seconds: Math.floor(time - 273600 - k * READINGS_STEP),
    cpu: { cores: r.cores.map((b) => ({ busy_percent: b })) },
    network: r.network.map((n, i) => ({
      name: n.name, up: n.up, receive_bytes_per_second: n.receive, transmit_bytes_per_second: n.transmit,
      receive_bytes_total: 123456789 * (i + 1) + k * 1000, transmit_bytes_total: 9876543 * (i + 1) + k * 100,
    })),
    disks: r.disks.map((d) => ({ name: d.name, read_bytes_per_second: d.read, write_bytes_per_second: d.write, busy_percent: d.busy })),
    volumes: [
      { name: "/", file_system: "ext4", size_bytes: 250e9, free_bytes: 80e9 - (k % 100) * 4096 },
      { name: "/home/a-rather-long-mount-point-name", file_system: "xfs", size_bytes: 2e12, free_bytes: 1.2e12 },
    ],
    processes: {
      count: 212,
      top: [
        { pid: 1234, name: "chromium", cpu_percent: Math.round(r.cores[0] * 10) / 40, memory_bytes: 412000000 },
        { pid: 4321, name: "postgres: writer", cpu_percent: 1.5, memory_bytes: 1.9e9 },
        { pid: 77, name: "hostpulse", cpu_percent: 0.5, memory_bytes: 12e6 },
        { pid: 1, name: "init", cpu_percent: 0, memory_bytes: 9e6 },
      ],
    },
    temperatures: [],
    gpus: [],
  };
}

export function startFakeService({ root, sampleMs = 1000, store = true, alerts = true }) {
  const site = path.join(root, "Website");
  const readingsStore = store ? createFakeStore() : null;
  const alertsAnswer = alerts ? createFakeAlerts() : null;
  // Every request of /alerts, with the time it came (ms since the start).
  const alertsRequests = [];
  // Every query of the store's routes, for the test to check what the page asked.
  const storeRequests = [];
  let generation = 1;
  let first = 0;
  let texts = [];           // entry i has sequence number first + i
  let whole = null;         // the /history body, made once per state
  const next = () => first + texts.length;
  const replace = (list) => { generation++; first = 0; texts = list; whole = null; };

  // The readings' rings: step numbers from 1000, an hour held, ending now.
  const ringStart = Date.now() / 1000 - RING_STEPS * READINGS_STEP;
  const firstStep = 1000;
  const stepNow = () => firstStep + Math.floor((Date.now() / 1000 - ringStart) / READINGS_STEP);
  const stepTime = (n) => ringStart + (n - firstStep) * READINGS_STEP;

  const timer = setInterval(() => {
    texts.push(entryText(new Date(), 20 + Math.round(Math.random() * 10), 40));
    whole = null;
  }, sampleMs);

  const send = (res, status, type, body) => {
    const headers = type ? { "Content-Type": type } : {};
    res.writeHead(status, headers);
    res.end(body);
  };

  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://localhost");
    const chunks = [];
    let size = 0;
    req.on("data", (c) => {
      size += c.length;
      if (size > BODY_LIMIT) req.destroy();
      else chunks.push(c);
    });
    req.on("end", () => {
      if (url.pathname === "/system_info") {
        // Loads that move, as a machine's do.
        const info = { ...systemInfo, cpu_usage: String(5 + Math.round(Math.random() * 30)), memory_usage: 40 + Math.round(Math.random() * 5) };
        return send(res, 200, "application/json", JSON.stringify(info));
      }
      if (url.pathname === "/readings") {
        const n = stepNow();
        return send(res, 200, "application/json", JSON.stringify(fakeReadings(n, stepTime(n))));
      }
      if (readingsStore && (url.pathname === "/readings/range" || url.pathname === "/readings/processes")) {
        storeRequests.push(url.pathname + url.search);
        const csv = url.searchParams.get("format") === "csv";
        const { answer, error } = url.pathname === "/readings/range" ? readingsStore.range(url.searchParams) : readingsStore.processes(url.searchParams);
        if (error) return send(res, 400, "application/json", JSON.stringify({ error }));
        if (csv && url.pathname === "/readings/range") return send(res, 200, "text/csv", readingsStore.rangeCSV(answer));
        return send(res, 200, "application/json", JSON.stringify(answer));
      }
      if (url.pathname === "/readings/history") {
        const next = stepNow() + 1;
        const oldest = Math.max(firstStep, next - RING_STEPS);
        const since = Number(url.searchParams.get("since"));
        const from = url.searchParams.has("since") && Number.isSafeInteger(since) ? Math.min(next, Math.max(oldest, since)) : oldest;
        const steps = [];
        for (let n = from; n < next; n++) steps.push(n);
        const rows = steps.map((n) => readingsAt(n));
        const devices = (key, fields) => rows[0]?.[key].map((d, i) => ({
          name: d.name, ...Object.fromEntries(fields.map(([out, from_]) => [out, rows.map((r) => r[key][i][from_])])),
        })) ?? [];
        return send(res, 200, "application/json", JSON.stringify({
          step_seconds: READINGS_STEP, first: from, next,
          time: steps.map(stepTime),
          cpu: [0, 1, 2, 3].map((c) => rows.map((r) => r.cores[c])),
          network: devices("network", [["receive", "receive"], ["transmit", "transmit"]]),
          disks: devices("disks", [["read", "read"], ["write", "write"]]),
        }));
      }
      if (url.pathname === "/alerts") alertsRequests.push(performance.now());
      if (url.pathname === "/alerts" && alertsAnswer) {
        return send(res, 200, "application/json", `${JSON.stringify(alertsAnswer)}\n`);
      }
      // The page's footer asks which build answers.
      if (url.pathname === "/version") return send(res, 200, "application/json", '{"version":"0.0.0","target":"stand-in"}\n');
      if (url.pathname === "/history") {
        whole ??= `{"historical_data":[${texts.join(",")}]}\n`;
        return send(res, 200, "application/json", whole);
      }
      if (url.pathname === "/history/since") {
        const g = url.searchParams.get("generation");
        const n = Number(url.searchParams.get("next"));
        const known = g === String(generation) && Number.isSafeInteger(n) && n <= next();
        const from = known ? Math.max(n, first) : first;
        const list = texts.slice(from - first);
        return send(res, 200, "application/json",
          `{"generation":"${generation}","first":${first},"next":${next()},"reset":${!known},"historical_data":[${list.join(",")}]}`);
      }
      if (url.pathname === "/save_historical_data") {
        let doc;
        try { doc = JSON.parse(Buffer.concat(chunks).toString("utf8")); } catch { return send(res, 400, "text/plain", "Failed to decode JSON"); }
        replace((doc?.historical_data ?? []).map((e) => JSON.stringify(e)));
        return send(res, 200, null, "");
      }
      const rel = url.pathname === "/" ? "index.html" : decodeURIComponent(url.pathname.slice(1));
      const file = path.resolve(site, rel);
      if (!file.startsWith(site + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) return send(res, 404, "text/plain", "Not found");
      send(res, 200, TYPES[path.extname(file)] ?? "application/octet-stream", fs.readFileSync(file));
    });
  });

  return new Promise((resolve, reject) => {
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      resolve({
        base: `http://127.0.0.1:${server.address().port}`,
        store: readingsStore,
        storeRequests,
        alerts: alertsAnswer,
        alertsRequests,
        close: () => new Promise((done) => {
          clearInterval(timer);
          server.closeAllConnections();
          server.close(done);
        }),
      });
    });
  });
}
