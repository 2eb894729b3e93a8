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

// uPlot's axis `values` callback. Ticks hours apart say the date at
// midnight, so a span of days reads as days.
export function timeLabels(u, ticks, axisIdx, space, step) {
  const form = { day: DAY, minute: MINUTE, second: SECOND }[tickForm(step)];
  const dates = form === MINUTE && step >= 3600;
  return ticks.map((t) => {
    const d = new Date(t * 1000);
    return dates && d.getHours() === 0 && d.getMinutes() === 0 ? DAY.format(d) : form.format(d);
  });
}

// A moment for people: "Dec 17, 06:03:12". The last one is kept: every
// chart's readout asks for the same moment in the same frame.
let lastMoment = { t: NaN, text: "" };
export function formatMoment(t) {
  if (t !== lastMoment.t) lastMoment = { t, text: MOMENT.format(t * 1000) };
  return lastMoment.text;
}
