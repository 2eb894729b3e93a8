// One chart of the span shown (drawn by uPlot): the series of one group,
// the average as a line and, where the answer aggregates, the minimum to
// maximum as a band behind it; a null is a gap. Every chart shares one cursor
// (uPlot's cursor sync): hovering one shows the figures of all at that
// moment, in each chart's readout line. Drag across a chart to zoom in,
// double-click to zoom out, click (or Enter) to pick a moment. The
// logical processors are a heat strip: a row per processor, darker where
// busier, readable at 64 and on a phone. The alerts' events in the span are
// marks: a thin line across the plot, coloured by the level changed to.
import uPlot from "../vendor/uPlot.esm.js";
import { TIME_STEPS, timeLabels, formatMoment } from "./timeaxis.js";
import { drawMarks } from "./marks.js";
import { formatRate, formatSize, formatPercent, formatCelsius, formatWatts, rateTicks } from "./units.js";

export const SYNC_KEY = "hostpulse-time";
const HEIGHT = 150;
const DOUBLE_CLICK_MS = 250;
const PALETTE = ["--cpu", "--mem", "--disk", "--c4", "--c5", "--c6"];

const FORMAT = {
  percent: formatPercent,
  rate: formatRate,
  size: formatSize,
  celsius: (v) => (v == null ? "–" : `${v.toFixed(1)} °C`),
  watts: formatWatts,
  heat: formatPercent,
};
const TICKS = {
  percent: (u, ticks) => ticks.map((v) => `${v}%`),
  rate: (u, ticks) => rateTicks(ticks, false),
  size: (u, ticks) => ticks.map((v) => (v === 0 ? "0" : formatSize(v))),
  celsius: (u, ticks) => ticks.map((v) => `${v}°`),
  watts: (u, ticks) => ticks.map((v) => `${v} W`),
};
const Y_RANGE = {
  percent: (u, min, max) => [0, Math.max(100, max ?? 0)],
  celsius: (u, min, max) => [Math.min(0, min ?? 0), Math.max(50, max ?? 0)],
};

// Once a frame, however many pointer moves came before it: the last move
// moves every chart's cursor, then the charts whose cursor moved write their
// readouts. Done at every move, both would restyle and lay the page out again
// as often (the browser hit-tests each move on an up-to-date layout).
// pointer: [uPlot's handler, the event] of the frame's last move, not yet handled.
let pointer = null;
const moved = new Set();
let frameAsked = false;

function askFrame() {
  if (!frameAsked) {
    frameAsked = true;
    requestAnimationFrame(writeMoved);
  }
}

// The pending pointer move, handled now: before a press, a release, a leave
// or a key, which must come after it. Not on a chart rebuilt meanwhile.
function movePointer() {
  if (pointer === null) return;
  const [handle, e] = pointer;
  pointer = null;
  if (e.target.isConnected) handle(e);
}

function writeMoved() {
  movePointer();
  frameAsked = false;
  const list = [...moved];
  moved.clear();
  for (const write of list) write();
}

function writeNextFrame(write) {
  moved.add(write);
  askFrame();
}

// uPlot's listeners on a plot (its cursor.bind): a move waits for the frame,
// the others first handle the move before them. Button events are the left
// button's only, as uPlot's own.
const onlyOn = (targ, onlyTarg, e) => !onlyTarg || e.target === targ;
const BIND = {
  mousemove: (u, targ, handle, onlyTarg = true) => (e) => {
    if (!onlyOn(targ, onlyTarg, e)) return;
    pointer = [handle, e];
    askFrame();
  },
  mouseleave: (u, targ, handle, onlyTarg = true) => (e) => {
    if (!onlyOn(targ, onlyTarg, e)) return;
    movePointer();
    handle(e);
  },
  mousedown: (u, targ, handle, onlyTarg = true) => (e) => {
    if (e.button !== 0 || !onlyOn(targ, onlyTarg, e)) return;
    movePointer();
    handle(e);
  },
  mouseup: (u, targ, handle, onlyTarg = true) => (e) => {
    if (e.button !== 0 || !onlyOn(targ, onlyTarg, e)) return;
    movePointer();
    handle(e);
  },
};

function cssVar(name) {
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
}

// "#1f6feb" -> [31, 111, 235] (the theme's colours are written so).
function rgbOf(colour) {
  const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(colour);
  return m ? m.slice(1).map((h) => parseInt(h, 16)) : [31, 111, 235];
}

// A colour with some transparency, for a band: "#1f6feb" -> "#1f6feb33".
function faint(colour) {
  return /^#[0-9a-f]{6}$/i.test(colour) ? `${colour}33` : colour;
}

export function formatValue(unit, v) {
  return v == null ? "–" : FORMAT[unit](v);
}

// Creates the chart of `panel` (range.js panelsOf) in `host`. `on`: { zoom(min,
// max), reset(), pick(t), cursor(idx) }. Returns { show(columns, aggregated,
// span), moveCursor(delta), cursorTime(), destroy() }.
export function createRangeChart(host, readout, panel, on) {
  const heat = panel.unit === "heat";
  let plot = null;
  let signature = "";
  let data = [[]];
  let heatRows = [];
  let aggregated = false;
  let span = null;
  let downX = null;
  let clickTimer = null;
  let marks = [];
  // What the readout shows: the data and row it was written from, so a
  // cursor still on the same row writes nothing.
  let written = null;

  function setText(text) {
    const node = readout.firstChild;
    if (node && node === readout.lastChild && node.nodeType === Node.TEXT_NODE) {
      if (node.data !== text) node.data = text;
    } else readout.textContent = text;
  }

  function setData(key, value) {
    if (readout.dataset[key] !== value) readout.dataset[key] = value;
  }

  // The figures at row `idx` (null: the newest), written into the readout.
  function showReadout(idx) {
    const n = data[0].length;
    // A cursor left over from a longer answer is no moment of this one.
    if (idx != null && (idx < 0 || idx >= n)) idx = null;
    if (written && written.data === data && written.idx === idx) return;
    written = { data, idx };
    if (n === 0) { setText("No readings in this span"); setData("values", "[]"); return; }
    const i = idx ?? n - 1;
    const per = aggregated ? 3 : 1;
    const values = heat ? heatRows.map((row) => row[i] ?? null) : panel.series.map((_, s) => data[1 + s * per][i] ?? null);
    setData("time", String(data[0][i]));
    setData("values", JSON.stringify(values));
    const when = idx == null ? "" : `${formatMoment(data[0][i])}: `;
    let text;
    if (heat) {
      const known = values.map((v, c) => [v, c]).filter(([v]) => v !== null);
      if (known.length === 0) text = "–";
      else {
        const avg = known.reduce((a, [v]) => a + v, 0) / known.length;
        const [top, c] = known.reduce((a, b) => (b[0] > a[0] ? b : a));
        text = `average ${formatPercent(avg)}, busiest ${panel.series[c].label} ${formatPercent(top)}`;
      }
    } else {
      text = panel.series.map((s, k) => {
        const band = aggregated && values[k] !== null ? ` (${formatValue(panel.unit, data[2 + k * 3][i])}–${formatValue(panel.unit, data[3 + k * 3][i])})` : "";
        return `${s.label} ${formatValue(panel.unit, values[k])}${band}`;
      }).join(" · ");
    }
    setText(when + text);
  }

  // The cursor's readout and the page's hook, once a frame.
  let cursorIdx;
  function writeCursor() {
    if (!plot) return;
    const idx = plot.cursor.idx ?? null;
    showReadout(idx);
    if (idx !== cursorIdx) {
      cursorIdx = idx;
      on.cursor?.(idx);
    }
  }

  // The heat strip: one row per processor, a pixel column per column of
  // the plot, whose opacity is the load of the bucket under it; nothing
  // where there is no figure. Written as pixels and put on the canvas at
  // once: far cheaper than a rectangle per bucket and processor.
  let strip = null;
  function drawHeat(u) {
    const rows = heatRows.length;
    const time = u.data[0];
    if (rows === 0 || time.length === 0) return;
    const { left, top, width, height } = u.bbox;
    const w = Math.max(1, Math.round(width));
    const image = new ImageData(w, rows);
    const px = image.data;
    const [r, g, b] = rgbOf(cssVar("--cpu"));
    // The bucket under each column: the last one starting at or before it,
    // while it lasts (up to the next bucket, or one usual step).
    const last = time.length - 1;
    const step = last > 0 ? (time[last] - time[0]) / last : 0;
    const { min, max } = u.scales.x;
    let i = 0;
    for (let x = 0; x < w; x++) {
      const t = min + (x + 0.5) / w * (max - min);
      while (i < last && time[i + 1] <= t) i++;
      if (t < time[i] || (i === last && t > time[i] + step)) continue;
      for (let row = 0; row < rows; row++) {
        const v = heatRows[row][i];
        if (v == null) continue;
        const o = (row * w + x) * 4;
        px[o] = r; px[o + 1] = g; px[o + 2] = b;
        px[o + 3] = Math.round(255 * (0.08 + 0.92 * Math.min(1, Math.max(0, v / 100))));
      }
    }
    if (!strip || strip.width !== w || strip.height !== rows) {
      strip = document.createElement("canvas");
      strip.width = w;
      strip.height = rows;
    }
    strip.getContext("2d").putImageData(image, 0, 0);
    const { ctx } = u;
    ctx.save();
    ctx.imageSmoothingEnabled = false;
    ctx.drawImage(strip, left, top, width, height);
    ctx.restore();
  }

  function options(width) {
    const axis = { stroke: cssVar("--muted"), grid: { stroke: cssVar("--grid"), width: 1 }, ticks: { show: false }, font: "11px system-ui, sans-serif" };
    const series = [{}];
    const bands = [];
    if (heat) {
      series.push({ label: "load", stroke: "transparent", width: 0, points: { show: false } });
    } else {
      panel.series.forEach((s, k) => {
        const colour = cssVar(PALETTE[k % PALETTE.length]) || cssVar("--cpu");
        const avg = series.length;
        series.push({ label: s.label, stroke: colour, width: 1.5, points: { show: false } });
        if (aggregated) {
          series.push({ label: `${s.label} min`, stroke: "transparent", width: 0, points: { show: false } });
          series.push({ label: `${s.label} max`, stroke: "transparent", width: 0, points: { show: false } });
          bands.push({ series: [avg + 2, avg + 1], fill: faint(colour) });
        }
      });
    }
    const rows = heatRows.length;
    const height = heat ? Math.max(60, Math.min(200, rows * (rows > 32 ? 3 : rows > 8 ? 6 : 12))) + 28 : HEIGHT;
    return {
      width,
      height,
      padding: [8, 28, 0, 0],
      legend: { show: false },
      scales: {
        x: { time: true, range: (u, min, max) => (span ? [span.from, span.to] : [min, max]) },
        y: heat ? { range: [0, 1] } : { range: Y_RANGE[panel.unit] ?? ((u, min, max) => [Math.min(0, min ?? 0), Math.max(1, (max ?? 0) * 1.05)]) },
      },
      series,
      bands,
      axes: [
        { ...axis, space: 70, incrs: TIME_STEPS, values: timeLabels },
        // Every chart's plot starts at the same place, so the cursor lines up.
        heat ? { ...axis, size: 64, grid: { show: false }, values: (u, ticks) => ticks.map(() => "") } : { ...axis, size: 64, space: 30, values: TICKS[panel.unit] },
      ],
      cursor: {
        sync: { key: SYNC_KEY },
        // The marker is the moment: a vertical line on every chart.
        y: false,
        drag: { x: true, y: false, setScale: false },
        points: { show: false },
        // Zooming out is the page's to do: it asks the service again.
        bind: { ...BIND, dblclick: () => () => { on.reset(); return null; } },
      },
      hooks: {
        // When the chart was last drawn, for the benchmark of the page's speed.
        draw: [...(heat ? [drawHeat] : []), (u) => drawMarks(u, marks),
          () => { host.dataset.drawn = String(Math.round(performance.now())); }],
        setCursor: [() => writeNextFrame(writeCursor)],
        setSelect: [(u) => {
          if (u.select.width < 4) return;
          const min = u.posToVal(u.select.left, "x");
          const max = u.posToVal(u.select.left + u.select.width, "x");
          u.setSelect({ left: 0, top: 0, width: 0, height: 0 }, false);
          on.zoom(min, max);
        }],
      },
    };
  }

  // The plot's width, read by measure() before a batch of charts is built
  // (one layout for all of them rather than one each).
  let measured = 0;

  function build() {
    plot?.destroy();
    plot = new uPlot(options(Math.max(200, measured || host.clientWidth)), data, host);
    measured = 0;
    // A click without a drag picks the moment under the cursor.
    plot.over.addEventListener("mousedown", (e) => { downX = e.clientX; });
    // (Held back a moment: the two clicks of a double-click zoom out instead.)
    plot.over.addEventListener("click", (e) => {
      if (downX === null || Math.abs(e.clientX - downX) > 3) return;
      const idx = plot.cursor.idx;
      clearTimeout(clickTimer);
      if (idx != null) clickTimer = setTimeout(() => on.pick(data[0][idx]), DOUBLE_CLICK_MS);
    });
    plot.over.addEventListener("dblclick", () => clearTimeout(clickTimer));
  }

  new ResizeObserver(() => {
    if (!plot) return;
    const width = Math.max(200, host.clientWidth);
    if (width !== plot.width) plot.setSize({ width, height: plot.height });
  }).observe(host);

  // Keys on the focused chart: arrows move the cursor a bucket (Shift: ten),
  // Home and End to the ends, Enter or Space picks the moment.
  host.addEventListener("keydown", (e) => {
    const n = data[0].length;
    if (!plot || n === 0) return;
    const idx = plot.cursor.idx ?? n - 1;
    let next = null;
    if (e.key === "ArrowLeft") next = idx - (e.shiftKey ? 10 : 1);
    else if (e.key === "ArrowRight") next = idx + (e.shiftKey ? 10 : 1);
    else if (e.key === "Home") next = 0;
    else if (e.key === "End") next = n - 1;
    else if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      on.pick(data[0][idx]);
      return;
    } else return;
    e.preventDefault();
    moveTo(Math.min(n - 1, Math.max(0, next)));
  });

  function moveTo(idx) {
    const left = plot.valToPos(data[0][idx], "x");
    // Published to the other charts too: one cursor for all. A key is no
    // stream of moves: every readout is written at once.
    movePointer();
    plot.setCursor({ left, top: plot.over.clientHeight / 2 }, true, true);
    writeMoved();
  }

  return {
    // columns: range.js columnsOf (time first); heat: the rows of the strip.
    show(columns, isAggregated, shownSpan, rows = []) {
      span = shownSpan;
      heatRows = rows;
      const sig = `${isAggregated}|${rows.length}|${document.documentElement.dataset.theme ?? ""}`;
      aggregated = isAggregated;
      written = null;
      data = heat ? [columns[0], columns[0].map((_, i) => rows.reduce((m, r) => Math.max(m, r[i] ?? 0), 0) / 100)] : columns;
      if (sig !== signature || !plot) {
        signature = sig;
        build();
      } else {
        plot.setData(data);
      }
      host.dataset.span = `${span.from},${span.to}`;
      host.dataset.points = String(data[0].length);
      host.dataset.gaps = String(heat ? 0 : data[1].filter((v) => v === null).length);
      showReadout(plot.cursor.idx ?? null);
    },
    // marks: [{ time, level }] (alerts.js marksByPanel), drawn at once.
    setMarks(list) {
      marks = list;
      host.dataset.marks = JSON.stringify(list.map((m) => [m.time, m.level]));
      plot?.redraw(false, false);
    },
    rebuild() { signature = ""; },
    measure() { if (!plot || signature === "") measured = host.clientWidth; },
    destroy() { plot?.destroy(); plot = null; },
  };
}
