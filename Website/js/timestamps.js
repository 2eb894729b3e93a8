// History samples are stamped with the service's local wall-clock time as
// "MM/DD/YYYY HH:MM:SS", without a zone. The browser usually runs on the same
// machine, so the text is read as the browser's local time.

const FORM = /^(\d{2})\/(\d{2})\/(\d{4}) (\d{2}):(\d{2}):(\d{2})$/;

// Seconds since the epoch (the unit the chart's time axis uses), or null when
// the text is not a real date and time in that form. Entries can come from any
// client, so anything else is refused rather than guessed at.
export function parseTimestamp(text) {
  if (typeof text !== "string") return null;
  const m = FORM.exec(text);
  if (!m) return null;
  const [month, day, year, hour, minute, second] = m.slice(1).map(Number);
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return null;
  // Day 0 of the next month is the last day of this one.
  if (day > new Date(year, month, 0).getDate()) return null;
  const date = new Date(year, month - 1, day, hour, minute, second);
  // Years 0..99 would be mapped to 1900..1999 by the constructor.
  date.setFullYear(year, month - 1, day);
  return date.getTime() / 1000;
}

// parseTimestamp for a long run of stamps in time order: the date and the
// minute are read once for each minute (the offset from UTC only changes on a
// whole minute), the seconds are added. Gives what parseTimestamp gives.
export function timestampReader() {
  let minute = null;
  let base = null;
  return (text) => {
    if (typeof text !== "string" || text.length !== 19 || text.charCodeAt(16) !== 58) return null;
    const tens = text.charCodeAt(17) - 48;
    const ones = text.charCodeAt(18) - 48;
    if (!(tens >= 0 && tens <= 5 && ones >= 0 && ones <= 9)) return null;
    const head = text.slice(0, 16);
    if (head !== minute) {
      minute = head;
      base = parseTimestamp(`${head}:00`);
    }
    return base === null ? null : base + tens * 10 + ones;
  };
}
