import { test } from "node:test";
import assert from "node:assert/strict";
import { systemView } from "../../Website/js/model.js";

const answer = {
  available_disk_space_gb: 120,
  cpu_usage: "37",
  disk_usage_percent: 74.12345,
  gpu_info: {
    amd_gpu10_info10: "line 10",
    amd_gpu0_info0: "line 0",
    amd_gpu2_info2: "line 2",
    gpu0: { name: "VideoController1", uuid: "N/A", fan_speed: "N/A", driver_version: "30.0.14023.3004" },
    gpu10: { name: "N/A", uuid: "N/A" },
    gpu2: { name: "Second", uuid: "", extra_key: "x" },
  },
  hostname: "box<1>",
  memory_usage: 43,
  os: "windows",
  platform: "Microsoft Windows 11 Pro",
  platform_version: "10.0.22631 Build 22631",
  total_disk_space_gb: 466,
  total_memory: 15.87109375,
  used_disk_space_gb: 346,
  used_memory: 6.82,
};

test("gauges, amounts and host facts", () => {
  const v = systemView(answer);
  assert.deepEqual(v.cpu, { percent: 37, fraction: 0.37, text: "37%" });
  assert.deepEqual(v.memory, { percent: 43, fraction: 0.43, text: "43%" });
  assert.equal(v.memoryAmount, "6.8 GiB of 15.9 GiB");
  assert.equal(v.disk.percent, 74.12345);
  assert.equal(v.disk.free, "120 GiB free of 466 GiB");
  assert.deepEqual(v.host, { hostname: "box<1>", platform: "Microsoft Windows 11 Pro", version: "10.0.22631 Build 22631", os: "windows" });
});

test("cpu_usage arrives as text; odd values give a dash, out-of-range arcs are clamped", () => {
  const cases = [
    ["0", 0, 0, "0%"],
    ["100", 100, 1, "100%"],
    ["150", 150, 1, "150%"],
    [12.6, 12.6, 0.126, "13%"],
    ["", null, 0, "–"],
    ["abc", null, 0, "–"],
    [undefined, null, 0, "–"],
    [null, null, 0, "–"],
  ];
  for (const [input, percent, fraction, text] of cases) {
    assert.deepEqual(systemView({ cpu_usage: input }).cpu, { percent, fraction, text }, String(input));
  }
});

test("adapters by number, N/A and empty values muted, AMD lines in order", () => {
  const v = systemView(answer);
  assert.deepEqual(v.gpus.map((g) => g.id), ["gpu0", "gpu2", "gpu10"]);
  const [first, second, third] = v.gpus;
  assert.equal(first.title, "VideoController1");
  assert.equal(first.titleMissing, false);
  assert.deepEqual(first.fields, [
    { label: "Driver", value: "30.0.14023.3004", missing: false },
    { label: "UUID", value: "N/A", missing: true },
    { label: "Fan", value: "N/A", missing: true },
  ]);
  assert.deepEqual(second.fields, [
    { label: "UUID", value: "N/A", missing: true },
    { label: "extra key", value: "x", missing: false },
  ]);
  assert.equal(third.title, "N/A");
  assert.equal(third.titleMissing, true);
  assert.deepEqual(v.amdLines, ["line 0", "line 2", "line 10"]);
});

test("an answer missing parts still gives a full view", () => {
  for (const input of [null, {}, { gpu_info: null }, { gpu_info: "x" }]) {
    const v = systemView(input);
    assert.equal(v.cpu.text, "–");
    assert.equal(v.memoryAmount, "– of –");
    assert.equal(v.disk.free, "– free of –");
    assert.deepEqual(v.gpus, []);
    assert.deepEqual(v.amdLines, []);
  }
});

test("an adapter with nothing but N/A has no details to show; one real value is enough for a card", () => {
  const placeholder = Object.fromEntries(
    ["name", "uuid", "temperature_gpu", "utilization_gpu", "utilization_mem", "memory_total", "memory_used", "memory_free",
      "encoder_utilization", "decoder_utilization", "fan_speed", "clock_speed", "memory_clock_speed"].map((k) => [k, "N/A"]));
  const cases = [
    // record, no details?
    [placeholder, true],
    [{ ...placeholder, name: "" }, true],
    [{}, true],
    [{ ...placeholder, name: "VideoController1" }, false],
    [{ ...placeholder, driver_version: "31.0.15.5222" }, false],
    [{ ...placeholder, fan_speed: "40 %" }, false],
  ];
  for (const [record, none] of cases) {
    const [gpu] = systemView({ gpu_info: { gpu0: record } }).gpus;
    assert.equal(gpu.noDetails, none, JSON.stringify(record));
  }
});
