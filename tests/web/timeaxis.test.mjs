import { test } from "node:test";
import assert from "node:assert/strict";
import { formatMoment } from "../../Website/js/timeaxis.js";

// Every chart's readout asks for the moment under the cursor; the text of
// the last one is kept. A moment asked again after another must not get the
// other's text.
test("a moment reads as itself, whatever was asked before it", () => {
  const MOMENT = new Intl.DateTimeFormat([], { month: "short", day: "numeric", hour: "2-digit", minute: "2-digit", second: "2-digit" });
  const a = 1765951392;
  const b = a + 61;
  for (const t of [a, a, b, a, b, b, 0, a]) assert.equal(formatMoment(t), MOMENT.format(t * 1000), `at ${t}`);
  assert.notEqual(formatMoment(a), formatMoment(b));
});
