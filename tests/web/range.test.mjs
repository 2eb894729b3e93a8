import { test } from "node:test";
import assert from "node:assert/strict";
import {
  spanOf, rangeURL, pointsFor, readRange, panelsOf, columnsOf, liveValues, appendLive,
  processesURL, readProcesses, splitName, namesWithData, firstReading, indexAt, ALL_SECONDS,
} from "../../Website/js/range.js";
import { rangeSeconds } from "../../Website/js/address.js";
import { tickForm } from "../../Website/js/timeaxis.js";

const NOW = 1765903600.4;

test("a view of the address becomes one request for every series", () => {
  const cases = [
    // [view, chart width, request]
    [{ range: "1h", zoom: null }, 1000, "/readings/range?from=1765900001&to=1765903601&points=1000"],
    [{ range: "7d", zoom: null }, 640, `/readings/range?from=${1765903601 - 604800}&to=1765903601&points=640`],
    [{ range: "1y", zoom: null }, 300, `/readings/range?from=${1765903601 - 31536000}&to=1765903601&points=300`],
    [{ range: "all", zoom: null }, 800, `/readings/range?from=${1765903601 - ALL_SECONDS}&to=1765903601&points=800`],
    // A zoom is a past span: its own whole seconds, whatever the range.
    [{ range: "24h", zoom: { min: 1765800000.7, max: 1765803600.2 } }, 1000, "/readings/range?from=1765800000&to=1765803601&points=1000"],
    // Points stay within bounds: a tiny or unknown width, a huge screen.
    [{ range: "1h", zoom: null }, 12, "/readings/range?from=1765900001&to=1765903601&points=60"],
    [{ range: "1h", zoom: null }, undefined, "/readings/range?from=1765900001&to=1765903601&points=60"],
    [{ range: "1h", zoom: null }, 9000, "/readings/range?from=1765900001&to=1765903601&points=4000"],
  ];
  for (const [view, width, url] of cases) {
    const span = spanOf(view, rangeSeconds(view.range), NOW);
    assert.equal(span.follows, view.zoom === null, JSON.stringify(view));
    assert.equal(rangeURL(span, width), url, JSON.stringify(view));
  }
  assert.deepEqual([pointsFor(420.6), pointsFor(-5), pointsFor("x")], [421, 60, 60]);
});

test("the CSV link asks the same span as CSV", () => {
  const cases = [
    [{ from: 100, to: 3700 }, 900, "/readings/range?from=100&to=3700&points=900&format=csv"],
    [{ from: 99.5, to: 200.1 }, 60, "/readings/range?from=99&to=201&points=60&format=csv"],
  ];
  for (const [span, points, url] of cases) assert.equal(rangeURL(span, points, "csv"), url);
});

test("an answer reads into columns; aggregated answers keep min and max; null is a gap", () => {
  const step = readRange({
    from: 0, to: 6, tier: "step", step_seconds: 2, time: [0, 2, 4],
    series: { "cpu.busy_percent": [10, null, 30], "memory.used_percent": [40, 41, "x"] },
  });
  assert.equal(step.aggregated, false);
  assert.deepEqual(step.series.get("cpu.busy_percent"), { avg: [10, null, 30], min: null, max: null });
  // Anything not a number is a gap, not a zero.
  assert.deepEqual(step.series.get("memory.used_percent").avg, [40, 41, null]);

  const agg = readRange({
    from: 0, to: 120, tier: "minute", step_seconds: 60, time: [0, 60],
    series: { "cpu.busy_percent": [20, null] }, min: { "cpu.busy_percent": [5, null] }, max: { "cpu.busy_percent": [60, null] },
  });
  assert.equal(agg.aggregated, true);
  assert.equal(agg.step, 60);
  assert.deepEqual(agg.series.get("cpu.busy_percent"), { avg: [20, null], min: [5, null], max: [60, null] });

  const bad = [
    null, {}, { time: [1, 2] }, { time: [0, 2], series: { a: [1] } }, { time: [2, 1], series: {} },
    { time: [0, "x"], series: {} },
  ];
  for (const doc of bad) assert.throws(() => readRange(doc), /readings\/range/, JSON.stringify(doc));
});

test("series names split into group, figure and device", () => {
  const cases = [
    ["cpu.busy_percent", { group: "cpu", figure: "busy_percent", device: null }],
    ["disk.read_bytes_per_second[nvme0n1]", { group: "disk", figure: "read_bytes_per_second", device: "nvme0n1" }],
    ["volume.used_bytes[C:\\]", { group: "volume", figure: "used_bytes", device: "C:\\" }],
    ["temperature.celsius[Package id 0]", { group: "temperature", figure: "celsius", device: "Package id 0" }],
    ["nonsense", null],
  ];
  for (const [name, want] of cases) assert.deepEqual(splitName(name), want, name);
});

test("a chart per series group, in the page's order, processors in number order", () => {
  const names = [
    "gpu.power_watts[0]", "temperature.celsius[acpitz]", "volume.used_bytes[/]", "volume.free_bytes[/]",
    "disk.busy_percent[sda]", "disk.write_bytes_per_second[sda]", "disk.read_bytes_per_second[sda]",
    "network.transmit_bytes_per_second[eth0]", "network.receive_bytes_per_second[eth0]",
    "core.busy_percent[10]", "core.busy_percent[2]", "memory.used_percent", "memory.used_bytes", "cpu.busy_percent",
    "gpu.utilization_percent[1]", "gpu.utilization_percent[0]", "processes.count",
  ];
  const panels = panelsOf(names);
  assert.deepEqual(panels.map((p) => [p.id, p.unit, p.series.map((s) => s.label)]), [
    ["cpu-memory", "percent", ["CPU", "Memory"]],
    ["cores", "heat", ["CPU 2", "CPU 10"]],
    ["network-eth0", "rate", ["Received", "Sent"]],
    ["disk-sda", "rate", ["Read", "Written"]],
    ["disk-busy", "percent", ["sda"]],
    ["volumes", "size", ["/"]],
    ["temperatures", "celsius", ["acpitz"]],
    ["gpu-utilization_percent", "percent", ["GPU 0", "GPU 1"]],
    ["gpu-power_watts", "watts", ["GPU 0"]],
  ]);
  // A machine without devices: only what it has.
  assert.deepEqual(panelsOf(["memory.used_percent"]).map((p) => p.id), ["cpu-memory"]);
  assert.deepEqual(panelsOf([]), []);
});

test("columns for uPlot: average, then the band where aggregated; a series the answer lacks is all gaps", () => {
  const panel = { series: [{ name: "a" }, { name: "missing" }] };
  const plain = { time: [0, 2], aggregated: false, series: new Map([["a", { avg: [1, null], min: null, max: null }]]) };
  assert.deepEqual(columnsOf(panel, plain), [[0, 2], [1, null], [null, null]]);
  const agg = { time: [0, 60], aggregated: true, series: new Map([["a", { avg: [5, 6], min: [1, 2], max: [9, 10] }]]) };
  assert.deepEqual(columnsOf(panel, agg), [[0, 60], [5, 6], [1, 2], [9, 10], [null, null], [null, null], [null, null]]);
});

test("a sensor gone for the whole span has no chart; all starts at the first reading", () => {
  const range = readRange({ time: [0, 10, 20], series: { a: [null, 1, 2], gone: [null, null, null], b: [null, null, 3] } });
  assert.deepEqual(namesWithData(range), ["a", "b"]);
  assert.equal(firstReading(range), 10);
  assert.equal(firstReading(readRange({ time: [0], series: { a: [null] } })), null);
});

test("a live step becomes the store's series names", () => {
  const doc = {
    time: 100,
    cpu: { cores: [{ busy_percent: 10 }, { busy_percent: 30 }] },
    network: [{ name: "eth0", receive_bytes_per_second: 5, transmit_bytes_per_second: 6 }],
    disks: [{ name: "sda", read_bytes_per_second: 1, write_bytes_per_second: 2, busy_percent: null }],
    volumes: [{ name: "/", size_bytes: 100, free_bytes: 40 }],
    temperatures: [{ name: "acpitz", celsius: 41.5 }],
    gpus: [{ name: "GPU", utilization_percent: 7, memory_used_bytes: 1024, temperature_celsius: null, power_watts: 50, fan_percent: 30 }],
  };
  assert.deepEqual(Object.fromEntries(liveValues(doc, 44)), {
    "core.busy_percent[0]": 10, "core.busy_percent[1]": 30, "cpu.busy_percent": 20, "memory.used_percent": 44,
    "network.receive_bytes_per_second[eth0]": 5, "network.transmit_bytes_per_second[eth0]": 6,
    "disk.read_bytes_per_second[sda]": 1, "disk.write_bytes_per_second[sda]": 2,
    "volume.used_bytes[/]": 60, "temperature.celsius[acpitz]": 41.5,
    "gpu.utilization_percent[0]": 7, "gpu.memory_used_bytes[0]": 1024, "gpu.power_watts[0]": 50, "gpu.fan_percent[0]": 30,
  });
  // A processor not yet measured leaves the machine's load unknown, not low.
  assert.equal(liveValues({ cpu: { cores: [{ busy_percent: 10 }, { busy_percent: null }] } }).has("cpu.busy_percent"), false);
  assert.deepEqual([...liveValues(null, null)], []);
});

test("live steps merge into a range answer", () => {
  const fresh = (aggregated) => ({
    from: 0, to: 4, time: [0, 2, 4], aggregated,
    series: new Map([["a", { avg: [1, 2, 3], min: aggregated ? [0, 1, 2] : null, max: aggregated ? [2, 3, 4] : null }],
      ["b", { avg: [7, 7, 7], min: aggregated ? [7, 7, 7] : null, max: aggregated ? [7, 7, 7] : null }]]),
  });
  const cases = [
    // [name, aggregated, time, values, keepFrom, changed, time after, a after, b after, new series c]
    ["appends a step", false, 6, { a: 4, b: 8 }, -Infinity, true, [0, 2, 4, 6], [1, 2, 3, 4], [7, 7, 7, 8], undefined],
    ["a series missing from the step is a gap", false, 6, { a: 4 }, -Infinity, true, [0, 2, 4, 6], [1, 2, 3, 4], [7, 7, 7, null], undefined],
    ["a series new in the step has gaps before", false, 6, { a: 4, b: 8, c: 9 }, -Infinity, true, [0, 2, 4, 6], [1, 2, 3, 4], [7, 7, 7, 8], [null, null, null, 9]],
    ["a step not after the newest row is dropped", false, 4, { a: 9, b: 9 }, -Infinity, false, [0, 2, 4], [1, 2, 3], [7, 7, 7], undefined],
    ["rows before the span are dropped", false, 6, { a: 4, b: 8 }, 3, true, [4, 6], [3, 4], [7, 8], undefined],
    ["an unreadable time changes nothing", false, null, { a: 4 }, -Infinity, false, [0, 2, 4], [1, 2, 3], [7, 7, 7], undefined],
  ];
  for (const [name, aggregated, time, values, keepFrom, changed, times, a, b, c] of cases) {
    const range = fresh(aggregated);
    assert.equal(appendLive(range, time, new Map(Object.entries(values)), keepFrom), changed, name);
    assert.deepEqual(range.time, times, name);
    assert.deepEqual(range.series.get("a").avg, a, name);
    assert.deepEqual(range.series.get("b").avg, b, name);
    assert.deepEqual(range.series.get("c")?.avg, c, name);
  }
  // Aggregated: a live step is its own minimum and maximum, so the band meets the line.
  const agg = fresh(true);
  appendLive(agg, 6, new Map([["a", 4]]));
  assert.deepEqual(agg.series.get("a"), { avg: [1, 2, 3, 4], min: [0, 1, 2, 4], max: [2, 3, 4, 4] });
  assert.deepEqual(agg.series.get("b").min, [7, 7, 7, null]);
  assert.equal(agg.to, 6);
});

test("a moment asks for its minute's processes", () => {
  const cases = [[1765903599.9, "/readings/processes?from=1765903560&to=1765903619"], [120, "/readings/processes?from=120&to=179"], [179.99, "/readings/processes?from=120&to=179"]];
  for (const [t, url] of cases) assert.equal(processesURL(t), url);
  const doc = {
    minutes: [{
      time: 1765903560,
      by_cpu: [{ pid: 9, name: "make", cpu_percent: 80.5, memory_bytes: 1e6 }, { pid: 1, name: 3, cpu_percent: "x" }],
      by_memory: [{ pid: 2, name: "db", cpu_percent: 1, memory_bytes: 2e9 }],
    }],
  };
  assert.deepEqual(readProcesses(doc, 1765903590), {
    time: 1765903560,
    byCpu: [{ pid: 9, name: "make", cpu: 80.5, memory: 1e6 }, { pid: 1, name: "", cpu: null, memory: null }],
    byMemory: [{ pid: 2, name: "db", cpu: 1, memory: 2e9 }],
  });
  // No minute, another minute, an empty one, an odd answer: none.
  for (const odd of [{ minutes: [] }, doc, { minutes: [{ time: 1765903620, by_cpu: [], by_memory: [] }] }, null, { minutes: "x" }]) {
    assert.equal(readProcesses(odd, odd === doc ? 1765903620 : 1765903630), null);
  }
});

test("the bucket holding a moment", () => {
  const time = [0, 60, 120];
  const cases = [[-1, -1], [0, 0], [59, 0], [60, 1], [500, 2]];
  for (const [t, want] of cases) assert.equal(indexAt(time, t), want, String(t));
  assert.equal(indexAt([], 5), -1);
});

test("time axes label seconds at spans of a few minutes, dates at days", () => {
  const cases = [[1, "second"], [15, "second"], [30, "second"], [60, "minute"], [3600, "minute"], [86400, "day"], [604800, "day"]];
  for (const [step, form] of cases) assert.equal(tickForm(step), form, String(step));
});
