import { test } from "node:test";
import assert from "node:assert/strict";
import { historySeries, readHistoryAnswer } from "../../Website/js/history.js";
import { parseTimestamp } from "../../Website/js/timestamps.js";

const t = (s) => parseTimestamp(s);

test("columns in time order, bad stamps left out, bad numbers become gaps", () => {
  const s = historySeries({
    historical_data: [
      { timestamp: "03/04/2024 21:05:08", cpu_history: 30, memory_history: 41 },
      { timestamp: "03/04/2024 21:05:03", cpu_history: 12.5, memory_history: 40 },
      { timestamp: "<script>", cpu_history: 99, memory_history: 99 },
      null,
      { timestamp: "03/04/2024 21:05:13", cpu_history: "7", memory_history: 42 },
      { timestamp: "03/04/2024 21:05:18" },
    ],
  });
  assert.deepEqual(s.times, [t("03/04/2024 21:05:03"), t("03/04/2024 21:05:08"), t("03/04/2024 21:05:13"), t("03/04/2024 21:05:18")]);
  assert.deepEqual(s.cpu, [12.5, 30, null, null]);
  assert.deepEqual(s.memory, [40, 41, 42, null]);
  assert.equal(s.skipped, 2);
});

test("equal stamps keep the order they were sent in", () => {
  const s = historySeries({
    historical_data: [
      { timestamp: "03/04/2024 21:05:03", cpu_history: 1, memory_history: 1 },
      { timestamp: "03/04/2024 21:05:03", cpu_history: 2, memory_history: 2 },
    ],
  });
  assert.deepEqual(s.cpu, [1, 2]);
});

test("what each answer shows", () => {
  const one = { historical_data: [{ timestamp: "03/04/2024 21:05:03", cpu_history: 5, memory_history: 6 }] };
  const cases = [
    // status, body, samples seen before, kind, note
    [200, one, false, "data", "1 sample"],
    [200, { historical_data: [] }, true, "empty", "No history yet"],
    [200, { historical_data: null }, false, "empty", "No history yet"],
    [200, {}, false, "empty", "No history yet"],
    [500, null, false, "empty", "No history yet"],
    [500, null, true, "error", "History could not be loaded (HTTP 500)"],
    [404, null, false, "error", "History could not be loaded (HTTP 404)"],
  ];
  for (const [status, body, seen, kind, note] of cases) {
    const shown = readHistoryAnswer(status, body, seen);
    assert.equal(shown.kind, kind, `${status} ${JSON.stringify(body)} ${seen}`);
    assert.equal(shown.note, note);
    // An empty state clears the chart; an error keeps what it shows.
    assert.equal(shown.series === null, kind === "error");
    if (kind === "empty") assert.equal(shown.series.times.length, 0);
  }
});

test("the note counts entries left out", () => {
  const shown = readHistoryAnswer(200, {
    historical_data: [
      { timestamp: "03/04/2024 21:05:03", cpu_history: 5, memory_history: 6 },
      { timestamp: "03/04/2024 21:05:04", cpu_history: 5, memory_history: 6 },
      { timestamp: "yesterday", cpu_history: 5, memory_history: 6 },
    ],
  }, false);
  assert.equal(shown.note, "2 samples (1 with an unreadable time left out)");
});
