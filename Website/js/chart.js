// The CPU and memory chart over time, drawn by uPlot. A range (the last hour,
// six hours ... or all) follows the newest samples; drag across the chart to
// zoom in on a span; double-click or "Reset zoom" goes back to the range. The
// chart is handed only what its width can show of the visible span
// (decimate.js): the whole span is kept thinned from one refresh to the next,
// a range or a zoomed-in span is thinned when it is drawn. Stretches without
// samples are drawn as gaps. The alerts' events of the CPU and memory are
// marks, listed as text under the chart.
import uPlot from "../vendor/uPlot.esm.js";
import { TIME_STEPS, timeLabels } from "./timeaxis.js";
import { decimate, visibleRange, WholeSpan, typicalStep, withGaps, gapThreshold } from "./decimate.js";
import { drawMarks, fillMarkList } from "./marks.js";

const HEIGHT = 260;

function cssVar(name) {
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
}

function options(width, hooks, onDoubleClick) {
  const axis = { stroke: cssVar("--muted"), grid: { stroke: cssVar("--grid"), width: 1 }, ticks: { stroke: cssVar("--grid") } };
  return {
    width,
    height: HEIGHT,
    // Room on the right for the last time label.
    padding: [12, 48, 0, 0],
    scales: {
      x: { time: true },
      // Percentages; keep 0 to 100 in view unless a value lies above.
      y: { range: (u, min, max) => [0, Math.max(100, max ?? 0)] },
    },
    series: [
      {},
      { label: "CPU", stroke: cssVar("--cpu"), width: 2, value: (u, v) => (v == null ? "–" : `${v.toFixed(0)}%`) },
      { label: "Memory", stroke: cssVar("--mem"), width: 2, value: (u, v) => (v == null ? "–" : `${v.toFixed(0)}%`) },
    ],
    axes: [{ ...axis, space: 80, incrs: TIME_STEPS, values: timeLabels }, { ...axis, size: 48, values: (u, ticks) => ticks.map((v) => `${v}%`) }],
    cursor: {
      drag: { x: true, y: false },
      // One cursor across every time chart of the page.
      sync: { key: "hostpulse-time" },
      // The chart only holds the thinned span, so zooming out is ours to do.
      bind: { dblclick: () => (e) => { if (e.button === 0) onDoubleClick(); return null; } },
    },
    hooks,
  };
}

// Creates the chart inside `host`. Returns { show(samples), setRange(seconds),
// setZoom(zoom), resetZoom(), zoomed() }; samples are the columns of
// samples.js, a zoom is { min, max } in seconds or null. onViewChange(zoom)
// is told when a drag or a double-click changed the zoom. markList: a
// marks.js createMarkList element for the marks shown, or null.
export function createChart(host, onViewChange, markList = null) {
  let samples = null;
  let view = null;        // { min, max } in seconds while zoomed in
  let range = null;       // seconds before the newest sample shown; null: all
  let plot = null;
  let applying = false;   // true while the chart is being given new data
  let told = null;        // the zoom onViewChange heard last
  const whole = new WholeSpan();
  let marks = [];
  let listed = "";

  const tell = () => {
    const key = view ? `${view.min},${view.max}` : null;
    if (key === told) return;
    told = key;
    onViewChange(view);
  };

  // The number of drawn points, of samples held and the span shown are kept
  // on the element, for tests.
  const onDraw = (u) => {
    host.dataset.points = String(u.data[0].filter((_, i) => u.data[1][i] !== null || u.data[2][i] !== null).length);
    host.dataset.gaps = String(u.data[1].filter((v, i) => v === null && u.data[2][i] === null).length);
    host.dataset.samples = String(samples?.length ?? 0);
    host.dataset.span = u.data[0].length > 0 ? `${Math.round(u.scales.x.min)},${Math.round(u.scales.x.max)}` : "";
    drawMarks(u, marks);
    // The marks of the span shown, as text; written when they change.
    const { min, max } = u.scales.x;
    const shown = u.data[0].length > 0 ? marks.filter((m) => m.time >= min && m.time <= max) : [];
    const key = JSON.stringify(shown);
    if (key === listed) return;
    listed = key;
    host.dataset.marks = JSON.stringify(shown.map((m) => [m.time, m.level]));
    if (markList) fillMarkList(markList, shown);
  };

  // A drag across the chart sets the x scale: that span is the view now.
  const onSetScale = (u, key) => {
    if (key !== "x" || applying) return;
    const n = samples?.length ?? 0;
    const { min, max } = u.scales.x;
    const [lo, hi] = shownSpan();
    view = n > 0 && (min > lo || max < hi) ? { min, max } : null;
    tell();
    queueMicrotask(render);
  };

  // The plot area's width, read once per size: reading it at each refresh
  // would make the browser lay the page out there and then.
  let plotWidth = 0;
  function columns() {
    if (plotWidth === 0) plotWidth = Math.max(1, Math.round(plot.over.clientWidth || host.clientWidth));
    return plotWidth;
  }

  // The span the range shows: from `range` seconds before the newest sample
  // (or now, if later) to that; everything held without a range.
  function shownSpan() {
    const n = samples?.length ?? 0;
    if (n === 0) return [0, 0];
    const times = samples.times;
    if (range === null) return [times[0], times[n - 1]];
    const max = Math.max(times[n - 1], Date.now() / 1000);
    return [max - range, max];
  }

  function render() {
    const n = samples?.length ?? 0;
    const times = samples?.times;
    // A zoom is the whole page's: kept even where this history holds no
    // sample (the charts over time may well have readings there).
    applying = true;
    try {
      // In a batch the chart draws at once, so the scale it sets is known
      // here as ours and not taken for a drag.
      plot.batch(() => {
        if (n === 0) { plot.setData([[], [], []]); return; }
        const series = [samples.cpu, samples.memory];
        const width = columns();
        const step = typicalStep(times, n);
        const [min, max] = view ? [view.min, view.max] : shownSpan();
        const gaps = (data) => withGaps(data, gapThreshold(step, max - min, width));
        if (!view && range === null && n > width) {
          whole.update(samples, series, width);
          plot.setData(gaps(whole.points(times, series)));
          return;
        }
        const [start, end] = visibleRange(times, n, min, max);
        const data = gaps(decimate(times, series, start, end, min, max, width));
        if (!view && range === null) { plot.setData(data); return; }
        plot.setData(data, false);
        plot.setScale("x", { min, max });
      });
    } finally {
      applying = false;
    }
  }

  function resetZoom() {
    view = null;
    tell();
    render();
  }

  function build() {
    plot?.destroy();
    const hooks = { draw: [onDraw], setScale: [onSetScale] };
    plot = new uPlot(options(Math.max(200, host.clientWidth), hooks, resetZoom), [[], [], []], host);
    plotWidth = 0;
    render();
  }

  build();
  new ResizeObserver(() => {
    const width = Math.max(200, host.clientWidth);
    if (width === plot.width) return;
    plot.setSize({ width, height: HEIGHT });
    plotWidth = 0;
    render();
  }).observe(host);
  // The colours come from the theme; redraw in the other set when it changes.
  matchMedia("(prefers-color-scheme: dark)").addEventListener("change", build);

  return {
    show(s) {
      samples = s;
      render();
    },
    setRange(seconds) {
      range = seconds;
      view = null;
      tell();
      render();
    },
    setZoom(zoom) {
      view = zoom;
      tell();
      render();
    },
    resetZoom,
    zoomed: () => view !== null,
    // marks: [{ time, level, text }] (alerts.js historyMarks).
    setMarks(list) {
      marks = list;
      plot.redraw(false, false);
    },
  };
}
