// What the page knows of the service's history and how each answer changes it.
// Pure: the page does the fetching, these functions read the answers.
//
// The page loads the whole history once and then asks /history/since for what
// came after the samples it has. The service names each history with a
// generation; when the history was cleared, replaced by a client or edited in
// its file, the generation changes and the answer says "reset": the page then
// starts over from that answer. A service without that route (404) gets the
// whole /history at every refresh instead.
import { Samples } from "./samples.js";

export function createFeed() {
  return {
    samples: new Samples(),
    generation: null,   // the service's name for the history the page holds
    next: null,         // sequence number after the newest sample the page holds
    incremental: true,  // false once the service has answered 404 to /history/since
    seen: false,        // whether any sample has been shown
  };
}

// What to ask for next: { generation, next } as sent, and the path.
export function sinceRequest(feed) {
  const sent = { generation: feed.generation, next: feed.next };
  const path = sent.generation === null
    ? "/history/since"
    : `/history/since?generation=${encodeURIComponent(sent.generation)}&next=${sent.next}`;
  return { sent, path };
}

// Forgets the service's history, so the next request loads it whole.
export function startOver(feed) {
  feed.samples.clear();
  feed.generation = null;
  feed.next = null;
}

function isCount(v) {
  return Number.isSafeInteger(v) && v >= 0;
}

function readable(doc) {
  return doc !== null && typeof doc === "object" &&
    typeof doc.generation === "string" && typeof doc.reset === "boolean" &&
    isCount(doc.first) && isCount(doc.next) && doc.first <= doc.next &&
    Array.isArray(doc.historical_data);
}

function noteFor(samples) {
  const n = samples.length;
  let note = n === 0 ? "No history yet" : `${n} sample${n === 1 ? "" : "s"}`;
  if (samples.skipped.length > 0) note += ` (${samples.skipped.length} with an unreadable time left out)`;
  return note;
}

// The state shown after an answer: kind "data", "empty" or "error", the note
// under the chart's title, and whether the chart must be drawn again.
function shown(feed, changed) {
  const kind = feed.samples.length === 0 ? "empty" : "data";
  if (kind === "data") feed.seen = true;
  return { kind, note: noteFor(feed.samples), changed };
}

// The service answers 500 until its first sample has written the history file,
// which is "no history yet", not a fault; once samples have been seen, a 500
// means the file could not be read. An error keeps what the chart shows.
function failed(feed, status) {
  if (status === 500 && !feed.seen) {
    const changed = feed.samples.length > 0 || feed.samples.skipped.length > 0;
    startOver(feed);
    return { kind: "empty", note: "No history yet", changed };
  }
  return { kind: "error", note: `History could not be loaded (HTTP ${status})`, changed: false };
}

// Reads a /history/since answer to the request `sent`. Returns null when the
// service has no such route: the caller then uses readFull from now on.
export function readSince(feed, sent, status, doc) {
  if (status === 404) {
    feed.incremental = false;
    startOver(feed);
    return null;
  }
  if (status !== 200) return failed(feed, status);
  const samples = feed.samples;
  const restart = doc?.reset === true || sent.generation === null;
  if (!readable(doc) || (!restart && doc.generation !== sent.generation)) {
    // Nothing to build on: the next request loads the history whole.
    feed.generation = null;
    return { kind: "error", note: "History could not be loaded (an unreadable answer)", changed: false };
  }
  let changed;
  if (restart) {
    samples.clear();
    samples.add(doc.historical_data, doc.first);
    changed = true;
  } else {
    // Samples before `first` have been dropped on the service.
    changed = samples.dropBefore(doc.first);
    samples.add(doc.historical_data, Math.max(sent.next, doc.first));
    changed ||= doc.historical_data.length > 0;
  }
  feed.generation = doc.generation;
  feed.next = doc.next;
  return shown(feed, changed);
}

// Reads a whole /history answer (the service without /history/since).
export function readFull(feed, status, doc) {
  if (status !== 200) return failed(feed, status);
  const list = doc && Array.isArray(doc.historical_data) ? doc.historical_data : [];
  feed.samples.clear();
  feed.samples.add(list, 0);
  return shown(feed, true);
}
