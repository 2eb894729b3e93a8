// Turns a /history answer into the chart's columns and the line of text under it.
import { parseTimestamp } from "./timestamps.js";

// Columns for the chart: times in seconds (ascending), CPU and memory percent.
// Entries whose timestamp cannot be read are left out and counted; a value that
// is not a finite number becomes a gap.
export function historySeries(doc) {
  const list = doc && Array.isArray(doc.historical_data) ? doc.historical_data : [];
  const rows = [];
  let skipped = 0;
  for (const entry of list) {
    const t = entry ? parseTimestamp(entry.timestamp) : null;
    if (t === null) { skipped++; continue; }
    rows.push([t, percent(entry.cpu_history), percent(entry.memory_history)]);
  }
  // The chart needs ascending times; a sent history may be in any order.
  // Array.prototype.sort is stable, so equal stamps keep their order.
  rows.sort((a, b) => a[0] - b[0]);
  return {
    times: rows.map((r) => r[0]),
    cpu: rows.map((r) => r[1]),
    memory: rows.map((r) => r[2]),
    skipped,
  };
}

function percent(v) {
  return typeof v === "number" && Number.isFinite(v) ? v : null;
}

// What to show for one /history answer. status is the HTTP status, doc the
// parsed body of a 200 answer. The service answers 500 until its first sample
// has written the history file, which is "no history yet", not a fault; once
// samples have been seen, a 500 means the file could not be read.
export function readHistoryAnswer(status, doc, seenSamples) {
  if (status === 200) {
    const series = historySeries(doc);
    const n = series.times.length;
    let note = n === 0 ? "No history yet" : `${n} sample${n === 1 ? "" : "s"}`;
    if (series.skipped > 0) note += ` (${series.skipped} with an unreadable time left out)`;
    return { kind: n === 0 ? "empty" : "data", series, note };
  }
  if (status === 500 && !seenSamples) {
    return { kind: "empty", series: historySeries(null), note: "No history yet" };
  }
  return { kind: "error", series: null, note: `History could not be loaded (HTTP ${status})` };
}
