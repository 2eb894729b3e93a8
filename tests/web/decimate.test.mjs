import { test } from "node:test";
import assert from "node:assert/strict";
import { decimate, visibleRange, lowerBound, upperBound } from "../../Website/js/decimate.js";

// n samples one second apart from t = 1000, values from f(i).
function history(n, f = () => 10) {
  const times = new Float64Array(n);
  const values = new Float32Array(n);
  for (let i = 0; i < n; i++) { times[i] = 1000 + i; values[i] = f(i); }
  return { times, values };
}

// A small deterministic generator, so a failure can be rerun.
function random(seed) {
  let s = seed >>> 0;
  return () => ((s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32);
}

// Runs the chart's path: the visible samples, then their columns.
function draw(times, series, min, max, columns) {
  const [start, end] = visibleRange(times, times.length, min, max);
  return { start, end, out: decimate(times, series, start, end, min, max, columns) };
}

test("bounds find the visible samples and one more on each side", () => {
  const times = [1, 2, 2, 3, 5];
  assert.equal(lowerBound(times, 5, 2), 1);
  assert.equal(upperBound(times, 5, 2), 3);
  const cases = [
    // min, max, [start, end)
    [2, 3, [0, 5]],
    [3, 3, [2, 5]],
    [0, 10, [0, 5]],
    [4, 4, [3, 5]],
    [6, 9, [4, 5]],
    [-5, 0, [0, 1]],
  ];
  for (const [min, max, range] of cases) assert.deepEqual(visibleRange(times, 5, min, max), range, `${min}..${max}`);
  assert.deepEqual(visibleRange(new Float64Array(0), 0, 0, 1), [0, 0]);
});

test("what is drawn for a span", () => {
  const spike = history(100000, (i) => (i === 51234 ? 95 : i === 70000 ? 0 : 10));
  const few = history(50, (i) => (i === 7 ? NaN : i));
  const cases = [
    // name, history, min, max, columns, expected length or "raw"
    ["fewer samples than columns: untouched, gaps as null", few, 1000, 1049, 400, "raw"],
    ["zoomed in on 40 of 100,000: full resolution", spike, 51200, 51240, 800, "raw"],
    ["the whole span: at most two points a column", spike, 1000, 100999, 800, 1600],
    ["zoomed span, still dense: bounded, edges kept", spike, 40000, 60000, 500, 1002],
  ];
  for (const [name, h, min, max, columns, expected] of cases) {
    const { start, end, out } = draw(h.times, [h.values], min, max, columns);
    const [xs, ys] = out;
    assert.equal(xs.length, ys.length, name);
    if (expected === "raw") {
      assert.deepEqual(xs, Array.from(h.times.subarray(start, end)), name);
      assert.deepEqual(ys, Array.from(h.values.subarray(start, end), (v) => (Number.isNaN(v) ? null : v)), name);
    } else {
      assert.ok(xs.length <= expected, `${name}: ${xs.length} points`);
      assert.ok(xs.length >= columns, `${name}: ${xs.length} points`);
    }
    // Times stay ascending, so the chart can draw them.
    for (let i = 1; i < xs.length; i++) assert.ok(xs[i] >= xs[i - 1], `${name}: time order at ${i}`);
    // The spike and the dip inside the span are drawn.
    if (min <= 1000 + 51234 && 1000 + 51234 <= max) assert.ok(ys.includes(95), `${name}: spike lost`);
    if (min <= 1000 + 70000 && 1000 + 70000 <= max) assert.ok(ys.includes(0), `${name}: dip lost`);
  }
});

test("every column keeps its minimum and maximum, in the order they came", () => {
  const next = random(7);
  const n = 20000;
  const h = history(n, () => Math.round(next() * 1000) / 10);
  const memory = new Float64Array(n).map(() => next() * 100);
  const columns = 300;
  const min = h.times[0];
  const max = h.times[n - 1];
  const [xs, cpu, mem] = decimate(h.times, [h.values, memory], 0, n, min, max, columns);
  const column = (t) => Math.min(columns - 1, Math.floor((t - min) * columns / (max - min)));
  for (const [name, values, drawn] of [["cpu", h.values, cpu], ["memory", memory, mem]]) {
    // Brute force: each column's extremes and where they are.
    const want = new Map();
    for (let i = 0; i < n; i++) {
      const c = column(h.times[i]);
      const w = want.get(c) ?? { lo: i, hi: i };
      if (values[i] < values[w.lo]) w.lo = i;
      if (values[i] > values[w.hi]) w.hi = i;
      want.set(c, w);
    }
    const got = new Map();
    xs.forEach((t, k) => { const c = column(t); got.set(c, [...(got.get(c) ?? []), drawn[k]]); });
    assert.equal(got.size, want.size, name);
    for (const [c, { lo, hi }] of want) {
      const expected = lo <= hi ? [values[lo], values[hi]] : [values[hi], values[lo]];
      assert.deepEqual(got.get(c), expected, `${name} column ${c}`);
    }
  }
});

test("a column with no number is a gap; a column of one or two samples is drawn as it is", () => {
  // Times 0..9 over 3 columns of 10 / 3 seconds: [0..3], [4..6], [7..9].
  const times = Float64Array.from({ length: 10 }, (_, i) => i);
  const cpu = Float32Array.from([1, 5, 2, 3, NaN, NaN, NaN, 4, 9, 0]);
  const [xs, ys] = decimate(times, [cpu], 0, 10, 0, 10, 3);
  assert.deepEqual(xs, [0, 3, 4, 6, 7, 9]);
  assert.deepEqual(ys, [1, 5, null, null, 9, 0]);

  const sparse = Float64Array.from([0, 1, 50, 98, 99]);
  const values = [1, 2, 3, 4, 5];
  const [sx, sy] = decimate(sparse, [values], 0, 5, 0, 99, 3);
  assert.deepEqual(sx, [0, 1, 50, 98, 99]);
  assert.deepEqual(sy, values);
});
