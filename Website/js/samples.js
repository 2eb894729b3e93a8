// The history on the page, kept as columns of typed arrays that grow by
// doubling: a month of samples costs a few megabytes and no object per sample.
// Rows are kept in time order (the chart needs ascending times); each row also
// keeps its sequence number on the service, so rows the service no longer
// holds can be dropped.
import { timestampReader } from "./timestamps.js";

function grow(array, capacity) {
  const bigger = new array.constructor(capacity);
  bigger.set(array.subarray(0, Math.min(array.length, capacity)));
  return bigger;
}

function percent(v) {
  return typeof v === "number" && Number.isFinite(v) ? v : NaN;
}

export class Samples {
  constructor() {
    this.length = 0;
    // Moves whenever rows change other than by new ones at the end.
    this.version = 0;
    this.times = new Float64Array(0);   // seconds since the epoch, ascending
    this.cpu = new Float32Array(0);     // percent; NaN where the entry had no number
    this.memory = new Float32Array(0);
    this.seqs = new Float64Array(0);    // the service's sequence number of each row
    this.skipped = [];                  // sequence numbers of entries whose time could not be read
    this.lowestSeq = Infinity;          // the lowest of seqs, so dropBefore can tell at once that nothing goes
  }

  clear() {
    this.version++;
    this.length = 0;
    this.lowestSeq = Infinity;
    this.skipped = [];
  }

  reserve(n) {
    if (n <= this.times.length) return;
    let capacity = Math.max(16, this.times.length);
    while (capacity < n) capacity *= 2;
    this.times = grow(this.times, capacity);
    this.cpu = grow(this.cpu, capacity);
    this.memory = grow(this.memory, capacity);
    this.seqs = grow(this.seqs, capacity);
  }

  // Adds the entries of an answer, the first of them with sequence number
  // firstSeq, the others following. An entry whose timestamp cannot be read is
  // left out and counted; a value that is not a finite number becomes a gap.
  add(entries, firstSeq) {
    this.reserve(this.length + entries.length);
    let ordered = true;
    const read = timestampReader();
    for (let k = 0; k < entries.length; k++) {
      const entry = entries[k];
      const seq = firstSeq + k;
      const t = entry ? read(entry.timestamp) : null;
      if (t === null) { this.skipped.push(seq); continue; }
      const i = this.length++;
      if (i > 0 && t < this.times[i - 1]) ordered = false;
      this.times[i] = t;
      this.cpu[i] = percent(entry.cpu_history);
      this.memory[i] = percent(entry.memory_history);
      this.seqs[i] = seq;
      if (seq < this.lowestSeq) this.lowestSeq = seq;
    }
    if (!ordered) this.sortByTime();
  }

  // A sent history may be in any order. Equal stamps keep the order in which
  // they arrived.
  sortByTime() {
    this.version++;
    const n = this.length;
    const order = new Uint32Array(n).map((_, i) => i);
    const times = this.times;
    order.sort((a, b) => times[a] - times[b] || a - b);
    for (const key of ["times", "cpu", "memory", "seqs"]) {
      const from = this[key];
      const to = new from.constructor(from.length);
      for (let i = 0; i < n; i++) to[i] = from[order[i]];
      this[key] = to;
    }
  }

  // Drops the rows whose sequence number is below seq; true if any went.
  dropBefore(seq) {
    // The usual case, nothing to drop, without a pass over every row.
    if (this.lowestSeq >= seq && this.skipped.every((s) => s >= seq)) return false;
    const before = this.length + this.skipped.length;
    let kept = 0;
    this.lowestSeq = Infinity;
    for (let i = 0; i < this.length; i++) {
      if (this.seqs[i] < seq) continue;
      if (this.seqs[i] < this.lowestSeq) this.lowestSeq = this.seqs[i];
      if (kept !== i) {
        this.times[kept] = this.times[i];
        this.cpu[kept] = this.cpu[i];
        this.memory[kept] = this.memory[i];
        this.seqs[kept] = this.seqs[i];
      }
      kept++;
    }
    if (kept < this.length) this.version++;
    this.length = kept;
    this.skipped = this.skipped.filter((s) => s >= seq);
    return this.length + this.skipped.length < before;
  }
}
