import { test } from "node:test";
import assert from "node:assert/strict";
import { Samples } from "../../Website/js/samples.js";
import { createFeed, sinceRequest, readSince, readFull, startOver } from "../../Website/js/history.js";
import { parseTimestamp } from "../../Website/js/timestamps.js";

const t = (s) => parseTimestamp(s);

// The rows as plain arrays, gaps as null.
function rows(s) {
  const col = (a) => Array.from(a.subarray(0, s.length), (v) => (Number.isNaN(v) ? null : v));
  return { times: col(s.times), cpu: col(s.cpu), memory: col(s.memory), seqs: col(s.seqs), skipped: s.skipped };
}

// Entry i of a made-up history: one per second from 10:00:00.
function entry(i, cpu = i % 100) {
  const d = new Date(2024, 2, 4, 10, 0, i);
  const p = (n) => String(n).padStart(2, "0");
  const stamp = `${p(d.getMonth() + 1)}/${p(d.getDate())}/${d.getFullYear()} ${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`;
  return { timestamp: stamp, cpu_history: cpu, memory_history: 50 };
}
const entries = (from, to) => Array.from({ length: to - from }, (_, k) => entry(from + k));

test("columns in time order, bad stamps left out, bad numbers become gaps", () => {
  const s = new Samples();
  s.add([
    { timestamp: "03/04/2024 21:05:08", cpu_history: 30, memory_history: 41 },
    { timestamp: "03/04/2024 21:05:03", cpu_history: 12.5, memory_history: 40 },
    { timestamp: "<script>", cpu_history: 99, memory_history: 99 },
    null,
    { timestamp: "03/04/2024 21:05:13", cpu_history: "7", memory_history: 42 },
    { timestamp: "03/04/2024 21:05:18" },
  ], 100);
  const r = rows(s);
  assert.deepEqual(r.times, [t("03/04/2024 21:05:03"), t("03/04/2024 21:05:08"), t("03/04/2024 21:05:13"), t("03/04/2024 21:05:18")]);
  assert.deepEqual(r.cpu, [12.5, 30, null, null]);
  assert.deepEqual(r.memory, [40, 41, 42, null]);
  // Sequence numbers follow the rows when they are sorted.
  assert.deepEqual(r.seqs, [101, 100, 104, 105]);
  assert.deepEqual(r.skipped, [102, 103]);
});

test("equal stamps keep the order they were sent in, also when sorted", () => {
  const s = new Samples();
  s.add([
    { timestamp: "03/04/2024 21:05:09", cpu_history: 0, memory_history: 0 },
    { timestamp: "03/04/2024 21:05:03", cpu_history: 1, memory_history: 1 },
    { timestamp: "03/04/2024 21:05:03", cpu_history: 2, memory_history: 2 },
  ], 0);
  s.add([{ timestamp: "03/04/2024 21:05:03", cpu_history: 3, memory_history: 3 }], 3);
  assert.deepEqual(rows(s).cpu, [1, 2, 3, 0]);
});

test("the columns grow by doubling and keep every row; rows before a sequence number go", () => {
  const s = new Samples();
  const capacities = new Set();
  for (let i = 0; i < 1000; i++) {
    s.add([entry(i)], i);
    capacities.add(s.times.length);
  }
  assert.deepEqual([...capacities], [16, 32, 64, 128, 256, 512, 1024]);
  const r = rows(s);
  assert.equal(r.times.length, 1000);
  assert.deepEqual(r.cpu.slice(0, 3), [0, 1, 2]);
  assert.equal(r.times[999] - r.times[0], 999);

  s.add([{ timestamp: "bad" }], 1000);
  assert.equal(s.dropBefore(400), true);
  assert.equal(s.length, 600);
  assert.equal(s.seqs[0], 400);
  assert.equal(s.cpu[0], 0);  // entry 400: 400 % 100
  assert.deepEqual(s.skipped, [1000]);
  assert.equal(s.dropBefore(400), false);
  assert.equal(s.dropBefore(2000), true);
  assert.equal(s.length, 0);
  assert.deepEqual(s.skipped, []);
  // Rows sorted by time hold their sequence numbers out of order: the
  // lowest still decides whether anything goes.
  const t = new Samples();
  t.add([entry(30), entry(20), entry(10)], 0);
  assert.deepEqual([...t.seqs.subarray(0, 3)], [2, 1, 0]);
  assert.equal(t.dropBefore(0), false);
  assert.equal(t.dropBefore(1), true);
  assert.deepEqual([...t.seqs.subarray(0, t.length)], [2, 1]);
  assert.equal(t.dropBefore(1), false);
});

test("what a whole /history answer shows", () => {
  const one = { historical_data: [{ timestamp: "03/04/2024 21:05:03", cpu_history: 5, memory_history: 6 }] };
  const cases = [
    // status, body, samples seen before, kind, note, samples afterwards
    [200, one, false, "data", "1 sample", 1],
    [200, { historical_data: [] }, true, "empty", "No history yet", 0],
    [200, { historical_data: null }, false, "empty", "No history yet", 0],
    [200, {}, false, "empty", "No history yet", 0],
    [500, null, false, "empty", "No history yet", 0],
    // An error keeps what the chart shows.
    [500, null, true, "error", "History could not be loaded (HTTP 500)", 3],
    [404, null, false, "error", "History could not be loaded (HTTP 404)", 3],
  ];
  for (const [status, body, seen, kind, note, after] of cases) {
    const feed = createFeed();
    feed.samples.add(entries(0, 3), 0);
    feed.seen = seen;
    const shown = readFull(feed, status, body);
    const name = `${status} ${JSON.stringify(body)} ${seen}`;
    assert.equal(shown.kind, kind, name);
    assert.equal(shown.note, note, name);
    assert.equal(feed.samples.length, after, name);
  }
});

test("the note counts entries left out", () => {
  const feed = createFeed();
  const shown = readFull(feed, 200, {
    historical_data: [
      { timestamp: "03/04/2024 21:05:03", cpu_history: 5, memory_history: 6 },
      { timestamp: "03/04/2024 21:05:04", cpu_history: 5, memory_history: 6 },
      { timestamp: "yesterday", cpu_history: 5, memory_history: 6 },
    ],
  });
  assert.equal(shown.note, "2 samples (1 with an unreadable time left out)");
});

test("the incremental feed through a history's life", () => {
  const feed = createFeed();
  const answer = (generation, first, next, reset, list) =>
    ({ generation, first, next, reset, historical_data: list });
  // Each step: the request the page makes, the service's answer, then what
  // the page holds: its sequence numbers' range, the note, whether to redraw.
  const steps = [
    ["new client, whole history", "/history/since", 200, answer("g1", 0, 5, true, entries(0, 5)), [0, 5], "5 samples", true],
    ["two new samples", "/history/since?generation=g1&next=5", 200, answer("g1", 0, 7, false, entries(5, 7)), [0, 7], "7 samples", true],
    ["nothing new: no redraw", "/history/since?generation=g1&next=7", 200, answer("g1", 0, 7, false, []), [0, 7], "7 samples", false],
    ["the service dropped the oldest three", "/history/since?generation=g1&next=7", 200, answer("g1", 3, 7, false, []), [3, 7], "4 samples", true],
    ["a bound trimmed past what the page had", "/history/since?generation=g1&next=7", 200, answer("g1", 9, 11, false, entries(9, 11)), [9, 11], "2 samples", true],
    ["cleared by another client", "/history/since?generation=g1&next=11", 200, answer("g2", 0, 0, true, []), [], "No history yet", true],
    ["a sample after the clearing", "/history/since?generation=g2&next=0", 200, answer("g2", 0, 1, false, entries(50, 51)), [0, 1], "1 sample", true],
    ["a history posted in its place", "/history/since?generation=g2&next=1", 200, answer("g3", 20, 23, true, entries(20, 23)), [20, 23], "3 samples", true],
    // A lost file is an error once samples have been seen; the chart keeps them.
    ["the file unreadable", "/history/since?generation=g3&next=23", 500, null, [20, 23], "History could not be loaded (HTTP 500)", false],
    ["an answer that cannot be read", "/history/since?generation=g3&next=23", 200, { generation: "g3", first: -1 }, [20, 23], "History could not be loaded (an unreadable answer)", false],
    // ... so the page starts over.
    ["whole again", "/history/since", 200, answer("g3", 20, 24, true, entries(20, 24)), [20, 24], "4 samples", true],
    ["a generation the page did not ask for without reset", "/history/since?generation=g3&next=24", 200, answer("g9", 0, 1, false, entries(0, 1)), [20, 24], "History could not be loaded (an unreadable answer)", false],
  ];
  for (const [name, path, status, doc, range, note, changed] of steps) {
    const request = sinceRequest(feed);
    assert.equal(request.path, path, name);
    const shown = readSince(feed, request.sent, status, doc);
    assert.equal(shown.note, note, name);
    assert.equal(shown.changed, changed, name);
    const seqs = rows(feed.samples).seqs;
    assert.deepEqual(seqs.length ? [seqs[0], seqs[seqs.length - 1] + 1] : [], range, name);
    // Rows stay in time order throughout.
    const times = rows(feed.samples).times;
    for (let i = 1; i < times.length; i++) assert.ok(times[i] >= times[i - 1], name);
  }
  assert.equal(feed.incremental, true);
});

test("before the first sample, and a service without the route", () => {
  const feed = createFeed();
  const first = sinceRequest(feed);
  assert.deepEqual(readSince(feed, first.sent, 500, null), { kind: "empty", note: "No history yet", changed: false });
  assert.equal(sinceRequest(feed).path, "/history/since");

  const old = createFeed();
  old.samples.add(entries(0, 2), 0);
  assert.equal(readSince(old, sinceRequest(old).sent, 404, null), null);
  assert.equal(old.incremental, false);
  assert.equal(readFull(old, 200, { historical_data: entries(0, 4) }).note, "4 samples");

  // The page's own "Clear history" starts over: the next answer is whole.
  const mine = createFeed();
  readSince(mine, sinceRequest(mine).sent, 200, { generation: "a b&c", first: 0, next: 2, reset: true, historical_data: entries(0, 2) });
  assert.equal(sinceRequest(mine).path, "/history/since?generation=a%20b%26c&next=2");
  startOver(mine);
  assert.equal(mine.samples.length, 0);
  assert.equal(sinceRequest(mine).path, "/history/since");
});
