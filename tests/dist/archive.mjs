// A release archive used as its reader would use it: unpacked into an empty
// folder, the port set in its json/config.json, the program started there,
// the page and what it loads fetched, the program stopped. The archive is the
// one `make dist` left in dist/ for the version in VERSION.
import { spawn, spawnSync } from "node:child_process";
import assert from "node:assert/strict";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const version = fs.readFileSync(path.join(root, "VERSION"), "utf8").trim();

// Module scripts run only when served with a JavaScript type.
export const javascriptType = /^(text|application)\/javascript(;|$)/;

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.on("error", reject);
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

// Unpacks `archive` into a fresh temporary folder; answers that folder.
export function unpack(archive) {
  assert.ok(fs.existsSync(archive), `${path.relative(root, archive)} is missing: run make dist`);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "hostpulse-unpacked-"));
  const [cmd, args] = archive.endsWith(".zip") ? ["unzip", ["-q", archive, "-d", dir]] : ["tar", ["-xzf", archive, "-C", dir]];
  const run = spawnSync(cmd, args, { encoding: "utf8", timeout: 60000 });
  assert.equal(run.status, 0, `${cmd}: ${run.stderr}`);
  return dir;
}

// Sets the port in the unpacked configuration, keeping its other settings.
export function setPort(appDir, port) {
  const file = path.join(appDir, "json/config.json");
  const config = JSON.parse(fs.readFileSync(file, "utf8"));
  assert.ok(Number.isInteger(config.port), "json/config.json has a port");
  fs.writeFileSync(file, JSON.stringify({ ...config, port }, null, 2) + "\n");
}

// Starts `command` in `cwd` and resolves once `port` takes connections;
// rejects when it ends first or `limitMs` passes.
export async function startService(command, args, { cwd, env, port, limitMs }) {
  const child = spawn(command, args, { cwd, env, stdio: ["ignore", "pipe", "pipe"] });
  const output = [];
  child.stdout.on("data", (d) => output.push(d.toString()));
  child.stderr.on("data", (d) => output.push(d.toString()));
  child.output = output;
  const deadline = Date.now() + limitMs;
  for (;;) {
    if (child.exitCode !== null) throw new Error(`the service ended with status ${child.exitCode}: ${output.join("")}`);
    const open = await new Promise((resolve) => {
      const s = net.connect(port, "127.0.0.1", () => { s.destroy(); resolve(true); });
      s.on("error", () => resolve(false));
    });
    if (open) return child;
    if (Date.now() > deadline) {
      await stopService(child);
      throw new Error(`the service did not open port ${port} within ${limitMs} ms: ${output.join("")}`);
    }
    await new Promise((r) => setTimeout(r, 100));
  }
}

// SIGTERM, then SIGKILL if it has not ended within 10 s; answers how it ended.
export function stopService(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve("already ended");
  return new Promise((resolve) => {
    const kill = setTimeout(() => child.kill("SIGKILL"), 10000);
    child.once("exit", (code, signal) => { clearTimeout(kill); resolve(signal ?? `status ${code}`); });
    child.kill("SIGTERM");
  });
}

// GET `pathname` with a bounded wait; answers status, content type and body bytes.
export async function get(port, pathname) {
  const res = await fetch(`http://127.0.0.1:${port}${pathname}`, { signal: AbortSignal.timeout(30000), redirect: "manual" });
  return { status: res.status, type: res.headers.get("content-type"), body: Buffer.from(await res.arrayBuffer()) };
}

// What a first visit fetches, checked against the unpacked files.
export async function checkServedPage(appDir, port, { target }) {
  const file = (rel) => fs.readFileSync(path.join(appDir, rel));
  const cases = [
    ["/", "Website/index.html", /^text\/html; charset=utf-8$/],
    ["/js/main.js", "Website/js/main.js", javascriptType],
    ["/vendor/uPlot.esm.js", "Website/vendor/uPlot.esm.js", javascriptType],
    ["/vendor/uPlot.min.css", "Website/vendor/uPlot.min.css", /^text\/css; charset=utf-8$/],
    ["/style.css", "Website/style.css", /^text\/css; charset=utf-8$/],
    ["/favicon.svg", "Website/favicon.svg", /^image\/svg\+xml$/],
  ];
  for (const [pathname, rel, type] of cases) {
    const got = await get(port, pathname);
    assert.equal(got.status, 200, `GET ${pathname}`);
    assert.match(got.type ?? "", type, `Content-Type of ${pathname}`);
    assert.ok(got.body.equals(file(rel)), `GET ${pathname} answers ${rel} as unpacked`);
  }
  // Every module the page imports is there and typed as JavaScript.
  for (const name of fs.readdirSync(path.join(appDir, "Website/js"))) {
    const got = await get(port, `/js/${name}`);
    assert.equal(got.status, 200, `GET /js/${name}`);
    assert.match(got.type ?? "", javascriptType, `Content-Type of /js/${name}`);
  }

  const info = await get(port, "/system_info");
  assert.equal(info.status, 200, `GET /system_info: ${info.body}`);
  assert.equal(info.type, "application/json");
  const snapshot = JSON.parse(info.body.toString("utf8"));
  for (const key of ["cpu_usage", "memory_usage", "hostname", "platform", "gpu_info"]) assert.ok(key in snapshot, `/system_info has ${key}`);

  const build = await get(port, "/version");
  assert.equal(build.status, 200);
  assert.equal(build.type, "application/json");
  assert.deepEqual(JSON.parse(build.body.toString("utf8")), { version, target });
  return snapshot;
}

// The shipped json/config.json: the repository's own, byte for byte in its
// form, with the connection deadlines added; the repository's stays without them.
export function checkShippedConfig(appDir) {
  const repository = fs.readFileSync(path.join(root, "json/config.json"), "utf8");
  const shipped = fs.readFileSync(path.join(appDir, "json/config.json"), "utf8");
  const deadlines = { header_timeout_seconds: 30, idle_timeout_seconds: 120, body_timeout_seconds: 60 };
  for (const key of Object.keys(deadlines)) assert.ok(!(key in JSON.parse(repository)), `the repository's json/config.json has no ${key}`);
  assert.deepEqual(JSON.parse(shipped), { ...JSON.parse(repository), ...deadlines });
  assert.deepEqual(Object.keys(JSON.parse(shipped)), [...Object.keys(JSON.parse(repository)), ...Object.keys(deadlines)],
    "the repository's keys first, in their order");
  assert.equal(shipped, JSON.stringify({ ...JSON.parse(repository), ...deadlines }, null, 2) + "\n");
}

// A request head that stops half way: the shipped deadline ends it with the
// 408 reply once its 30 s are up (answers how long that took, in ms).
export function halfSentHeadIsTimedOut(port) {
  return new Promise((resolve, reject) => {
    const started = Date.now();
    let got = "";
    const s = net.connect(port, "127.0.0.1", () => s.write("GET /system_info HTTP/1.1\r\nHost: a\r\n"));
    const limit = setTimeout(() => { s.destroy(); reject(new Error(`still open after 45 s: ${got}`)); }, 45000);
    s.on("data", (d) => { got += d.toString(); });
    s.on("error", () => {});
    s.on("close", () => {
      clearTimeout(limit);
      try {
        assert.match(got, /^HTTP\/1\.1 408 Request Timeout\r\n/);
        resolve(Date.now() - started);
      } catch (e) { reject(e); }
    });
  });
}

// The files a user needs, all in the unpacked folder.
export function checkLayout(appDir, program) {
  for (const rel of [program, "README.txt", "json/config.json", "Trayicon/trayicon.ps1", "Website/index.html",
    "Website/js/main.js", "Website/vendor/uPlot.esm.js", "Website/vendor/uPlot.min.css"]) {
    assert.ok(fs.statSync(path.join(appDir, rel), { throwIfNoEntry: false })?.isFile(), `${rel} is in the archive`);
  }
  assert.ok(!fs.existsSync(path.join(appDir, "json/historical_data.json")), "no history file is shipped");
  assert.match(fs.readFileSync(path.join(appDir, "README.txt"), "utf8"), new RegExp(`hostpulse ${version.replaceAll(".", "\\.")} `));
}
