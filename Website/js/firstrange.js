// The first request of the charts over time, sent as soon as the page is
// parsed: index.html runs this small module on its own before main.js, whose
// modules (the chart library among them) take a while to arrive and start.
// overtime.js takes the answer when it shows the same view at the same width.
import { readAddress, writeAddress, rangeSeconds } from "./address.js";
import { spanOf, rangeURL, sectionPoints } from "./range.js";

const REQUEST_TIMEOUT_MS = 30000;

let first = null;

function ask() {
  const view = readAddress(location.hash);
  const points = sectionPoints(document.getElementById("overtime")?.clientWidth ?? 0);
  const span = spanOf(view, rangeSeconds(view.range), Date.now() / 1000);
  const answer = fetch(rangeURL(span, points), { cache: "no-store", signal: AbortSignal.timeout(REQUEST_TIMEOUT_MS) })
    .then(async (res) => ({ status: res.status, body: await res.text() }));
  // A failure is overtime.js's to show, once it takes the answer.
  answer.catch(() => {});
  first = { key: writeAddress(view), points, span, answer };
}

// The request already on its way for this view ({ range, zoom }) at this
// many points, once: { span, answer (a promise of { status, body }) }, or
// null.
export function takeFirst(view, points) {
  const mine = first;
  first = null;
  if (!mine || mine.key !== writeAddress(view) || mine.points !== points) return null;
  return { span: mine.span, answer: mine.answer };
}

ask();
