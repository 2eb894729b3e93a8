// The wider view of the machine: per-processor bars, network, disk activity,
// volumes, processes, temperatures and live adapter figures from /readings
// (one request a step), the last hour of rates from /readings/history (whole
// once, then only the new steps). A service without /readings (an older one)
// answers 404: the cards stay hidden and the page asks no more.
import { readingsView, NONE } from "./readings.js";
import { createRings, ringsPath, readRings, resetRings, totalOf } from "./rings.js";
import { createRateChart } from "./ratechart.js";

const $ = (id) => document.getElementById(id);
// A step of the service's readings, until its first answer says otherwise.
const DEFAULT_STEP_SECONDS = 2;
const REQUEST_TIMEOUT_MS = 30000;
// Wider gaps between the processor bars while there are few.
const FEW_CORES = 16;
const CHART_REDRAW_MS = 10000;

function setText(el, text) {
  if (el.textContent !== text) el.textContent = text;
}

function setAttr(el, name, value) {
  if (el.getAttribute(name) !== value) el.setAttribute(name, value);
}

function setHidden(el, hidden) {
  if (el.hidden !== hidden) el.hidden = hidden;
}

// Keeps `box` holding one child per item, reusing the children there, and
// fills each: only what changed is written.
function syncChildren(box, items, make, fill) {
  while (box.children.length > items.length) box.lastElementChild.remove();
  while (box.children.length < items.length) box.append(make());
  items.forEach((item, i) => fill(box.children[i], item));
}

function cell(tag = "td") {
  return document.createElement(tag);
}

function row(cells) {
  const tr = document.createElement("tr");
  for (let i = 0; i < cells; i++) tr.append(cell());
  return tr;
}

function fillRow(tr, texts) {
  texts.forEach((t, i) => {
    setText(tr.children[i], t);
    // Long names are cut on screen; the whole name is a hover away.
    if (i === 0 || tr.parentElement?.id === "process-rows") setAttr(tr.children[i], "title", t);
  });
}

// The card's muted line, shown in place of its figures when it has none.
// A card with nothing to show at all shrinks to that line (the process
// table's line, "reading…", keeps the room of the rows to come).
function showNone(card, text) {
  card.classList.toggle("empty", text !== null && card.id !== "processes-card");
  const line = card.querySelector(".none");
  setHidden(line, text === null);
  if (text !== null) setText(line, text);
  for (const el of card.querySelectorAll(".table-room, table, .rate-chart, ul, dl, #gpu-live")) setHidden(el, text !== null);
}

function renderCores(view) {
  const box = $("cores");
  setHidden(box, view.cores.length === 0);
  const few = view.cores.length <= FEW_CORES;
  box.classList.toggle("few", few);
  syncChildren(box, view.cores, () => {
    const bar = document.createElement("div");
    bar.className = "core";
    bar.setAttribute("role", "meter");
    bar.setAttribute("aria-valuemin", "0");
    bar.setAttribute("aria-valuemax", "100");
    bar.append(document.createElement("i"));
    return bar;
  }, (bar, c) => {
    setAttr(bar, "aria-label", c.label);
    setAttr(bar, "aria-valuenow", c.percent === null ? "" : String(c.percent));
    setAttr(bar, "title", `${c.label}: ${c.text}`);
    const transform = `scaleY(${c.fraction})`;
    if (bar.firstChild.style.transform !== transform) bar.firstChild.style.transform = transform;
  });
  const note = $("cores-note");
  setHidden(note, view.cores.length === 0);
  setText(note, `${view.cores.length} logical processor${view.cores.length === 1 ? "" : "s"}`);
}

function renderVolumes(view) {
  syncChildren($("volumes"), view.volumes, () => {
    const li = document.createElement("li");
    const head = document.createElement("div");
    head.className = "volume-head";
    head.append(document.createElement("span"), document.createElement("span"));
    const bar = document.createElement("div");
    bar.className = "bar";
    bar.setAttribute("role", "meter");
    bar.setAttribute("aria-valuemin", "0");
    bar.setAttribute("aria-valuemax", "100");
    const fill = document.createElement("div");
    fill.className = "bar-fill";
    bar.append(fill);
    const sub = document.createElement("p");
    sub.className = "sub";
    li.append(head, bar, sub);
    return li;
  }, (li, v) => {
    const [name, used] = li.firstChild.children;
    const label = v.fileSystem ? `${v.name} (${v.fileSystem})` : v.name;
    setText(name, label);
    setAttr(name, "title", label);
    setText(used, v.used);
    const bar = li.children[1];
    setAttr(bar, "aria-label", `${v.name} used`);
    setAttr(bar, "aria-valuenow", String(Math.round(v.fraction * 1000) / 10));
    const transform = `scaleX(${v.fraction})`;
    if (bar.firstChild.style.transform !== transform) bar.firstChild.style.transform = transform;
    setText(li.children[2], v.free);
  });
}

function renderGpus(view) {
  syncChildren($("gpu-live"), view.gpus, () => {
    const box = document.createElement("div");
    box.className = "gpu-live";
    const title = document.createElement("h3");
    const list = document.createElement("dl");
    list.className = "facts";
    box.append(title, list);
    return box;
  }, (box, g) => {
    setText(box.firstChild, g.name);
    const list = box.lastChild;
    const signature = g.fields.map((f) => f.label).join("|");
    if (list.dataset.labels !== signature) {
      list.dataset.labels = signature;
      list.replaceChildren(...g.fields.flatMap((f) => {
        const dt = document.createElement("dt");
        dt.textContent = f.label;
        return [dt, document.createElement("dd")];
      }));
    }
    g.fields.forEach((f, i) => setText(list.children[2 * i + 1], f.value));
  });
}

// Puts one /readings answer on the page.
function render(doc, prefs) {
  const view = readingsView(doc, prefs);
  setHidden($("machine"), false);
  renderCores(view);

  for (const el of document.querySelectorAll(".uptime")) setHidden(el, view.uptime === "");
  setText($("host-uptime"), view.uptime || "–");

  syncChildren($("network-rows"), view.network, () => row(3), (tr, n) => {
    fillRow(tr, [n.name, n.receive, n.transmit]);
    tr.classList.toggle("down", !n.up);
  });
  showNone($("network-card"), view.network.length === 0 ? NONE.network : null);

  syncChildren($("disks-rows"), view.disks, () => row(4), (tr, d) => fillRow(tr, [d.name, d.read, d.write, d.busy]));
  showNone($("disks-card"), view.disks.length === 0 ? NONE.disks : null);

  renderVolumes(view);
  showNone($("volumes-card"), view.volumes.length === 0 ? NONE.volumes : null);

  const p = view.processes;
  syncChildren($("process-rows"), p?.rows ?? [], () => row(4), (tr, r) => fillRow(tr, [r.pid, r.name, r.cpu, r.memory]));
  setText($("process-count"), p?.count == null ? "" : `(${p.count} running)`);
  showNone($("processes-card"), p === null ? NONE.processes : p.rows.length === 0 ? "No processes reported" : null);

  // A definition list needs dt/dd pairs: rebuilt when the sensors change.
  const temps = $("temperatures");
  const names = view.temperatures.map((t) => t.name).join("|");
  if (temps.dataset.names !== names) {
    temps.dataset.names = names;
    temps.replaceChildren(...view.temperatures.flatMap((t) => {
      const dt = document.createElement("dt");
      dt.textContent = t.name;
      return [dt, document.createElement("dd")];
    }));
  }
  view.temperatures.forEach((t, i) => setText(temps.children[2 * i + 1], t.value));
  showNone($("temperatures-card"), view.temperatures.length === 0 ? NONE.temperatures : null);

  renderGpus(view);
  showNone($("gpu-live-card"), view.gpus.length === 0 ? NONE.gpus : null);

  // The answer the cards show, for tests.
  setAttr($("machine"), "data-time", String(view.time));
}

// showSoon(key, update) runs update with the page's next frame.
// onReadings(doc) hears every /readings answer (the charts over time append it).
export function startMachine({ visible, sleep, showSoon, onReadings = () => {} }) {
  const prefs = { order: "cpu", bits: localStorage.getItem("hostpulse.bits") === "1" };
  const rings = createRings();
  let last = null;          // the last answer, drawn again when a preference changes
  let drawnVersion = -1;
  let network = null;
  let disks = null;

  const bits = $("bits");
  bits.checked = prefs.bits;
  bits.addEventListener("change", () => {
    prefs.bits = bits.checked;
    localStorage.setItem("hostpulse.bits", prefs.bits ? "1" : "0");
    if (last) render(last, prefs);
    network?.rebuild();
    drawnVersion = -1;
    drawCharts(true);
  });
  for (const [id, order] of [["by-cpu", "cpu"], ["by-memory", "memory"]]) {
    $(id).addEventListener("click", () => {
      prefs.order = order;
      $("by-cpu").setAttribute("aria-pressed", String(order === "cpu"));
      $("by-memory").setAttribute("aria-pressed", String(order === "memory"));
      if (last) render(last, prefs);
    });
  }

  // The charts span an hour: a step is a fraction of a pixel, so they are
  // drawn again at most every CHART_REDRAW_MS (and at once on a restart).
  let drawnAt = -Infinity;
  let drawnNext = null;
  function drawCharts(force = false) {
    if (rings.version === drawnVersion || $("machine").hidden) return;
    const restarted = drawnNext === null || rings.next < drawnNext;
    if (!force && !restarted && performance.now() - drawnAt < CHART_REDRAW_MS) return;
    drawnVersion = rings.version;
    drawnAt = performance.now();
    drawnNext = rings.next;
    network ??= createRateChart($("network-chart"), ["Received", "Sent"], ["--rx", "--tx"], () => prefs.bits);
    disks ??= createRateChart($("disks-chart"), ["Read", "Written"], ["--rx", "--tx"]);
    const n = rings.time.length;
    network.show(rings.time, totalOf(rings.network, "receive", n), totalOf(rings.network, "transmit", n), rings.stepSeconds);
    disks.show(rings.time, totalOf(rings.disks, "read", n), totalOf(rings.disks, "write", n), rings.stepSeconds);
  }

  async function fetchDoc(path) {
    const res = await fetch(path, { cache: "no-store", signal: AbortSignal.timeout(REQUEST_TIMEOUT_MS) });
    const body = await res.text();
    return { status: res.status, doc: res.ok ? JSON.parse(body) : null };
  }

  // The rings' answer to a request with since = `sent`.
  function takeRings(sent, { status, doc }) {
    if (status !== 200) { resetRings(rings); return; }
    readRings(rings, sent, doc);
  }

  // The readings' step while the service has them; 0 before and without.
  let step = DEFAULT_STEP_SECONDS;
  let stepMs = 0;

  (async () => {
    for (;;) {
      await visible();
      const started = performance.now();
      try {
        // Both answers are put on the page together: one frame drawn a step.
        // (The rings are asked for only once the service has shown it has them.)
        const sent = rings.next;
        const [now, recent] = await Promise.allSettled([fetchDoc("/readings"),
          last === null ? Promise.reject(new Error("not yet")) : fetchDoc(ringsPath(rings))]);
        if (now.status === "rejected") throw now.reason;
        const { status, doc } = now.value;
        // An older service: the cards stay hidden, and nothing more is asked.
        if (status === 404) { stepMs = 0; return; }
        if (status === 200) {
          if (doc.step_seconds > 0) step = doc.step_seconds;
          stepMs = step * 1000;
          last = doc;
          onReadings(doc);
          if (recent.status === "fulfilled") takeRings(sent, recent.value);
          else if (sent === null) takeRings(null, await fetchDoc(ringsPath(rings)));
          showSoon("readings", () => {
            render(doc, prefs);
            drawCharts();
          });
        }
      } catch {
        // An unreachable service shows in the banner of the live figures;
        // the cards keep their last figures until it answers again.
      }
      await sleep(Math.max(500, step * 1000 - (performance.now() - started)));
    }
  })();

  return { stepMs: () => stepMs };
}
