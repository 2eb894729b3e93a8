import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import {
  readAlerts, worstLevel, cardOf, cardMarks, panelOf, marksByPanel, historyMarks, formatAlertValue, alertText, eventText,
} from "../../Website/js/alerts.js";
import { panelsOf } from "../../Website/js/range.js";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const html = fs.readFileSync(path.join(root, "Website/index.html"), "utf8");

const event = (time, series, from, to, extra = {}) => ({
  time, rule: series.split(/[.[]/)[0], device: /\[(.*)\]$/.exec(series)?.[1] ?? "", series, from, to, value: 91, threshold: 90, gone: false, ...extra,
});

test("an answer of /alerts: active worst first, events oldest first, unreadable entries left out", () => {
  const answer = readAlerts({
    active: [
      { rule: "cpu", device: "", series: "cpu.busy_percent", level: "warning", since: 200, value: 93.5 },
      { rule: "volume", device: "/", series: "volume.used_percent[/]", level: "critical", since: 300, value: 96 },
      { rule: "memory", device: "", series: "memory.used_percent", level: "warning", since: 100, value: 91 },
      { rule: "", device: "", series: "x", level: "warning", since: 1, value: 1 },
      { rule: "odd", device: "", series: "x", level: "amber", since: 1, value: 1 },
      { rule: "fine", device: "", series: "x", level: "ok", since: 1, value: 1 },
      null, 7,
    ],
    events: [
      event(300, "volume.used_percent[/]", "warning", "critical"),
      event(100, "memory.used_percent", "ok", "warning"),
      { rule: "cpu", time: "soon", from: "ok", to: "warning" },
      { rule: "cpu", time: 5, from: "ok", to: "red" },
    ],
  });
  assert.deepEqual(answer.active.map((a) => a.rule), ["volume", "memory", "cpu"]);
  assert.deepEqual(answer.events.map((e) => e.time), [100, 300]);
  assert.equal(worstLevel(answer.active), "critical");
  assert.equal(worstLevel(answer.active.slice(1)), "warning");
  assert.equal(worstLevel([]), "ok");
  // Missing lists are empty; something that is no answer at all is an error.
  assert.deepEqual(readAlerts({}), { active: [], events: [] });
  for (const bad of [null, [], "x", 3]) assert.throws(() => readAlerts(bad), /unreadable/);
});

test("an alert marks the card that shows its series", () => {
  const cases = [
    ["cpu.busy_percent", "cpu-card"],
    ["core.busy_percent[3]", "cpu-card"],
    ["memory.used_percent", "memory-card"],
    ["volume.used_percent[C:\\]", "volumes-card"],
    ["volume.free_bytes[/backup]", "volumes-card"],
    ["temperature.celsius[coretemp Package id 0]", "temperatures-card"],
    ["disk.busy_percent[sda]", "disks-card"],
    ["gpu.temperature_celsius[0]", "gpu-live-card"],
    ["network.receive_bytes_per_second[eth0]", "network-card"],
    ["processes.count", "processes-card"],
    // A failing facility marks its own card; the store, the charts it feeds.
    ["health.reading_failing[temperatures]", "temperatures-card"],
    ["health.reading_failing[uptime]", "host-card"],
    ["health.reading_failing[gpus]", "gpu-live-card"],
    ["health.store_failing", "overtime"],
    ["health.reading_failing[something new]", null],
    ["health.other", null],
    ["nothing.known", null],
    ["not a series", null],
  ];
  for (const [series, card] of cases) {
    assert.equal(cardOf(series), card, series);
    // Every card named is on the page, with a heading for its mark.
    if (card) assert.match(html, new RegExp(`id="${card}"[^>]*>\\s*(<div class="[^"]*">\\s*)?<h2`), `${card} on the page`);
  }
});

test("a card shows the worst level of its alerts", () => {
  const a = (series, level) => ({ rule: "r", device: "", series, level, since: 0, value: 1 });
  const marks = cardMarks([a("cpu.busy_percent", "warning"), a("core.busy_percent[0]", "critical"), a("memory.used_percent", "warning"), a("x.y", "critical")]);
  assert.deepEqual([...marks].map(([id, m]) => [id, m.level, m.alerts.length]), [["cpu-card", "critical", 2], ["memory-card", "warning", 1]]);
});

// The store's series names, as the page draws them.
const NAMES = [
  "cpu.busy_percent", "memory.used_percent", "core.busy_percent[0]", "core.busy_percent[1]",
  "network.receive_bytes_per_second[eth0]", "network.transmit_bytes_per_second[eth0]",
  "disk.read_bytes_per_second[sda]", "disk.write_bytes_per_second[sda]", "disk.busy_percent[sda]",
  "volume.used_bytes[/]", "temperature.celsius[acpitz]", "gpu.temperature_celsius[0]", "gpu.utilization_percent[0]",
];
const PANELS = panelsOf(NAMES).map((p) => p.id);

test("an event is a mark on the chart of its series", () => {
  const cases = [
    // [series, charts drawn, chart]
    ["cpu.busy_percent", PANELS, "cpu-memory"],
    ["memory.used_percent", PANELS, "cpu-memory"],
    ["core.busy_percent[1]", PANELS, "cores"],
    ["network.transmit_bytes_per_second[eth0]", PANELS, "network-eth0"],
    ["disk.read_bytes_per_second[sda]", PANELS, "disk-sda"],
    ["disk.busy_percent[sda]", PANELS, "disk-busy"],
    // The volumes' chart draws used bytes: a used share marks it too.
    ["volume.used_percent[/]", PANELS, "volumes"],
    ["temperature.celsius[acpitz]", PANELS, "temperatures"],
    ["gpu.temperature_celsius[0]", PANELS, "gpu-temperature_celsius"],
    // No chart of its own: the CPU and memory chart, else the first there is.
    ["health.store_failing", PANELS, "cpu-memory"],
    ["processes.count", PANELS, "cpu-memory"],
    ["network.receive_bytes_per_second[wlan0]", PANELS, "cpu-memory"],
    ["temperature.celsius[acpitz]", ["network-eth0", "volumes"], "network-eth0"],
    ["cpu.busy_percent", [], null],
  ];
  for (const [series, panels, id] of cases) assert.equal(panelOf(series, panels), id, series);
  // Each chart named is one panelsOf makes for the store's names.
  for (const name of NAMES) assert.ok(PANELS.includes(panelOf(name, PANELS)), name);
});

test("the events within the span become marks, by chart, oldest first", () => {
  const events = readAlerts({
    events: [
      event(900, "cpu.busy_percent", "ok", "warning"),
      event(1000, "cpu.busy_percent", "ok", "warning"),
      event(1500, "volume.used_percent[/]", "ok", "critical", { value: 96.2 }),
      event(1800, "cpu.busy_percent", "warning", "ok", { value: 41.2 }),
      event(2000, "volume.used_percent[/]", "critical", "ok", { gone: true }),
      event(2001, "cpu.busy_percent", "ok", "warning"),
    ],
  }).events;
  const span = { from: 1000, to: 2000 };
  const marks = marksByPanel(events, span, PANELS);
  // Both ends of the span are in it; before and after are not.
  assert.deepEqual([...marks.keys()], ["cpu-memory", "volumes"]);
  assert.deepEqual(marks.get("cpu-memory").map((m) => [m.time, m.level]), [[1000, "warning"], [1800, "ok"]]);
  assert.deepEqual(marks.get("volumes").map((m) => [m.time, m.level, m.text]), [
    [1500, "critical", "volume / critical (96.2%)"],
    [2000, "ok", "volume / cleared (gone, was critical)"],
  ]);
  assert.equal(marksByPanel(events, { from: 3000, to: 4000 }, PANELS).size, 0);
  assert.equal(marksByPanel(events, null, PANELS).size, 0);
  // No charts drawn: no marks, however many events.
  assert.equal(marksByPanel(events, span, []).size, 0);
  // The history chart (CPU and memory load): the CPU's and memory's events only, whatever the span.
  assert.deepEqual(historyMarks(events).map((m) => [m.time, m.level]), [[900, "warning"], [1000, "warning"], [1800, "ok"], [2001, "warning"]]);
  assert.deepEqual(historyMarks(readAlerts({ events: [event(5, "memory.used_percent", "ok", "critical"), event(6, "core.busy_percent[0]", "ok", "warning")] }).events)
    .map((m) => m.text), ["memory critical (91.0%)"]);
});

test("texts: the value in its series' unit, the level written out", () => {
  const cases = [
    ["cpu.busy_percent", 93.54, "93.5%"],
    ["volume.used_percent[/]", 5.25, "5.3%"],
    ["temperature.celsius[x]", 85.04, "85.0 °C"],
    ["volume.free_bytes[/]", 2 * 1024 ** 3, "2.00 GiB"],
    ["network.receive_bytes_per_second[eth0]", 1200, "1.20 KB/s"],
    ["gpu.power_watts[0]", 250, "250 W"],
    ["health.store_failing", 1, "failing"],
    ["processes.count", 412, "412"],
    ["cpu.busy_percent", null, "–"],
  ];
  for (const [series, v, text] of cases) assert.equal(formatAlertValue(series, v), text, series);
  assert.equal(alertText({ rule: "volume", device: "C:\\", series: "volume.used_percent[C:\\]", level: "critical", value: 96.2 }), "Critical: volume C:\\ at 96.2%");
  assert.equal(alertText({ rule: "cpu", device: "", series: "cpu.busy_percent", level: "warning", value: 93.5 }), "Warning: cpu at 93.5%");
  const e = (from, to) => eventText({ rule: "cpu", device: "", series: "cpu.busy_percent", from, to, value: 93.5, gone: false });
  assert.equal(e("ok", "warning"), "cpu warning (93.5%)");
  assert.equal(e("warning", "critical"), "cpu critical (93.5%)");
  assert.equal(e("critical", "warning"), "cpu warning (93.5%, was critical)");
  assert.equal(e("warning", "ok"), "cpu cleared (93.5%, was warning)");
});
