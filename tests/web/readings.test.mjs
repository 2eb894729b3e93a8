import { test } from "node:test";
import assert from "node:assert/strict";
import { readingsView, NONE } from "../../Website/js/readings.js";
import { readAddress, writeAddress, rangeSeconds, RANGES } from "../../Website/js/address.js";

const doc = {
  time: 1765900000.5, step_seconds: 2, uptime_seconds: 86400 + 3600 * 4,
  cpu: { cores: [{ busy_percent: 12.5 }, { busy_percent: 3 }, { busy_percent: 140 }, { busy_percent: null }] },
  network: [{ name: "eth0", up: true, receive_bytes_per_second: 1200, transmit_bytes_per_second: 300 },
    { name: "wlan0", up: false, receive_bytes_per_second: 0, transmit_bytes_per_second: 0 }],
  disks: [{ name: "sda", read_bytes_per_second: 0, write_bytes_per_second: 40960, busy_percent: 1.5 },
    { name: "vda", read_bytes_per_second: 2e6, write_bytes_per_second: 0, busy_percent: null }],
  volumes: [{ name: "/", file_system: "ext4", size_bytes: 250e9, free_bytes: 80e9 }, { name: "C:\\", size_bytes: 0, free_bytes: 0 }],
  processes: { count: 212, top: [
    { pid: 9, name: "small", cpu_percent: 0.5, memory_bytes: 4e9 },
    { pid: 1234, name: "chromium", cpu_percent: 4.5, memory_bytes: 412e6 },
    { pid: 3, name: "tie", cpu_percent: 0.5, memory_bytes: 1e6 },
  ] },
  temperatures: [{ name: "coretemp Package id 0", celsius: 48.4 }],
  gpus: [{ name: "RTX", utilization_percent: 35, memory_used_bytes: 2 ** 30, memory_total_bytes: 12 * 2 ** 30, temperature_celsius: 51, power_watts: 38.5, fan_percent: null }],
};

test("every part of a full answer, in human units", () => {
  const v = readingsView(doc);
  assert.equal(v.uptime, "1 day 4 h");
  assert.deepEqual(v.cores.map((c) => [c.label, c.text, c.fraction]), [["CPU 0", "13%", 0.125], ["CPU 1", "3.0%", 0.03], ["CPU 2", "140%", 1], ["CPU 3", "–", 0]]);
  assert.deepEqual(v.network, [{ name: "eth0", up: true, receive: "1.20 KB/s", transmit: "300 B/s" }, { name: "wlan0", up: false, receive: "0 B/s", transmit: "0 B/s" }]);
  assert.deepEqual(v.disks.map((d) => [d.name, d.read, d.write, d.busy]), [["sda", "0 B/s", "41.0 KB/s", "1.5% busy"], ["vda", "2.00 MB/s", "0 B/s", ""]]);
  assert.deepEqual(v.volumes[0], { name: "/", fileSystem: "ext4", fraction: 0.68, used: "68% used", free: "74.5 GiB free of 233 GiB" });
  // A volume of size 0 (an empty drive) has no share, not NaN.
  assert.deepEqual([v.volumes[1].used, v.volumes[1].fraction], ["–", 0]);
  assert.deepEqual(v.temperatures, [{ name: "coretemp Package id 0", value: "48 °C" }]);
  assert.deepEqual(v.gpus, [{ name: "RTX", fields: [{ label: "Load", value: "35%" }, { label: "Memory", value: "1.00 GiB of 12.0 GiB" },
    { label: "Temperature", value: "51 °C" }, { label: "Power", value: "38.5 W" }] }]);
});

test("the process table by CPU or by memory; equal figures keep pid order", () => {
  const byCpu = readingsView(doc).processes;
  assert.equal(byCpu.count, 212);
  assert.deepEqual(byCpu.rows.map((r) => r.pid), ["1234", "3", "9"]);
  assert.deepEqual(byCpu.rows[0], { pid: "1234", name: "chromium", cpu: "4.5%", memory: "393 MiB" });
  assert.deepEqual(readingsView(doc, { order: "memory" }).processes.rows.map((r) => r.pid), ["9", "1234", "3"]);
  const many = { processes: { count: 30, top: Array.from({ length: 20 }, (_, i) => ({ pid: i, name: `p${i}`, cpu_percent: i, memory_bytes: 0 })) } };
  assert.equal(readingsView(many).processes.rows.length, 10);
});

test("network rates as bits per second when asked", () => {
  assert.deepEqual(readingsView(doc, { bits: true }).network[0], { name: "eth0", up: true, receive: "9.60 kbit/s", transmit: "2.40 kbit/s" });
});

test("parts the machine does not report are empty, never NaN or undefined", () => {
  for (const d of [{}, null, "x", { cpu: null, network: "x", disks: [null, 3], volumes: {}, processes: null, temperatures: [{}], gpus: [{}] }]) {
    const v = readingsView(d);
    assert.deepEqual([v.cores, v.network, v.disks, v.volumes], [[], [], [], []]);
    assert.equal(v.processes, null);
    assert.equal(v.uptime, "");
    assert.doesNotMatch(JSON.stringify(v), /NaN|undefined|null,"value"/);
  }
  const odd = readingsView({ temperatures: [{}], gpus: [{}], processes: { top: [{}] } });
  assert.deepEqual(odd.temperatures, [{ name: "", value: "–" }]);
  assert.deepEqual(odd.gpus, [{ name: "Graphics adapter", fields: [] }]);
  assert.deepEqual(odd.processes, { count: null, rows: [{ pid: "–", name: "–", cpu: "–", memory: "–" }] });
  for (const line of Object.values(NONE)) assert.ok(line.length > 0);
});

test("the chart's view round-trips through the address; anything odd falls back", () => {
  for (const [range] of RANGES) assert.deepEqual(readAddress(writeAddress({ range, zoom: null })), { range, zoom: null });
  const zoomed = writeAddress({ range: "7d", zoom: { min: 1765900000.4, max: 1765903600.2 } });
  assert.equal(zoomed, "#range=7d&from=1765900000&to=1765903601");
  assert.deepEqual(readAddress(zoomed), { range: "7d", zoom: { min: 1765900000, max: 1765903601 } });
  const odd = ["", "#", "#range=2h", "#range=1h&from=5", "#range=1h&from=9&to=3", "#range=1h&from=x&to=9", "#from=1&to=2&range=&"];
  for (const hash of odd) {
    const a = readAddress(hash);
    assert.ok(RANGES.some(([r]) => r === a.range), hash);
    if (hash !== "#from=1&to=2&range=&") assert.equal(a.zoom, null, hash);
  }
  assert.equal(readAddress("#range=2h").range, "1h");
  assert.deepEqual([rangeSeconds("1h"), rangeSeconds("7d"), rangeSeconds("30d"), rangeSeconds("1y"), rangeSeconds("all"), rangeSeconds("nope")], [3600, 604800, 2592000, 31536000, null, null]);
});
