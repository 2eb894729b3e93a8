// The browser test's cases of the alerts on the page, against the stand-in's
// /alerts (fake-store.mjs createFakeAlerts): the banner lists the active
// alerts worst first, the cards of their series are marked (with text for a
// screen reader), the events of the range shown are marks on the charts of
// their series, drawn and listed under them, and a longer range brings the
// older events; a phone's width needs no sideways scroll. Run by
// dashboard.mjs, or alone against the stand-in:
//   node tests/browser/alerts.mjs
import assert from "node:assert/strict";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { formatMoment } from "../../Website/js/timeaxis.js";

const SETTLE_TIMEOUT = 20000;

// What the page shows of the alerts, read in one go.
const shownAlerts = (page) => page.evaluate(() => ({
  banner: document.getElementById("alerts").hidden ? null : {
    level: document.getElementById("alerts").dataset.level,
    rows: [...document.querySelectorAll("#alerts-list li")].map((li) => [li.querySelector(".what").textContent, li.querySelector(".since").textContent]),
  },
  said: document.getElementById("alerts-said").textContent,
  cards: [...document.querySelectorAll(".card.alerting")].map((c) => ({
    id: c.id,
    critical: c.classList.contains("critical"),
    seen: c.querySelector(".alert-mark [aria-hidden=true]")?.textContent ?? null,
    heard: c.querySelector(".alert-mark .sr-only")?.textContent ?? null,
  })),
  marks: Object.fromEntries([...document.querySelectorAll("#panels .panel")].map((f) => [f.dataset.id, {
    marks: JSON.parse(f.querySelector(".plot").dataset.marks ?? "[]"),
    listed: f.querySelector(".marks").hidden ? [] : [...f.querySelectorAll(".marks li")].map((li) => li.textContent),
  }])),
}));

// Whether the chart `id` has a pixel of the rgb colour `want` in the column
// of time `t`, near the top of its plot (the mark's flag).
const paintedAt = (page, id, t, want) => page.evaluate(({ id, t, want }) => {
  const plot = document.querySelector(`#panels .panel[data-id="${id}"] .plot`);
  const [from, to] = plot.dataset.span.split(",").map(Number);
  const over = plot.querySelector(".u-over");
  const canvas = plot.querySelector("canvas");
  const scale = canvas.width / canvas.getBoundingClientRect().width;
  const left = over.getBoundingClientRect().left - canvas.getBoundingClientRect().left;
  const top = over.getBoundingClientRect().top - canvas.getBoundingClientRect().top;
  const x = Math.round((left + (t - from) / (to - from) * over.clientWidth) * scale);
  const y = Math.round((top + 2) * scale);
  const px = canvas.getContext("2d").getImageData(x - 3, y, 7, 1).data;
  for (let i = 0; i < px.length; i += 4) {
    if (want.every((c, k) => Math.abs(px[i + k] - c) <= 12) && px[i + 3] > 200) return true;
  }
  return false;
}, { id, t, want });

const rgb = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));

export async function alertsCase(context, target, step, screenshot = null) {
  const page = await context.newPage();
  page.setDefaultTimeout(SETTLE_TIMEOUT);
  const problems = [];
  page.on("console", (m) => { if (m.type() === "error") problems.push(`console: ${m.text()}`); });
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  const { active, events } = target.alerts;
  const cpuEvent = events.find((e) => e.rule === "cpu");
  const volumeEvents = events.filter((e) => e.rule === "volume");
  const hot = events.filter((e) => e.rule === "temperature");
  try {
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.goto(`${target.base}/#range=1h`);

    // The banner: worst first, the value in its unit, since when.
    await page.waitForSelector("#alerts:not([hidden]) li");
    let s = await shownAlerts(page);
    const since = (rule) => `since ${formatMoment(active.find((a) => a.rule === rule).since)}`;
    assert.deepEqual(s.banner, {
      level: "critical",
      rows: [["Critical: volume / at 96.2%", since("volume")], ["Warning: cpu at 93.5%", since("cpu")]],
    });
    assert.equal(s.said, "Active alerts: Critical: volume /; Warning: cpu.");
    step("alerts: the banner lists the critical volume, then the CPU's warning, each with its value and since when");

    // The cards of those series, and no other.
    assert.deepEqual(s.cards, [
      { id: "cpu-card", critical: false, seen: "Warning", heard: "Alert: Warning: cpu at 93.5%" },
      { id: "volumes-card", critical: true, seen: "Critical", heard: "Alert: Critical: volume / at 96.2%" },
    ]);
    step("alerts: the CPU card and the volumes card are marked, with their alerts as text");

    // The last hour: the CPU's event on the CPU and memory chart, the two
    // of the volume on the volumes' chart, none elsewhere.
    await page.waitForFunction(() => document.querySelector('#panels .panel[data-id="volumes"] .plot')?.dataset.marks?.includes("critical"));
    s = await shownAlerts(page);
    const marksOf = (list) => list.map((e) => [e.time, e.to]);
    assert.deepEqual(s.marks["cpu-memory"].marks, marksOf([cpuEvent]));
    assert.deepEqual(s.marks.volumes.marks, marksOf(volumeEvents));
    assert.deepEqual(s.marks.volumes.listed, [
      `${formatMoment(volumeEvents[0].time)}: volume / warning (90.1%)`,
      `${formatMoment(volumeEvents[1].time)}: volume / critical (96.2%)`,
    ]);
    for (const [id, m] of Object.entries(s.marks)) {
      if (id !== "cpu-memory" && id !== "volumes") assert.deepEqual(m, { marks: [], listed: [] }, `marks on ${id}`);
    }
    // Drawn: the critical mark in the theme's colour, the warning's too.
    const colours = await page.evaluate(() => ["--danger", "--warn"].map((v) => getComputedStyle(document.documentElement).getPropertyValue(v).trim()));
    assert.ok(await paintedAt(page, "volumes", volumeEvents[1].time, rgb(colours[0])), "the critical mark is not drawn on the volumes' chart");
    assert.ok(await paintedAt(page, "cpu-memory", cpuEvent.time, rgb(colours[1])), "the warning mark is not drawn on the CPU and memory chart");
    assert.ok(!(await paintedAt(page, "cpu-memory", cpuEvent.time - 600, rgb(colours[1]))), "a warning mark where there is no event");
    // The history chart (CPU and memory load) has the CPU's.
    await page.waitForFunction(() => document.getElementById("chart").dataset.marks?.includes("warning"));
    assert.deepEqual(await page.evaluate(() => JSON.parse(document.getElementById("chart").dataset.marks)), marksOf([cpuEvent]));
    assert.equal(await page.evaluate(() => document.querySelector("#chart + .marks li")?.textContent), `${formatMoment(cpuEvent.time)}: cpu warning (93.5%)`);
    step("alerts: the last hour's events are marks on the CPU and memory chart and the volumes' chart, drawn and listed; the CPU's on the history chart too");

    // A week: the temperature's events of three days ago come in.
    await page.click('#ranges button[data-range="7d"]');
    await page.waitForFunction(() => document.querySelector('#panels .panel[data-id="temperatures"] .plot')?.dataset.marks?.includes("ok"));
    s = await shownAlerts(page);
    assert.deepEqual(s.marks.temperatures.marks, marksOf(hot));
    assert.deepEqual(s.marks.temperatures.listed.map((t) => t.replace(/^.*?: /, "")), ["temperature acpitz warning (86.5 °C)", "temperature acpitz cleared (79.2 °C, was warning)"]);
    assert.deepEqual(s.marks.volumes.marks, marksOf(volumeEvents));
    step("alerts: over a week, the temperature's events of three days ago are marks too");
    if (screenshot) await page.screenshot({ path: screenshot, fullPage: true });

    // The list of a chart's marks opens from the keyboard.
    await page.focus('#panels .panel[data-id="temperatures"] .marks summary');
    await page.keyboard.press("Enter");
    assert.equal(await page.evaluate(() => document.querySelector('#panels .panel[data-id="temperatures"] .marks').open), true);

    // A phone's width: the banner and the marks need no sideways scroll.
    await page.setViewportSize({ width: 375, height: 740 });
    await page.waitForFunction(() => document.documentElement.scrollWidth <= document.documentElement.clientWidth, null, { timeout: 5000 }).catch(() => {});
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
    assert.ok(overflow <= 0, `the page with its alerts is ${overflow}px wider than a phone screen`);
    assert.deepEqual(problems, [], "console errors with alerts");
    step("alerts: a chart's list of marks opens from the keyboard; at a phone's width nothing scrolls sideways");
  } finally {
    await page.close();
  }
}

// A service without /alerts (alerts off, or an older one): asked once,
// nothing shown, nothing marked.
export async function noAlertsCase(context, target, step) {
  const page = await context.newPage();
  page.setDefaultTimeout(SETTLE_TIMEOUT);
  const problems = [];
  page.on("console", (m) => { if (m.type() === "error" && !/status of 404\b/.test(m.text())) problems.push(`console: ${m.text()}`); });
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  try {
    const before = target.alertsRequests.length;
    await page.goto(`${target.base}/`);
    await page.waitForFunction(() => Number(document.getElementById("chart").dataset.samples) >= 1);
    // Long enough for a second round of /alerts, had the page gone on asking.
    await page.waitForTimeout(12000);
    const s = await shownAlerts(page);
    assert.equal(target.alertsRequests.length - before, 1, "the page asks /alerts again after a 404");
    assert.equal(s.banner, null);
    assert.deepEqual(s.cards, []);
    assert.deepEqual(problems, [], "console errors without alerts");
    step("alerts: a service without /alerts (404) is asked once; no banner, no card marked");
  } finally {
    await page.close();
  }
}

// Alone: against the stand-in, in headless Chromium.
if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const { launchChromium } = await import("./chromium.mjs");
  const { startFakeService } = await import("./fake-service.mjs");
  const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
  const t0 = Date.now();
  const step = (what) => console.log(`[${((Date.now() - t0) / 1000).toFixed(1)} s] ${what}`);
  const browser = await launchChromium();
  const fake = await startFakeService({ root });
  const bare = await startFakeService({ root, store: false, alerts: false });
  let failed = false;
  try {
    const context = await browser.newContext({ colorScheme: "light" });
    await alertsCase(context, fake, step, path.join(root, "build/dashboard-alerts.png"));
    await noAlertsCase(context, bare, step);
  } catch (e) {
    failed = true;
    console.error(`FAIL: ${e.stack || e}`);
  } finally {
    await browser.close();
    await fake.close();
    await bare.close();
  }
  step(failed ? "alerts browser test FAILED" : "alerts browser test passed");
  process.exit(failed ? 1 : 0);
}
