import { test } from "node:test";
import assert from "node:assert/strict";
import { parseTimestamp, timestampReader } from "../../Website/js/timestamps.js";

test("reads MM/DD/YYYY HH:MM:SS as local time", () => {
  const cases = [
    ["03/04/2024 21:05:03", new Date(2024, 2, 4, 21, 5, 3)],
    ["12/31/1999 23:59:59", new Date(1999, 11, 31, 23, 59, 59)],
    ["01/01/2025 00:01:00", new Date(2025, 0, 1, 0, 1, 0)],
    ["02/29/2024 09:05:03", new Date(2024, 1, 29, 9, 5, 3)],
  ];
  for (const [text, date] of cases) assert.equal(parseTimestamp(text), date.getTime() / 1000, text);
});

test("years below 100 are not moved into the 1900s", () => {
  assert.equal(new Date(parseTimestamp("01/02/0050 03:04:05") * 1000).getFullYear(), 50);
});

test("refuses anything that is not a real date and time in that form", () => {
  const bad = [
    "", "now", null, undefined, 1709582703, {},
    "2024-03-04 21:05:03",    // another form
    "3/4/2024 21:05:03",      // no padding
    "03/04/2024 21:05",       // no seconds
    "03/04/2024 21:05:03.5",  // fraction
    " 03/04/2024 21:05:03",   // blank in front
    "03/04/2024 21:05:03Z",   // zone
    "13/01/2024 00:00:00", "00/10/2024 00:00:00",
    "02/30/2024 00:00:00", "02/29/2023 00:00:00", "04/31/2024 00:00:00", "01/00/2024 00:00:00",
    "01/01/2024 24:00:00", "01/01/2024 00:60:00", "01/01/2024 00:00:60",
    "<b>01/01/2024</b> 00:00:00",
  ];
  for (const text of bad) assert.equal(parseTimestamp(text), null, String(text));
  // The reader for long runs refuses the same, also right after a good stamp
  // of the same minute.
  const read = timestampReader();
  for (const text of bad) {
    assert.notEqual(read("01/01/2024 00:00:59"), null);
    assert.equal(read(text), null, String(text));
  }
});

test("the reader for long runs gives what parseTimestamp gives, across clock changes", () => {
  const pad = (n) => String(n).padStart(2, "0");
  const zone = process.env.TZ;
  try {
    // Zones that move their clocks by an hour, by half an hour, and not at all.
    for (const tz of ["Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "UTC"]) {
      process.env.TZ = tz;
      const read = timestampReader();
      // Every 7 s of local wall-clock text through the nights of the changes in
      // spring and autumn 2024 (both hemispheres).
      for (const [month, day] of [[3, 10], [3, 31], [4, 7], [10, 6], [10, 27], [11, 3]]) {
        for (let s = 0; s < 6 * 3600; s += 7) {
          const text = `${pad(month)}/${pad(day)}/2024 ${pad(Math.floor(s / 3600))}:${pad(Math.floor(s / 60) % 60)}:${pad(s % 60)}`;
          assert.equal(read(text), parseTimestamp(text), `${tz} ${text}`);
        }
      }
    }
  } finally {
    if (zone === undefined) delete process.env.TZ;
    else process.env.TZ = zone;
  }
});
