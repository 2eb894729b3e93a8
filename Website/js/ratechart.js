// A small chart of two rates over the last hour (a card's received and sent,
// or read and written), drawn by uPlot from the rings of rings.js. It is
// drawn again only when the rings gained a step.
import uPlot from "../vendor/uPlot.esm.js";
import { withGaps } from "./decimate.js";
import { TIME_STEPS, timeLabels } from "./timeaxis.js";
import { rateTicks, formatRate, formatBitRate } from "./units.js";

const HEIGHT = 120;

function cssVar(name) {
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
}

function options(width, labels, colours, bits) {
  const axis = { stroke: cssVar("--muted"), grid: { stroke: cssVar("--grid"), width: 1 }, ticks: { show: false }, font: "11px system-ui, sans-serif" };
  const value = (u, v) => (v == null ? "–" : bits() ? formatBitRate(v) : formatRate(v));
  return {
    width,
    height: HEIGHT,
    // Room on the right for the last time label.
    padding: [8, 28, 0, 0],
    cursor: { drag: { x: false, y: false } },
    // The labels only: the figures are in the table above.
    legend: { live: false },
    scales: { x: { time: true }, y: { range: (u, min, max) => [0, Math.max(1024, max ?? 0)] } },
    series: [
      {},
      { label: labels[0], stroke: cssVar(colours[0]), width: 1.5, value },
      { label: labels[1], stroke: cssVar(colours[1]), width: 1.5, value },
    ],
    axes: [
      { ...axis, space: 60, incrs: TIME_STEPS, values: timeLabels },
      { ...axis, size: 70, space: 30, values: (u, ticks) => rateTicks(ticks, bits()) },
    ],
  };
}

// Creates the chart inside `host`: labels and CSS colour names of the two
// series; bits() says whether rates are shown in bits per second. Returns
// { show(time, a, b, step), rebuild() }.
export function createRateChart(host, labels, colours, bits = () => false) {
  let plot = null;
  let data = [[], [], []];

  function build() {
    plot?.destroy();
    plot = new uPlot(options(Math.max(160, host.clientWidth), labels, colours, bits), data, host);
  }

  build();
  new ResizeObserver(() => {
    const width = Math.max(160, host.clientWidth);
    if (width !== plot.width) plot.setSize({ width, height: HEIGHT });
  }).observe(host);
  matchMedia("(prefers-color-scheme: dark)").addEventListener("change", build);

  return {
    // Columns of equal length; steps missed (a restart, a suspended machine)
    // show as gaps.
    show(time, a, b, step) {
      data = withGaps([time, a, b], 3 * step);
      plot.setData(data);
      host.dataset.points = String(time.length);
    },
    rebuild: build,
  };
}
