// The last hour of per-core, network and disk rates, as the page holds it:
// loaded whole from /readings/history once, then only the steps after the
// newest one held (?since=next). Pure: the page does the fetching.
//
// Columns are plain arrays (an hour at a 2 s step is 1,800 rows); a device
// that comes or goes has null where it was absent.

export const KEEP_SECONDS = 3600;

export function createRings() {
  return {
    next: null,          // the step number to ask for next; null: load everything
    stepSeconds: 2,
    time: [],
    cpu: [],             // one column per logical processor
    network: new Map(),  // name -> { receive: [], transmit: [] }
    disks: new Map(),    // name -> { read: [], write: [] }
    version: 0,          // moves whenever the rows change
  };
}

export function ringsPath(rings) {
  return rings.next === null ? "/readings/history" : `/readings/history?since=${rings.next}`;
}

// Forgets everything held, so the next request loads the rings whole.
export function resetRings(rings) {
  rings.next = null;
  rings.time = [];
  rings.cpu = [];
  rings.network = new Map();
  rings.disks = new Map();
  rings.version++;
}

const isCount = (v) => Number.isSafeInteger(v) && v >= 0;
const num = (v) => (typeof v === "number" && Number.isFinite(v) ? v : null);

function readable(doc) {
  if (doc === null || typeof doc !== "object") return false;
  if (!isCount(doc.next) || !Array.isArray(doc.time)) return false;
  const n = doc.time.length;
  const columns = (list, keys) => list === undefined || (Array.isArray(list) && list.every((d) =>
    d && typeof d === "object" && typeof d.name === "string" && keys.every((k) => Array.isArray(d[k]) && d[k].length === n)));
  return (doc.cpu === undefined || (Array.isArray(doc.cpu) && doc.cpu.every((c) => Array.isArray(c) && c.length === n))) &&
    columns(doc.network, ["receive", "transmit"]) && columns(doc.disks, ["read", "write"]);
}

// Appends `count` rows from `from` of an answer's device list to the held map;
// devices held but not in the answer get nulls, new ones nulls before.
function appendDevices(map, list, keys, held, from, count) {
  const seen = new Set();
  for (const d of list ?? []) {
    if (seen.has(d.name)) continue;
    seen.add(d.name);
    let mine = map.get(d.name);
    if (!mine) {
      mine = Object.fromEntries(keys.map((k) => [k, new Array(held).fill(null)]));
      map.set(d.name, mine);
    }
    for (const k of keys) for (let i = from; i < from + count; i++) mine[k].push(num(d[k][i]));
  }
  for (const [name, mine] of map) {
    if (seen.has(name)) continue;
    for (const k of keys) for (let i = 0; i < count; i++) mine[k].push(null);
  }
}

// Drops the rows older than KEEP_SECONDS before the newest, and devices with
// nothing left but nulls.
function trim(rings) {
  const n = rings.time.length;
  if (n === 0) return;
  const oldest = rings.time[n - 1] - KEEP_SECONDS;
  let cut = 0;
  while (cut < n && rings.time[cut] < oldest) cut++;
  if (cut === 0) return;
  rings.time.splice(0, cut);
  for (const c of rings.cpu) c.splice(0, cut);
  for (const map of [rings.network, rings.disks]) {
    for (const [name, d] of map) {
      const cols = Object.values(d);
      for (const c of cols) c.splice(0, cut);
      if (cols.every((c) => c.every((v) => v === null))) map.delete(name);
    }
  }
}

// Reads the answer to a request made with since = `sent` (null: everything).
// Returns whether the rows changed; throws on an answer it cannot read (the
// next request then loads everything again).
export function readRings(rings, sent, doc) {
  if (!readable(doc)) {
    resetRings(rings);
    throw new Error("an unreadable /readings/history answer");
  }
  if (num(doc.step_seconds) > 0) rings.stepSeconds = doc.step_seconds;
  // A `next` below what was asked for: the service started over.
  const restart = sent === null || doc.next < sent;
  if (restart) resetRings(rings);
  const n = doc.time.length;
  // Steps before `sent` are held already.
  const first = isCount(doc.first) ? doc.first : doc.next - n;
  const skip = restart ? 0 : Math.min(n, Math.max(0, sent - first));
  let from = skip;
  // Rows keep ascending times; a row not after the newest held is dropped.
  const last = rings.time.length > 0 ? rings.time[rings.time.length - 1] : -Infinity;
  while (from < n && !(num(doc.time[from]) > last)) from++;
  const count = n - from;
  const held = rings.time.length;
  const cores = Array.isArray(doc.cpu) ? doc.cpu : [];
  while (rings.cpu.length < cores.length) rings.cpu.push(new Array(held).fill(null));
  for (let c = 0; c < rings.cpu.length; c++) {
    for (let i = from; i < n; i++) rings.cpu[c].push(c < cores.length ? num(cores[c][i]) : null);
  }
  appendDevices(rings.network, doc.network, ["receive", "transmit"], held, from, count);
  appendDevices(rings.disks, doc.disks, ["read", "write"], held, from, count);
  for (let i = from; i < n; i++) rings.time.push(doc.time[i]);
  rings.next = doc.next;
  trim(rings);
  const changed = restart || count > 0;
  if (changed) rings.version++;
  return changed;
}

// The sum of one column over all devices at each row (null where every
// device was absent).
export function totalOf(map, key, length) {
  const out = new Array(length).fill(null);
  for (const d of map.values()) {
    const col = d[key];
    for (let i = 0; i < length; i++) if (col[i] !== null) out[i] = (out[i] ?? 0) + col[i];
  }
  return out;
}
