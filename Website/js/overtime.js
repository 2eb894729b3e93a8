// The charts over time: one request of /readings/range for the span shown
// (every series at once, a point a pixel column), a chart per series group,
// one cursor across them, the processes of a picked minute from
// /readings/processes, and the span as CSV. The live view (the last hour)
// then follows the live feed: each /readings answer is appended, and the
// charts are drawn again at most every LIVE_REDRAW_MS. A longer range that
// ends now is asked again once a bucket has passed; a zoomed-in span stands
// still. A service without the store answers 404: the charts stay hidden and
// the page shows the CPU and memory history as before. The alerts' events
// in the span are marks on the chart of their series, each listed under it.
import {
  spanOf, rangeURL, readRange, panelsOf, columnsOf, liveValues, appendLive,
  processesURL, readProcesses, sectionPoints, namesWithData, firstReading,
} from "./range.js";
import { takeFirst } from "./firstrange.js";
import { createRangeChart } from "./rangechart.js";
import { marksByPanel } from "./alerts.js";
import { createMarkList, fillMarkList } from "./marks.js";
import { formatMoment } from "./timeaxis.js";
import { formatPercent, formatSize } from "./units.js";

const $ = (id) => document.getElementById(id);
const REQUEST_TIMEOUT_MS = 30000;
const LIVE_REDRAW_MS = 10000;
const MIN_REFETCH_MS = 60000;

async function fetchText(path) {
  const res = await fetch(path, { cache: "no-store", signal: AbortSignal.timeout(REQUEST_TIMEOUT_MS) });
  return { status: res.status, body: await res.text() };
}

// view(): the address's { range, zoom }; rangeSeconds(range); zoom(min, max)
// and reset() change the address.
export function startOverTime({ visible, sleep, showSoon, view, rangeSeconds, zoom, reset }) {
  const box = $("panels");
  const note = $("overtime-note");
  const csv = $("download-csv");
  let available = null;     // null until the first answer; then whether the store answers
  let range = null;         // range.js readRange, with live steps appended
  let span = null;
  let asked = 0;            // bumped per request: a late answer of an older view is dropped
  let drawnAt = -Infinity;
  let fetchedAt = 0;
  let memoryPercent = null;
  const charts = new Map(); // panel id -> { figure, chart, panel, marks }
  let events = [];          // the alerts' events (alerts.js readAlerts)

  // The widest chart's plot (the section's inside, less the value axis):
  // one point a pixel column. The section is there even while the charts
  // are hidden.
  // (Its width is kept from the last resize: reading it would lay the page
  // out there and then.)
  const section = $("overtime");
  let width = section.clientWidth;
  const points = () => sectionPoints(width);

  function setNote(text, error = false) {
    if (note.textContent !== text) note.textContent = text;
    note.classList.toggle("error", error);
  }

  // Charts on screen: a live step redraws only these; the others are drawn
  // when they come into view.
  const onScreen = new Set();
  const seen = new IntersectionObserver((entries) => {
    for (const e of entries) {
      const c = [...charts.values()].find((x) => x.figure === e.target);
      if (!c) continue;
      if (e.isIntersecting) onScreen.add(c); else onScreen.delete(c);
      if (e.isIntersecting && c.stale) showSoon(`overtime-${c.panel.id}`, () => drawOne(c));
    }
  });

  function drawOne(c) {
    if (!range || !charts.has(c.panel.id)) return;
    c.stale = false;
    const columns = columnsOf(c.panel, range);
    const rows = c.panel.unit === "heat" ? c.panel.series.map((s) => range.series.get(s.name)?.avg ?? []) : [];
    c.chart.show(columns, range.aggregated, span, rows);
  }

  // live: a step appended (the charts off screen wait); otherwise a new
  // answer, drawn everywhere.
  function draw(live = false) {
    if (!range) return;
    drawnAt = performance.now();
    const panels = panelsOf(namesWithData(range));
    const wanted = new Set(panels.map((p) => p.id));
    for (const [id, c] of charts) {
      if (wanted.has(id)) continue;
      seen.unobserve(c.figure);
      onScreen.delete(c);
      c.chart.destroy();
      c.figure.remove();
      charts.delete(id);
    }
    panels.forEach((panel, i) => {
      let c = charts.get(panel.id);
      const signature = panel.series.map((s) => s.name).join("|");
      if (c && c.signature !== signature) {
        seen.unobserve(c.figure);
        onScreen.delete(c);
        c.chart.destroy();
        c.figure.remove();
        charts.delete(panel.id);
        c = null;
      }
      if (!c) {
        const figure = document.createElement("figure");
        figure.className = `panel${panel.unit === "heat" ? " heat" : panel.id === "cpu-memory" ? " wide" : ""}`;
        figure.dataset.id = panel.id;
        // Which series it draws, for tests.
        figure.dataset.series = JSON.stringify(panel.series.map((x) => x.name));
        const caption = document.createElement("figcaption");
        const title = document.createElement("h3");
        title.textContent = panel.title;
        const readout = document.createElement("p");
        readout.className = "readout muted";
        readout.setAttribute("aria-live", "off");
        caption.append(title, readout);
        const plot = document.createElement("div");
        plot.className = "plot";
        plot.tabIndex = 0;
        plot.setAttribute("role", "group");
        plot.setAttribute("aria-label", `${panel.title}: arrow keys move the moment, Enter lists that minute's processes`);
        // The alerts' events shown as marks, for people who do not see them.
        figure.append(caption, plot, createMarkList());
        const chart = createRangeChart(plot, readout, panel, { zoom, reset, pick });
        c = { figure, chart, signature, panel, stale: true, marks: "[]" };
        charts.set(panel.id, c);
        seen.observe(figure);
      }
      c.panel = panel;
      // Children in the panels' order.
      if (box.children[i] !== c.figure) box.insertBefore(c.figure, box.children[i] ?? null);
    });
    // The new charts' widths in one layout, then every chart drawn.
    const drawn = panels.map((panel) => charts.get(panel.id)).filter((c) => !(live && !onScreen.has(c)));
    for (const c of drawn) c.chart.measure();
    for (const c of charts.values()) if (!drawn.includes(c)) c.stale = true;
    for (const c of drawn) drawOne(c);
    box.dataset.span = `${span.from},${span.to}`;
    box.dataset.step = String(range.step);
    box.dataset.tier = range.tier;
    const empty = panels.length === 0;
    $("panels-none").hidden = !empty;
    showMarks();
  }

  // Each chart's marks, and their list under it, written where they changed.
  function showMarks() {
    if (!span) return;
    const byPanel = marksByPanel(events, span, [...charts.keys()]);
    for (const [id, c] of charts) {
      const list = byPanel.get(id) ?? [];
      const key = JSON.stringify(list);
      if (key === c.marks) continue;
      c.marks = key;
      c.chart.setMarks(list);
      fillMarkList(c.figure.querySelector(".marks"), list);
    }
  }

  function showCsv() {
    csv.href = rangeURL(span, points(), "csv");
    const name = (t) => new Date(t * 1000).toISOString().slice(0, 16).replaceAll(":", "-");
    csv.download = `hostpulse-${name(span.from)}-${name(span.to)}.csv`;
  }

  // Asks for the span of the view now shown.
  async function load() {
    const mine = ++asked;
    const v = view();
    // The page's first request may have left already (firstrange.js).
    const first = takeFirst(v, points());
    const wanted = first?.span ?? spanOf(v, rangeSeconds(v.range), Date.now() / 1000);
    try {
      let { status, body } = await (first?.answer ?? fetchText(rangeURL(wanted, points())));
      if (mine !== asked) return;
      // "All": from the first reading held, at the finer step that allows.
      if (status === 200 && v.range === "all" && !v.zoom) {
        const first = firstReading(readRange(JSON.parse(body)));
        if (first !== null && first > wanted.from) {
          wanted.from = first;
          ({ status, body } = await fetchText(rangeURL(wanted, points())));
        }
      }
      if (mine !== asked) return;
      if (status === 404) {
        available = false;
        $("overtime-charts").hidden = true;
        csv.hidden = true;
        return;
      }
      if (status !== 200) throw new Error(`HTTP ${status}`);
      const answer = readRange(JSON.parse(body));
      fetchedAt = performance.now();
      if (available !== true) {
        available = true;
        $("overtime-charts").hidden = false;
        csv.hidden = false;
      }
      // Drawn at once: a range picked is shown without waiting for the
      // next frame of the live figures.
      range = answer;
      span = wanted;
      showCsv();
      setNote(answer.time.length === 0 ? "No readings in this span" : "");
      draw();
    } catch (error) {
      if (mine === asked) setNote(`Readings over time could not be loaded (${error.message || error})`, true);
    }
  }

  // A step of the live feed: appended while the live view (the last hour,
  // not zoomed) is shown.
  function addLive(doc) {
    const v = view();
    if (!available || !range || v.zoom || v.range !== "1h" || !doc) return;
    const seconds = rangeSeconds(v.range);
    if (!appendLive(range, doc.time, liveValues(doc, memoryPercent), doc.time - seconds)) return;
    span = { from: doc.time - seconds, to: doc.time, follows: true };
    // The first readings of a span that had none (a service just started)
    // are shown with the next frame, not after LIVE_REDRAW_MS.
    if (charts.size > 0 && performance.now() - drawnAt < LIVE_REDRAW_MS) return;
    showSoon("overtime", () => {
      showCsv();
      if (range.time.length > 0 && note.textContent === "No readings in this span") setNote("");
      draw(true);
    });
  }

  // A longer range that ends now is asked again once a bucket has passed.
  (async () => {
    for (;;) {
      await sleep(MIN_REFETCH_MS / 4);
      await visible();
      const v = view();
      // A first request that failed (the service unreachable) is tried again.
      if (available === null && !range) { load(); continue; }
      if (!available || v.zoom || v.range === "1h" || !range) continue;
      const every = Math.max(MIN_REFETCH_MS, range.step * 1000);
      if (performance.now() - fetchedAt >= every) load();
    }
  })();

  // Shown again after being hidden: the steps missed are asked for at once.
  document.addEventListener("visibilitychange", () => {
    if (!document.hidden && available) load();
  });
  matchMedia("(prefers-color-scheme: dark)").addEventListener("change", () => {
    for (const c of charts.values()) c.chart.rebuild();
    draw();
  });
  new ResizeObserver(() => {
    // A much wider or narrower page asks again for a point a column.
    const now = section.clientWidth;
    if (Math.abs(now - width) < 200) return;
    width = now;
    if (available) load();
  }).observe(section);

  // ---- the processes of a moment ----
  const moment = $("moment");
  let picked = 0;

  function table(rows, key) {
    const t = document.createElement("table");
    t.className = "rows";
    const head = t.createTHead().insertRow();
    for (const h of ["PID", "Name", "CPU", "Memory"]) {
      const th = document.createElement("th");
      th.scope = "col";
      th.textContent = h;
      head.append(th);
    }
    const body = t.createTBody();
    for (const r of rows) {
      const tr = body.insertRow();
      for (const text of [r.pid === null ? "–" : String(r.pid), r.name || "–", formatPercent(r.cpu), formatSize(r.memory)]) {
        const td = tr.insertCell();
        td.textContent = text;
        td.title = text;
      }
    }
    t.dataset.order = key;
    return t;
  }

  async function pick(t) {
    if (!available || t == null) return;
    const mine = ++picked;
    moment.hidden = false;
    const title = $("moment-title");
    title.textContent = `Processes at ${formatMoment(Math.floor(t / 60) * 60)}`;
    moment.dataset.time = String(Math.floor(t / 60) * 60);
    const body = $("moment-body");
    body.replaceChildren();
    body.setAttribute("aria-busy", "true");
    try {
      const { status, body: text } = await fetchText(processesURL(t));
      if (mine !== picked) return;
      if (status !== 200) throw new Error(`HTTP ${status}`);
      const found = readProcesses(JSON.parse(text), t);
      if (!found) {
        const line = document.createElement("p");
        line.className = "muted none";
        line.textContent = "No processes were recorded in that minute.";
        body.replaceChildren(line);
      } else {
        const part = (heading, rows, key) => {
          const div = document.createElement("div");
          const h = document.createElement("h4");
          h.textContent = heading;
          div.append(h, table(rows, key));
          return div;
        };
        body.replaceChildren(part("By CPU", found.byCpu, "cpu"), part("By memory", found.byMemory, "memory"));
      }
    } catch (error) {
      if (mine !== picked) return;
      const line = document.createElement("p");
      line.className = "error";
      line.textContent = `The processes could not be loaded (${error.message || error})`;
      body.replaceChildren(line);
    } finally {
      if (mine === picked) body.removeAttribute("aria-busy");
    }
  }
  $("moment-close").addEventListener("click", () => { moment.hidden = true; });

  // Several changes of the view in one go ask once.
  let reloading = false;
  function reload() {
    if (reloading || available === false) return;
    reloading = true;
    queueMicrotask(() => { reloading = false; load(); });
  }

  load();
  return {
    reload,
    addLive,
    setMemory(percent) { memoryPercent = percent; },
    // The alerts' events (oldest first): marks on the charts of the span.
    setEvents(list) { events = list; showMarks(); },
    available: () => available,
  };
}
