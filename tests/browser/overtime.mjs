// The browser test's cases of the charts over time (/readings/range and
// /readings/processes): the range picker sets every chart's span and the
// address; the cursor shows on every chart what the range route answered at
// that moment; a gap in the store is a gap; a moment lists that minute's
// processes as the route gave them; the live view follows new steps and a
// past span stands still; the CSV; keyboard only; a phone's width; and the
// fallback of a service without the store. Run by dashboard.mjs against the
// service when it answers /readings/range, else against the stand-in.
import assert from "node:assert/strict";
import { formatPercent, formatSize } from "../../Website/js/units.js";
import { entryText } from "./fake-service.mjs";

const SETTLE_TIMEOUT = 20000;
const LIVE_TIMEOUT = 40000;

// What the charts show, read in one go.
const shown = (page) => page.evaluate(() => ({
  hash: location.hash,
  panels: [...document.querySelectorAll("#panels .panel")].map((f) => {
    const plot = f.querySelector(".plot");
    const readout = f.querySelector(".readout");
    return {
      id: f.dataset.id,
      series: JSON.parse(f.dataset.series),
      span: plot.dataset.span,
      points: Number(plot.dataset.points),
      gaps: Number(plot.dataset.gaps),
      width: plot.querySelector(".u-over")?.clientWidth ?? 0,
      time: readout.dataset.time,
      values: readout.dataset.values ? JSON.parse(readout.dataset.values) : null,
      text: readout.textContent,
      cursorShown: !(plot.querySelector(".u-cursor-x")?.classList.contains("u-off") ?? true),
    };
  }),
  history: document.getElementById("chart").dataset.span,
  csv: document.getElementById("download-csv").getAttribute("href"),
  moment: document.getElementById("moment").hidden ? null : {
    time: Number(document.getElementById("moment").dataset.time),
    busy: document.getElementById("moment-body").hasAttribute("aria-busy"),
    tables: Object.fromEntries([...document.querySelectorAll("#moment-body table")].map((t) =>
      [t.dataset.order, [...t.tBodies[0].rows].map((r) => [...r.cells].map((c) => c.textContent))])),
    line: document.querySelector("#moment-body p")?.textContent ?? null,
  },
}));

const spanWidth = (span) => {
  const [from, to] = span.split(",").map(Number);
  return to - from;
};

// The range route's answers the page got, by request, newest last.
function recordAnswers(page) {
  const answers = [];
  page.on("response", async (r) => {
    const url = new URL(r.url());
    if (url.pathname !== "/readings/range" || url.searchParams.get("format") === "csv" || r.status() !== 200) return;
    try { answers.push({ url: url.pathname + url.search, doc: await r.json() }); } catch { /* the page went away */ }
  });
  return answers;
}

// Waits (bounded) until every chart shows `seconds` (or the span from,to)
// and the answer it shows has arrived.
async function waitForSpan(page, want, what) {
  await page.waitForFunction((w) => {
    const plots = [...document.querySelectorAll("#panels .panel .plot")];
    if (plots.length === 0) return false;
    return plots.every((p) => {
      const span = p.dataset.span ?? "";
      if (typeof w === "string") return span === w;
      const [from, to] = span.split(",").map(Number);
      return Math.abs(to - from - w) <= 1;
    });
  }, want, { timeout: SETTLE_TIMEOUT }).catch(async (e) => {
    throw new Error(`${what}: the charts show ${JSON.stringify((await shown(page)).panels.map((p) => p.span))}: ${e.message}`);
  });
}

// The figures a minute's processes table shows, from the route's rows.
const rowsOf = (list) => list.map((r) => [r.pid === null ? "–" : String(r.pid), r.name || "–", formatPercent(r.cpu_percent), formatSize(r.memory_bytes)]);

async function checkMoment(page, base, what) {
  await page.waitForFunction(() => !document.getElementById("moment").hidden && !document.getElementById("moment-body").hasAttribute("aria-busy"),
    null, { timeout: SETTLE_TIMEOUT });
  const s = await shown(page);
  const res = await fetch(`${base}/readings/processes?from=${s.moment.time}&to=${s.moment.time + 59}`);
  const doc = await res.json();
  const minute = doc.minutes.find((m) => Math.floor(m.time / 60) * 60 === s.moment.time);
  if (!minute) {
    assert.equal(s.moment.line, "No processes were recorded in that minute.", what);
    assert.deepEqual(s.moment.tables, {}, what);
    return { time: s.moment.time, none: true };
  }
  assert.deepEqual(s.moment.tables, { cpu: rowsOf(minute.by_cpu), memory: rowsOf(minute.by_memory) }, what);
  return { time: s.moment.time, none: false, rows: minute.by_cpu.length };
}

// target: { base, label, store (the stand-in's store: the down window and
// the start, or null against the service) }. step(text) logs; `shot`: where
// to save the week with the cursor and a moment's processes.
export async function overTimeCase(context, target, step, shot = null) {
  const page = await context.newPage();
  page.setDefaultTimeout(SETTLE_TIMEOUT);
  const problems = [];
  page.on("console", (m) => { if (m.type() === "error") problems.push(`console: ${m.text()}`); });
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  const rangeRequests = [];
  page.on("request", (r) => {
    const url = new URL(r.url());
    if (url.pathname.startsWith("/readings/range")) rangeRequests.push({ at: Date.now(), url: url.pathname + url.search });
  });
  const answers = recordAnswers(page);
  // A history over the last three hours, so the history chart has samples
  // in every span looked at below.
  const parts = [];
  const end = Date.now();
  for (let t = end - 3 * 3600e3; t < end; t += 5000) parts.push(entryText(new Date(t), 30, 40));
  const posted = await fetch(`${target.base}/save_historical_data`, { method: "POST", body: `{"historical_data":[${parts.join(",")}]}` });
  await posted.text();
  assert.equal(posted.status, 200, "posting the history");
  try {
    // The live view, the default: the last hour, following new steps.
    await page.goto(`${target.base}/`);
    await waitForSpan(page, 3600, "the live view");
    assert.equal(await page.evaluate(() => location.hash), "#range=1h");
    const live = await shown(page);
    const cpuLive = live.panels.find((p) => p.id === "cpu-memory");
    assert.ok(cpuLive, `no CPU and memory chart: ${live.panels.map((p) => p.id)}`);
    // A live step redraws the charts on screen (the others when they come into view).
    // The chart is kept on screen while it waits: the cards above it can still
    // be filling in (a real service's first answers), which moves it down the page.
    await page.waitForFunction((to) => {
      const panel = document.querySelector('#panels .panel[data-id="cpu-memory"]');
      const box = panel.getBoundingClientRect();
      if (box.bottom <= 0 || box.top >= innerHeight) panel.scrollIntoView({ block: "center" });
      return Number(panel.querySelector(".plot").dataset.span.split(",")[1]) > to;
    },
      // A live step is drawn within LIVE_REDRAW_MS (10 s) of the last drawing,
      // a step (2 s) and a frame's wait (2.5 s): bounded with room for a busy machine.
      Number(cpuLive.span.split(",")[1]), { timeout: LIVE_TIMEOUT, polling: 250 });
    const followed = await shown(page);
    assert.equal(rangeRequests.length, 1, `the live view asked the range route again: ${rangeRequests.map((r) => r.url)}`);
    step(`live view: ${live.panels.length} charts (${live.panels.map((p) => p.id).join(", ")}), one request; ` +
      `new steps appended (the span moved from ${cpuLive.span} to ${followed.panels[0].span})`);

    // The range picker: every chart takes the span, the address says so,
    // one request asks for every series with a point a pixel column.
    const switched = [];
    for (const [range, seconds] of [["6h", 21600], ["7d", 604800], ["24h", 86400]]) {
      const before = rangeRequests.length;
      const clicked = Date.now();
      await page.click(`#ranges button[data-range="${range}"]`);
      await page.waitForFunction((h) => location.hash === h, `#range=${range}`);
      await waitForSpan(page, seconds, `range ${range}`);
      // Printed, not judged: the machine is shared (the figures belong in the benchmark).
      switched.push(`${range} ${Date.now() - clicked} ms`);
      const s = await shown(page);
      const spans = new Set(s.panels.map((p) => p.span));
      assert.equal(spans.size, 1, `charts show different spans: ${[...spans]}`);
      assert.ok(Math.abs(spanWidth(s.history) - seconds) <= 2, `the history chart shows ${s.history} for ${range}`);
      const asked = rangeRequests.slice(before).map((r) => new URL(r.url, target.base));
      assert.equal(asked.length, 1, `range ${range}: ${asked.map((u) => u.search)}`);
      const q = asked[0].searchParams;
      assert.equal(Number(q.get("to")) - Number(q.get("from")), seconds);
      assert.ok(!q.has("series"), "the page asks for every series at once");
      const width = s.panels.find((p) => p.id === "cpu-memory").width;
      assert.ok(Math.abs(Number(q.get("points")) - width) <= 150, `points=${q.get("points")} for a chart ${width} px wide`);
      // The CSV is the same span.
      assert.equal(s.csv, `${asked[0].pathname}${asked[0].search}&format=csv`);
    }
    step("range picker: 6 h, 7 days, 24 h set every chart's span, the history chart's and the address; one request each, points ≈ the chart's width " +
      `(click to every chart drawn, with the test's polling: ${switched.join(", ")})`);

    // "Download": the range route's CSV of that span.
    const [download] = await Promise.all([page.waitForEvent("download"), page.click("#download-csv")]);
    assert.match(download.suggestedFilename(), /^hostpulse-.*\.csv$/);
    const csvRes = await fetch(`${target.base}${(await shown(page)).csv}`);
    const csv = await csvRes.text();
    assert.equal(csvRes.status, 200);
    assert.match(csvRes.headers.get("content-type"), /^text\/csv/);
    const lines = csv.split(/\r?\n/).filter((l) => l !== "");
    const header = lines[0].split(",");
    assert.equal(header[0], "time");
    assert.ok(header.includes("cpu.busy_percent") && header.includes("cpu.busy_percent min"), `CSV header: ${lines[0].slice(0, 200)}`);
    assert.equal(lines.length - 1, answers[answers.length - 1].doc.time.length, "a CSV row per bucket of the span");
    step(`"Download" saved ${download.suggestedFilename()}; the link is the range route's CSV (${lines.length - 1} rows, as many as the buckets)`);

    // A past span stands still. The stand-in's store was down 40 to 30
    // minutes ago: a span around it.
    const now = Math.floor(Date.now() / 1000);
    const down = target.store?.down ?? null;
    // (Against the service itself: from its first reading of the live view's
    // answer to now, zoomed in so it stands still.)
    const liveDoc = answers[0].doc;
    const firstHeld = liveDoc.time.find((t, i) => liveDoc.series["cpu.busy_percent"]?.[i] != null) ?? now - 600;
    const from = down ? down[0] - 3600 : Math.floor(firstHeld) - 30;
    const to = down ? down[1] + 600 : now - 2;
    await page.goto(`${target.base}/#range=24h&from=${from}&to=${to}`);
    await waitForSpan(page, `${from},${to}`, "a zoomed span from the address");
    const pastAsked = rangeRequests.length;
    const past = await shown(page);
    const answer = answers[answers.length - 1].doc;
    assert.deepEqual([answer.from, answer.to], [from, to]);

    // A gap in the store is a gap on the charts: as many as the answer's nulls.
    const cpu = past.panels.find((p) => p.id === "cpu-memory");
    const nulls = answer.series["cpu.busy_percent"].filter((v) => v === null).length;
    assert.equal(cpu.gaps, nulls, "gaps drawn against nulls answered");
    if (down) assert.ok(nulls >= 10, `the store's ten minutes down: ${nulls} empty buckets`);

    // The cursor: hovering one chart shows on every chart the figures the
    // route answered at that moment, and the marker on all of them.
    const over = page.locator('#panels .panel[data-id="cpu-memory"] .u-over');
    await over.scrollIntoViewIfNeeded();
    const box = await over.boundingBox();
    const at = async (t) => box.x + (t - from) / (to - from) * box.width;
    await page.mouse.move(await at(from + (to - from) * 0.3), box.y + box.height / 2);
    const hovered = await shown(page);
    const idx = answer.time.indexOf(Number(hovered.panels[0].time));
    assert.ok(idx >= 0, `the cursor's time ${hovered.panels[0].time} is not a bucket of the answer`);
    for (const p of hovered.panels) {
      assert.equal(p.time, String(answer.time[idx]), `${p.id}: the cursor is elsewhere`);
      assert.ok(p.cursorShown, `${p.id}: no cursor marker`);
      assert.deepEqual(p.values, p.series.map((name) => answer.series[name]?.[idx] ?? null), `${p.id} at ${answer.time[idx]}`);
    }
    step(`cursor at ${new Date(answer.time[idx] * 1000).toISOString()}: all ${hovered.panels.length} charts show the route's figures for that bucket (${hovered.panels[0].text})`);

    // A moment clicked lists that minute's processes as the route gave them.
    await page.mouse.click(await at(from + (to - from) * 0.3), box.y + box.height / 2);
    const picked = await checkMoment(page, target.base, "clicked moment");
    assert.equal(picked.time, Math.floor(answer.time[idx] / 60) * 60);
    step(`clicked: the processes of ${new Date(picked.time * 1000).toISOString()} ${picked.none ? "(none recorded)" : `(${picked.rows} by CPU and by memory)`} as the route gave them`);

    if (down) {
      // In the gap: every chart says "–", and the minute has no processes.
      const mid = (down[0] + down[1]) / 2;
      await page.mouse.move(await at(mid), box.y + box.height / 2);
      const inGap = await shown(page);
      for (const p of inGap.panels) assert.ok(p.values.every((v) => v === null), `${p.id} in the gap: ${p.values}`);
      assert.match(inGap.panels[0].text, /CPU – · Memory –$/);
      await page.mouse.click(await at(mid), box.y + box.height / 2);
      await page.waitForFunction((m) => Number(document.getElementById("moment").dataset.time) === m, Math.floor(inGap.panels[0].time / 60) * 60);
      const none = await checkMoment(page, target.base, "a moment in the gap");
      assert.ok(none.none, "processes listed for a minute the service was down");
      step('a gap in the store: every chart reads "–" there, and its minute shows one muted line');
    }

    // Still standing after a live step or five.
    await page.waitForTimeout(11000);
    assert.equal(rangeRequests.length, pastAsked, "a past span was asked for again");
    assert.deepEqual((await shown(page)).panels.map((p) => p.span), past.panels.map((p) => p.span));
    step("a past span stood still for 11 s: no request, no chart moved");

    // Drag across any chart: every chart zooms in, and the address says so;
    // double-click: back to the range.
    const disk = page.locator("#panels .panel:nth-child(3) .u-over");
    await disk.scrollIntoViewIfNeeded();
    const dbox = await disk.boundingBox();
    await page.mouse.move(dbox.x + dbox.width * 0.4, dbox.y + dbox.height / 2);
    await page.mouse.down();
    await page.mouse.move(dbox.x + dbox.width * 0.6, dbox.y + dbox.height / 2, { steps: 4 });
    await page.mouse.up();
    await page.waitForFunction((f) => {
      const m = /^#range=24h&from=(\d+)&to=(\d+)$/.exec(location.hash);
      return m && Number(m[1]) > f;
    }, from);
    const zoomHash = await page.evaluate(() => location.hash);
    const [zf, zt] = zoomHash.match(/from=(\d+)&to=(\d+)/).slice(1).map(Number);
    await waitForSpan(page, `${zf},${zt}`, "zoomed in by a drag");
    const zoomed = await shown(page);
    const [hf, ht] = zoomed.history.split(",").map(Number);
    assert.ok(Math.abs(hf - zf) <= 1 && Math.abs(ht - zt) <= 1, `the history chart shows ${zoomed.history}, the address ${zoomHash}`);
    await page.dblclick("#panels .panel:nth-child(3) .u-over");
    await page.waitForFunction(() => location.hash === "#range=24h");
    await waitForSpan(page, 86400, "zoomed out by a double-click");
    step(`drag on a chart: every chart and the address show ${zoomHash}; double-click: back to 24 h`);

    // Keyboard only: a range, then a chart, a moment and its processes.
    await page.focus('#ranges button[data-range="6h"]');
    await page.keyboard.press("Enter");
    await waitForSpan(page, 21600, "6 h from the keyboard");
    let focused = null;
    for (let i = 0; i < 12 && focused === null; i++) {
      await page.keyboard.press("Tab");
      focused = await page.evaluate(() => document.activeElement?.closest(".panel")?.dataset.id ?? null);
    }
    assert.equal(focused, "cpu-memory", "Tab from the range picker reaches the first chart");
    await page.keyboard.press("End");
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("ArrowLeft");
    const keyed = await shown(page);
    const keyAnswer = answers[answers.length - 1].doc;
    const n = keyAnswer.time.length;
    assert.ok(keyed.panels.every((p) => p.time === String(keyAnswer.time[n - 3])), `the cursor after End, ←, ←: ${keyed.panels.map((p) => p.time)}`);
    await page.keyboard.press("Enter");
    await page.waitForFunction((m) => Number(document.getElementById("moment").dataset.time) === m, Math.floor(keyAnswer.time[n - 3] / 60) * 60);
    await checkMoment(page, target.base, "moment from the keyboard");
    step("keyboard only: Enter on 6 h, Tab to the first chart, End ← ←, Enter: that minute's processes");

    // A week, the cursor and a moment's processes, for the docs.
    if (shot) {
      await page.click('#ranges button[data-range="7d"]');
      await waitForSpan(page, 604800, "7 days for the picture");
      const week = page.locator('#panels .panel[data-id="cpu-memory"] .u-over');
      const wbox = await week.boundingBox();
      await page.mouse.click(wbox.x + wbox.width * 0.7, wbox.y + wbox.height / 2);
      await checkMoment(page, target.base, "a moment of the week");
      // The cursor where the moment was picked, the section as it is on the page.
      await page.evaluate(() => document.getElementById("overtime").scrollIntoView({ block: "start" }));
      const sbox = await page.locator("#overtime").boundingBox();
      const cbox = await week.boundingBox();
      await page.mouse.move(cbox.x + cbox.width * 0.7, cbox.y + cbox.height / 2);
      const scroll = await page.evaluate(() => window.scrollY);
      await page.screenshot({ path: shot, fullPage: true, clip: { x: sbox.x, y: sbox.y + scroll, width: sbox.width, height: sbox.height } });
      step(`screenshot ${shot}`);
    }

    // A phone's width: no sideways scroll, the heat strip still there.
    await page.setViewportSize({ width: 375, height: 740 });
    // The charts follow their new width at the next frame (a ResizeObserver),
    // which comes late on a loaded machine: wait for both, bounded.
    await page.waitForFunction(() => {
      const strip = document.querySelector('#panels .panel[data-id="cores"] canvas');
      return document.documentElement.scrollWidth <= document.documentElement.clientWidth && strip && strip.getBoundingClientRect().width <= 375;
    }, null, { timeout: 5000 }).catch(() => {});
    const phone = await page.evaluate(() => ({
      overflow: document.documentElement.scrollWidth - document.documentElement.clientWidth,
      strip: document.querySelector('#panels .panel[data-id="cores"] canvas')?.getBoundingClientRect().width ?? 0,
    }));
    assert.ok(phone.overflow <= 0, `the charts over time are ${phone.overflow}px wider than a phone screen`);
    assert.ok(phone.strip > 0 && phone.strip <= 375, `the heat strip is ${phone.strip}px wide on a phone`);
    await page.setViewportSize({ width: 1280, height: 900 });
    step("phone width: no horizontal scroll, the heat strip fits");
    assert.deepEqual(problems, [], "console errors on the charts over time");
  } finally {
    await page.close();
  }
}

// A service without the store (the routes answer 404): asked once, the
// charts over time stay hidden, the history chart and the range picker work
// as before.
export async function noStoreCase(context, target, step) {
  const page = await context.newPage();
  page.setDefaultTimeout(SETTLE_TIMEOUT);
  const problems = [];
  page.on("console", (m) => {
    if (m.type() === "error" && !/status of 404\b/.test(m.text())) problems.push(`console: ${m.text()}`);
  });
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  const asked = [];
  page.on("request", (r) => {
    const { pathname } = new URL(r.url());
    if (pathname.startsWith("/readings/range") || pathname.startsWith("/readings/processes")) asked.push(pathname);
  });
  try {
    await page.goto(`${target.base}/`);
    await page.waitForFunction(() => Number(document.getElementById("chart").dataset.samples) >= 1);
    await page.click('#ranges button[data-range="6h"]');
    await page.waitForFunction(() => {
      const [min, max] = (document.getElementById("chart").dataset.span || "0,0").split(",").map(Number);
      return location.hash === "#range=6h" && Math.abs(max - min - 21600) <= 2;
    });
    await page.waitForTimeout(3000);
    const s = await page.evaluate(() => ({
      charts: document.getElementById("overtime-charts").hidden,
      csv: document.getElementById("download-csv").hidden,
      panels: document.querySelectorAll("#panels .panel").length,
    }));
    assert.deepEqual(s, { charts: true, csv: true, panels: 0 });
    assert.deepEqual(asked, ["/readings/range"], "the page asks the store's routes again after a 404");
    assert.deepEqual(problems, [], "console errors without the store");
    step("no store (404): asked once, the charts over time and the CSV stay hidden, the history chart follows the range picker");
  } finally {
    await page.close();
  }
}

// The live view's steady cost with every chart over time shown: the main
// thread's busy share (Chromium's TaskDuration) and the bytes fetched, over
// `seconds`. Printed and reported, not judged (the machine is shared).
export async function liveCost(context, target, seconds, step) {
  const page = await context.newPage();
  page.setDefaultTimeout(SETTLE_TIMEOUT);
  try {
    const cdp = await context.newCDPSession(page);
    let bytes = 0;
    cdp.on("Network.loadingFinished", (e) => { bytes += e.encodedDataLength; });
    await cdp.send("Network.enable");
    await cdp.send("Performance.enable");
    await page.goto(`${target.base}/`);
    await waitForSpan(page, 3600, "the live view");
    // Looking at the charts over time (a live step redraws those on screen).
    await page.locator("#overtime").scrollIntoViewIfNeeded();
    await page.evaluate(() => document.getElementById("overtime").scrollIntoView({ block: "start" }));
    // The first draws and the first live steps are not the steady state.
    await page.waitForTimeout(5000);
    const metric = async (name) => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === name).value;
    const busy0 = await metric("TaskDuration");
    const bytes0 = bytes;
    const started = Date.now();
    await page.waitForTimeout(seconds * 1000);
    const spent = (Date.now() - started) / 1000;
    const m = {
      seconds: spent,
      charts: (await shown(page)).panels.length,
      busyShare: ((await metric("TaskDuration")) - busy0) / spent,
      bytesPerMinute: (bytes - bytes0) * 60 / spent,
    };
    step(`live view with ${m.charts} charts over time, for ${spent.toFixed(0)} s: main thread busy ${(m.busyShare * 100).toFixed(2)} %, ` +
      `${Math.round(m.bytesPerMinute)} bytes fetched per minute`);
    return m;
  } finally {
    await page.close();
  }
}
