import { test } from "node:test";
import assert from "node:assert/strict";
import { formatRate, formatBitRate, formatSize, formatPercent, formatCelsius, formatWatts, formatDuration, rateTicks } from "../../Website/js/units.js";

test("rates step by 1000, sizes by 1024, with three figures at most", () => {
  const cases = [
    [formatRate, 0, "0 B/s"],
    [formatRate, 999, "999 B/s"],
    [formatRate, 999.6, "1.00 KB/s"],
    [formatRate, 1200, "1.20 KB/s"],
    [formatRate, 35_400_000, "35.4 MB/s"],
    [formatRate, 2.5e12, "2.50 TB/s"],
    // Beyond the largest unit the figure grows rather than the unit.
    [formatRate, 5e18, "5000000 TB/s"],
    [formatBitRate, 1200, "9.60 kbit/s"],
    [formatBitRate, 125_000_000, "1.00 Gbit/s"],
    [formatBitRate, 0, "0 bit/s"],
    [formatSize, 512, "512 B"],
    [formatSize, 1536, "1.50 KiB"],
    [formatSize, 80e9, "74.5 GiB"],
    [formatSize, 1023.9, "1.00 KiB"],
    [formatSize, 2 ** 50 * 3, "3.00 PiB"],
  ];
  for (const [f, v, want] of cases) {
    assert.equal(f(v), want, `${f.name}(${v})`);
  }
});

test("missing, negative or non-finite figures give a dash, never NaN", () => {
  for (const f of [formatRate, formatBitRate, formatSize, formatPercent, formatCelsius, formatWatts, formatDuration]) {
    for (const v of [null, undefined, NaN, Infinity, "12", {}]) assert.equal(f(v), "–", `${f.name}(${String(v)})`);
  }
  for (const f of [formatRate, formatSize, formatDuration]) assert.equal(f(-1), "–", f.name);
});

test("percent, temperature, power and uptime", () => {
  assert.equal(formatPercent(0), "0.0%");
  assert.equal(formatPercent(9.94), "9.9%");
  assert.equal(formatPercent(9.96), "10%");
  assert.equal(formatPercent(100), "100%");
  assert.equal(formatCelsius(47.6), "48 °C");
  assert.equal(formatWatts(38.46), "38.5 W");
  assert.equal(formatWatts(320.4), "320 W");
  const durations = [[0, "0 s"], [59.9, "59 s"], [60, "1 min"], [3599, "59 min"], [3600, "1 h 0 min"], [3 * 3600 + 5 * 60, "3 h 5 min"],
    [86400, "1 day 0 h"], [2 * 86400 + 4 * 3600 + 59, "2 days 4 h"]];
  for (const [s, want] of durations) assert.equal(formatDuration(s), want, `${s} s`);
});

test("rate axis ticks in the figures' units", () => {
  assert.deepEqual(rateTicks([0, 500, 1500000], false), ["0", "500 B/s", "1.50 MB/s"]);
  assert.deepEqual(rateTicks([0, 125000], true), ["0", "1.00 Mbit/s"]);
});
