// The time axis shared by every chart: ticks no finer than a second, labels
// in the browser's own time format with seconds when ticks are seconds apart
// (a span of a few minutes), the date once they are days apart.

export const TIME_STEPS = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400, 172800, 604800, 2592000];

// Made once: toLocale*String would build a formatter for every label.
const DAY = new Intl.DateTimeFormat([], { month: "short", day: "numeric" });
const MINUTE = new Intl.DateTimeFormat([], { hour: "2-digit", minute: "2-digit" });
const SECOND = new Intl.DateTimeFormat([], { hour: "2-digit", minute: "2-digit", second: "2-digit" });
const MOMENT = new Intl.DateTimeFormat([], { month: "short", day: "numeric", hour: "2-digit", minute: "2-digit", second: "2-digit" });

// The format for ticks `step` seconds apart: "day", "minute" or "second".
export function tickForm(step) {
  return step >= 86400 ? "day" : step < 60 ? "second" : "minute";
}

// uPlot's axis `values` callback.
export function timeLabels(u, ticks, axisIdx, space, step) {
  const form = { day: DAY, minute: MINUTE, second: SECOND }[tickForm(step)];
  return ticks.map((t) => form.format(t * 1000));
}

// A moment for people: "Dec 17, 06:03:12".
export function formatMoment(t) {
  return MOMENT.format(t * 1000);
}
