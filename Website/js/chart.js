// The CPU and memory chart over time, drawn by uPlot. Drag across it to zoom
// in on a span; double-click or "Reset zoom" shows everything again.
import uPlot from "../vendor/uPlot.esm.js";

const HEIGHT = 260;

function cssVar(name) {
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
}

// Samples are whole seconds apart: no finer ticks than that.
const TIME_STEPS = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400, 172800, 604800];

// Tick labels in the browser's own time format: seconds only when ticks are
// seconds apart, the date once they are days apart.
function timeLabels(u, ticks, axisIdx, space, step) {
  return ticks.map((t) => {
    const d = new Date(t * 1000);
    if (step >= 86400) return d.toLocaleDateString([], { month: "short", day: "numeric" });
    return d.toLocaleTimeString([], { hour: "2-digit", minute: "2-digit", second: step < 60 ? "2-digit" : undefined });
  });
}

function options(width, onDraw) {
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
    cursor: { drag: { x: true, y: false } },
    hooks: { draw: [onDraw] },
  };
}

// Creates the chart inside `host`. Returns { update(series), resetZoom(), zoomed() }.
export function createChart(host, onZoomChange) {
  let data = [[], [], []];
  let plot = null;

  // The number of drawn samples is kept on the element, for the page's own
  // status line and for tests.
  const onDraw = (u) => {
    host.dataset.points = String(u.data[0].length);
    onZoomChange(zoomed());
  };

  function build() {
    plot?.destroy();
    plot = new uPlot(options(Math.max(200, host.clientWidth), onDraw), data, host);
  }

  function zoomed() {
    if (!plot || data[0].length < 2) return false;
    const { min, max } = plot.scales.x;
    return min > data[0][0] || max < data[0][data[0].length - 1];
  }

  build();
  new ResizeObserver(() => plot.setSize({ width: Math.max(200, host.clientWidth), height: HEIGHT })).observe(host);
  // The colours come from the theme; redraw in the other set when it changes.
  matchMedia("(prefers-color-scheme: dark)").addEventListener("change", build);

  return {
    update(series) {
      const wasZoomed = zoomed();
      data = [series.times, series.cpu, series.memory];
      // While zoomed in, new samples must not throw the view back out.
      plot.setData(data, !wasZoomed);
    },
    resetZoom() {
      if (data[0].length > 0) plot.setScale("x", { min: data[0][0], max: data[0][data[0].length - 1] });
    },
    zoomed,
  };
}
