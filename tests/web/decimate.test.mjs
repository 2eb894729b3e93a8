import { test } from "node:test";
import assert from "node:assert/strict";
import { decimate, visibleRange, lowerBound, upperBound, WholeSpan } from "../../Website/js/decimate.js";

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

// A history to grow: n rows whose values come from a seeded generator, with
// gaps, handed out in prefixes as the page's columns would hold them.
function growing(n, seed) {
  const next = random(seed);
  const times = new Float64Array(n);
  const cpu = new Float32Array(n);
  const memory = new Float64Array(n);
  let t = 1.7e9;
  for (let i = 0; i < n; i++) {
    t += next() < 0.01 ? 600 : 5;  // now and then a pause in the sampling
    times[i] = t;
    cpu[i] = next() < 0.02 ? NaN : Math.round(next() * 1000) / 10;
    memory[i] = 30 + next() * 40;
  }
  return { times, cpu, memory, version: 0, length: 0 };
}

test("the whole span kept from refresh to refresh equals one made afresh, and keeps each bucket's extremes", () => {
  const columns = 700;
  const h = growing(60000, 11);
  const kept = new WholeSpan();
  const steps = new Set();
  // Hand the rows out as the refreshes would: one at a time, in fives, in a large block.
  for (const to of [1, 2, 3, 50, 51, 56, 5000, 5005, 20000, 20001, 45000, 60000]) {
    h.length = to;
    kept.update(h, [h.cpu, h.memory], columns);
    steps.add(kept.step);
    const fresh = new WholeSpan();
    fresh.update(h, [h.cpu, h.memory], columns);
    const got = kept.points(h.times, [h.cpu, h.memory]);
    assert.deepEqual(got, fresh.points(h.times, [h.cpu, h.memory]), `after ${to} rows`);
    // At most two points a bucket, a bucket one or two pixel columns wide.
    assert.ok(got[0].length <= 2 * (columns + 1), `${got[0].length} points for ${to} rows`);
    assert.ok(kept.step >= (h.times[to - 1] - h.times[0]) / columns);

    // Brute force: each bucket's extremes are among its points.
    const key = (t) => Math.floor(t / kept.step);
    for (const [name, values, drawn] of [["cpu", h.cpu, got[1]], ["memory", h.memory, got[2]]]) {
      const want = new Map();
      for (let i = 0; i < to; i++) {
        if (!Number.isFinite(values[i])) continue;
        const w = want.get(key(h.times[i])) ?? { lo: values[i], hi: values[i] };
        w.lo = Math.min(w.lo, values[i]);
        w.hi = Math.max(w.hi, values[i]);
        want.set(key(h.times[i]), w);
      }
      const shown = new Map();
      got[0].forEach((t, k) => { if (drawn[k] !== null) shown.set(key(t), [...(shown.get(key(t)) ?? []), drawn[k]]); });
      for (const [b, { lo, hi }] of want) {
        assert.ok(shown.get(b)?.includes(lo) && shown.get(b).includes(hi), `${name} bucket ${b} after ${to} rows`);
      }
    }
  }
  // The bucket width grew with the span.
  assert.ok(steps.size >= 3, [...steps].join(" "));

  // Rows changed in place (the version moves): made anew, not patched.
  h.cpu.fill(50, 0, 30000);
  h.version++;
  kept.update(h, [h.cpu, h.memory], columns);
  const fresh = new WholeSpan();
  fresh.update(h, [h.cpu, h.memory], columns);
  assert.deepEqual(kept.points(h.times, [h.cpu, h.memory]), fresh.points(h.times, [h.cpu, h.memory]));
  // A narrower chart: wider buckets.
  const step = kept.step;
  kept.update(h, [h.cpu, h.memory], columns / 4);
  assert.equal(kept.step, step * 4);
});

test("a stretch without samples becomes a gap, not a line across it", async () => {
  const { typicalStep, withGaps, gapThreshold } = await import("../../Website/js/decimate.js");
  // Two runs of samples 5 s apart with a 14-day hole between them.
  const times = [];
  for (let i = 0; i < 100; i++) times.push(1000 + i * 5);
  for (let i = 0; i < 100; i++) times.push(1000 + 14 * 86400 + i * 5);
  const step = typicalStep(Float64Array.from(times), times.length);
  assert.equal(step, 5);
  const cpu = times.map((_, i) => i % 50);
  const data = withGaps([times, cpu], gapThreshold(step, times[199] - times[0], 800));
  assert.equal(data[0].length, 201);
  const hole = data[1].indexOf(null);
  assert.equal(hole, 100);
  assert.ok(data[0][99] < data[0][100] && data[0][100] < data[0][101], "the gap lies between its neighbours");
  // Without a hole nothing is added (the same columns come back).
  const even = [times.slice(0, 100), cpu.slice(0, 100)];
  assert.equal(withGaps(even, gapThreshold(step, 500, 800)), even);
  // Neighbouring points of a thinned month are up to two buckets apart: no gaps there.
  assert.equal(gapThreshold(5, 30 * 86400, 1000), 7776);
  assert.equal(typicalStep(Float64Array.from([7]), 1), 0);
});
