// Thins a long history down to what a chart of a given width can show.
// Pure functions over columns (times ascending); no DOM here.
//
// The visible span is cut into pixel columns. A column holding many samples
// is drawn as two points at its first and last sample's time, carrying each
// series' minimum and maximum in the order they occurred, so a one-sample
// spike still reaches its height. Columns of one or two samples, and spans
// with no more samples than columns, are drawn as they are.

// First index whose time is >= t (times ascending, searched in [0, length)).
export function lowerBound(times, length, t) {
  let lo = 0;
  let hi = length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (times[mid] < t) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// First index whose time is > t.
export function upperBound(times, length, t) {
  let lo = 0;
  let hi = length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (times[mid] <= t) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// Indices [start, end) of the samples in [min, max] plus one on either side,
// so the lines run on to the edges of the plot.
export function visibleRange(times, length, min, max) {
  const start = Math.max(0, lowerBound(times, length, min) - 1);
  const end = Math.min(length, upperBound(times, length, max) + 1);
  return [start, Math.max(start, end)];
}

const value = (v) => (Number.isFinite(v) ? v : null);

// Chart columns for the samples [start, end) of `times` and each column of
// `series` (typed arrays or arrays; a non-finite value is a gap), shown over
// [min, max] in `columns` pixel columns. Returns [xs, ...ys] as plain arrays,
// gaps as null (what the chart library takes).
export function decimate(times, series, start, end, min, max, columns) {
  const xs = [];
  const ys = series.map(() => []);
  const emit = (i) => {
    xs.push(times[i]);
    for (let s = 0; s < series.length; s++) ys[s].push(value(series[s][i]));
  };
  const cols = Math.max(1, Math.floor(columns));
  if (end - start <= cols || !(max > min)) {
    for (let i = start; i < end; i++) emit(i);
    return [xs, ...ys];
  }

  const scale = cols / (max - min);
  const column = (t) => Math.min(cols - 1, Math.floor((t - min) * scale));
  let i = start;
  while (i < end) {
    const t = times[i];
    if (t < min || t > max) { emit(i); i++; continue; }
    const c = column(t);
    let j = i + 1;
    while (j < end && times[j] <= max && column(times[j]) === c) j++;
    if (j - i <= 2) {
      for (let k = i; k < j; k++) emit(k);
    } else {
      xs.push(times[i], times[j - 1]);
      for (let s = 0; s < series.length; s++) {
        const ys_ = series[s];
        let lo = -1;
        let hi = -1;
        for (let k = i; k < j; k++) {
          const v = ys_[k];
          if (!Number.isFinite(v)) continue;
          if (lo < 0 || v < ys_[lo]) lo = k;
          if (hi < 0 || v > ys_[hi]) hi = k;
        }
        if (lo < 0) ys[s].push(null, null);
        else if (lo <= hi) ys[s].push(ys_[lo], ys_[hi]);
        else ys[s].push(ys_[hi], ys_[lo]);
      }
    }
    i = j;
  }
  return [xs, ...ys];
}

// The whole history thinned for a chart `columns` wide, kept from one refresh
// to the next: buckets of a fixed power-of-two number of seconds (one to two
// pixel columns wide), aligned to multiples of it, each summed up as its first
// and last sample and each series' minimum and maximum. New samples at the end
// only redo the last bucket; the buckets are made anew when the history was
// changed otherwise (its `version` moved), shrank, or spans so much more that
// the bucket width doubles.
export class WholeSpan {
  constructor() {
    this.version = -1;
    this.step = 0;
    this.covered = 0;     // samples summed up so far
    this.buckets = [];    // { key, first, last, lo: [], hi: [] }
  }

  static stepFor(span, columns) {
    const raw = span / Math.max(1, Math.floor(columns));
    return raw > 0 ? 2 ** Math.ceil(Math.log2(raw)) : 1;
  }

  // samples: { length, version, times, cpu... }; series: the value columns.
  update(samples, series, columns) {
    const { times, length } = samples;
    const step = length > 0 ? WholeSpan.stepFor(times[length - 1] - times[0], columns) : 1;
    if (step !== this.step || samples.version !== this.version || length < this.covered) {
      this.step = step;
      this.version = samples.version;
      this.covered = 0;
      this.buckets = [];
    }
    // The last bucket may gain samples: sum it up again.
    let i = this.covered;
    if (this.buckets.length > 0) i = this.buckets.pop().first;
    while (i < length) {
      const key = Math.floor(times[i] / step);
      const b = { key, first: i, last: i, lo: [], hi: [] };
      let j = i + 1;
      while (j < length && Math.floor(times[j] / step) === key) j++;
      b.last = j - 1;
      for (const ys of series) {
        let lo = -1;
        let hi = -1;
        for (let k = i; k < j; k++) {
          const v = ys[k];
          if (!Number.isFinite(v)) continue;
          if (lo < 0 || v < ys[lo]) lo = k;
          if (hi < 0 || v > ys[hi]) hi = k;
        }
        b.lo.push(lo);
        b.hi.push(hi);
      }
      this.buckets.push(b);
      i = j;
    }
    this.covered = length;
  }

  // The chart's columns [xs, ...ys], as decimate() gives them.
  points(times, series) {
    const xs = [];
    const ys = series.map(() => []);
    for (const b of this.buckets) {
      if (b.last - b.first < 2) {
        for (let k = b.first; k <= b.last; k++) {
          xs.push(times[k]);
          series.forEach((s, n) => ys[n].push(value(s[k])));
        }
        continue;
      }
      xs.push(times[b.first], times[b.last]);
      series.forEach((s, n) => {
        const lo = b.lo[n];
        const hi = b.hi[n];
        if (lo < 0) ys[n].push(null, null);
        else if (lo <= hi) ys[n].push(s[lo], s[hi]);
        else ys[n].push(s[hi], s[lo]);
      });
    }
    return [xs, ...ys];
  }
}

// The usual time between samples: the median gap of up to 2,001 gaps spread
// over the history (a few long holes do not move it). 0 with fewer than two
// samples.
export function typicalStep(times, length) {
  if (length < 2) return 0;
  const picks = Math.min(length - 1, 2001);
  const gaps = new Float64Array(picks);
  for (let k = 0; k < picks; k++) {
    const i = Math.floor((k * (length - 1)) / picks);
    gaps[k] = times[i + 1] - times[i];
  }
  gaps.sort();
  return gaps[picks >> 1];
}

// A stretch without samples (a machine asleep, a history from elsewhere) is
// drawn as a gap, not a line across it: where two neighbouring points of
// [xs, ...ys] lie more than `threshold` seconds apart, a point with no values
// goes between them (the chart breaks its lines at a null). Returns the
// columns as given when there is no such stretch.
export function withGaps(data, threshold) {
  const xs = data[0];
  if (!(threshold > 0)) return data;
  let k = 1;
  while (k < xs.length && xs[k] - xs[k - 1] <= threshold) k++;
  if (k >= xs.length) return data;
  const out = data.map((col) => col.slice(0, k));
  for (; k < xs.length; k++) {
    if (xs[k] - xs[k - 1] > threshold) {
      out[0].push((xs[k] + xs[k - 1]) / 2);
      for (let s = 1; s < out.length; s++) out[s].push(null);
    }
    for (let s = 0; s < out.length; s++) out[s].push(data[s][k]);
  }
  return out;
}

// The gap threshold for a chart showing `span` seconds in `columns` pixel
// columns: five usual steps, and never less than three pixel columns (a
// narrower hole would not show, and whole-span buckets are up to two wide).
export function gapThreshold(step, span, columns) {
  const perColumn = span > 0 ? span / Math.max(1, columns) : 0;
  return Math.max(5 * step, 3 * perColumn);
}
