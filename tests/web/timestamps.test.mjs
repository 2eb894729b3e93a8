import { test } from "node:test";
import assert from "node:assert/strict";
import { parseTimestamp } from "../../Website/js/timestamps.js";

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
});
