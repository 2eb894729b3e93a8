// The view of the time charts in the page's address (after the #), so a link or
// a reload shows the same view: "#range=6h" for the last six hours,
// "#range=all&from=1765900000&to=1765903600" for a span zoomed in on.
// Pure: the page reads and writes location.hash.

// The range picker's choices, in seconds (null: everything held). The last
// hour is the live view.
export const RANGES = [["1h", 3600], ["6h", 21600], ["24h", 86400], ["7d", 604800], ["30d", 2592000], ["1y", 31536000], ["all", null]];
export const DEFAULT_RANGE = "1h";

const known = new Map(RANGES);

// { range: "6h", zoom: { min, max } | null } from a hash ("#..." or "").
// Anything unreadable falls back to the default, never to an error.
export function readAddress(hash) {
  const params = new URLSearchParams(String(hash ?? "").replace(/^#/, ""));
  const range = known.has(params.get("range")) ? params.get("range") : DEFAULT_RANGE;
  const from = Number(params.get("from"));
  const to = Number(params.get("to"));
  const zoom = params.has("from") && params.has("to") && Number.isFinite(from) && Number.isFinite(to) && from < to
    ? { min: from, max: to } : null;
  return { range, zoom };
}

// The hash for a view; whole seconds are enough for a zoomed span.
export function writeAddress({ range, zoom }) {
  const params = new URLSearchParams();
  params.set("range", known.has(range) ? range : DEFAULT_RANGE);
  if (zoom) {
    params.set("from", String(Math.floor(zoom.min)));
    params.set("to", String(Math.ceil(zoom.max)));
  }
  return `#${params}`;
}

export function rangeSeconds(range) {
  return known.get(range) ?? null;
}
