// A stand-in for the service, for the browser test's large-history case while
// the service being tested has no /history/since: the real Website/, a fixed
// /system_info (a machine without adapter details), and a history that gains
// one sample a second, answered by /history, /history/since and replaced by
// /save_historical_data. Loopback only, port 0.
import http from "node:http";
import fs from "node:fs";
import path from "node:path";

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

export function startFakeService({ root, sampleMs = 1000 }) {
  const site = path.join(root, "Website");
  let generation = 1;
  let first = 0;
  let texts = [];           // entry i has sequence number first + i
  let whole = null;         // the /history body, made once per state
  const next = () => first + texts.length;
  const replace = (list) => { generation++; first = 0; texts = list; whole = null; };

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
        close: () => new Promise((done) => {
          clearInterval(timer);
          server.closeAllConnections();
          server.close(done);
        }),
      });
    });
  });
}
