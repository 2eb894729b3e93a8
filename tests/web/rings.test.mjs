import { test } from "node:test";
import assert from "node:assert/strict";
import { createRings, ringsPath, readRings, totalOf, KEEP_SECONDS } from "../../Website/js/rings.js";

// An answer holding steps [first, next) at `step` seconds from t0.
function answer(first, next, { step = 2, t0 = 1000, cores = 2, network = ["eth0"], disks = ["sda"] } = {}) {
  const steps = [];
  for (let n = first; n < next; n++) steps.push(n);
  return {
    step_seconds: step, first, next,
    time: steps.map((n) => t0 + n * step),
    cpu: Array.from({ length: cores }, (_, c) => steps.map((n) => n + c / 10)),
    network: network.map((name) => ({ name, receive: steps.map((n) => n * 10), transmit: steps.map((n) => n) })),
    disks: disks.map((name) => ({ name, read: steps.map(() => 0), write: steps.map((n) => n * 100) })),
  };
}

test("loads whole, then appends only the steps after those held", () => {
  const r = createRings();
  assert.equal(ringsPath(r), "/readings/history");
  assert.equal(readRings(r, null, answer(10, 13)), true);
  assert.equal(ringsPath(r), "/readings/history?since=13");
  // An answer that repeats a step already held (since=12 sent late) adds it once.
  assert.equal(readRings(r, 13, answer(12, 15)), true);
  assert.deepEqual(r.time, [1020, 1022, 1024, 1026, 1028]);
  assert.deepEqual(r.cpu[1], [10.1, 11.1, 12.1, 13.1, 14.1]);
  assert.deepEqual(r.network.get("eth0").receive, [100, 110, 120, 130, 140]);
  assert.equal(r.next, 15);
  // Nothing new: nothing changed, nothing redrawn.
  const version = r.version;
  assert.equal(readRings(r, 15, answer(15, 15)), false);
  assert.equal(r.version, version);
});

test("a next below the since sent means the service restarted: start over", () => {
  const r = createRings();
  readRings(r, null, answer(100, 105));
  assert.equal(readRings(r, 105, answer(0, 3, { t0: 5000 })), true);
  assert.deepEqual(r.time, [5000, 5002, 5004]);
  assert.equal(r.next, 3);
  assert.deepEqual(r.network.get("eth0").transmit, [0, 1, 2]);
});

test("devices that come and go get nulls where they were absent; totals skip them", () => {
  const r = createRings();
  readRings(r, null, answer(0, 2, { network: ["eth0"] }));
  readRings(r, 2, answer(2, 4, { network: ["eth0", "wlan0"], cores: 3 }));
  readRings(r, 4, answer(4, 5, { network: ["wlan0"], disks: [] }));
  assert.deepEqual(r.network.get("eth0").receive, [0, 10, 20, 30, null]);
  assert.deepEqual(r.network.get("wlan0").receive, [null, null, 20, 30, 40]);
  assert.deepEqual(r.disks.get("sda").write, [0, 100, 200, 300, null]);
  assert.deepEqual(r.cpu[2], [null, null, 2.2, 3.2, null]);
  assert.deepEqual(totalOf(r.network, "receive", r.time.length), [0, 10, 40, 60, 40]);
  assert.deepEqual(totalOf(r.disks, "write", r.time.length), [0, 100, 200, 300, null]);
});

test("only the last hour is kept; a device with nothing left goes", () => {
  const r = createRings();
  readRings(r, null, answer(0, 10, { step: 600, network: ["old"] }));
  readRings(r, 10, answer(10, 12, { step: 600, network: ["new"] }));
  assert.ok(r.time[r.time.length - 1] - r.time[0] <= KEEP_SECONDS);
  // Steps 5..11: the newest and the hour before it, its first step included.
  assert.deepEqual(r.time, [4000, 4600, 5200, 5800, 6400, 7000, 7600]);
  assert.ok(r.network.has("old") && r.network.has("new"));
  readRings(r, 12, answer(12, 20, { step: 600, network: ["new"] }));
  assert.ok(!r.network.has("old"), "a device absent for the whole hour is dropped");
  for (const col of [...r.cpu, r.network.get("new").receive]) assert.equal(col.length, r.time.length);
});

test("an unreadable answer is refused and the next request loads everything", () => {
  const bad = [null, {}, { next: 3, time: "x" }, { ...answer(0, 3), cpu: [[1, 2]] },
    { ...answer(0, 3), network: [{ name: "eth0", receive: [1, 2, 3] }] }, { ...answer(0, 3), next: -1 }];
  for (const doc of bad) {
    const r = createRings();
    readRings(r, null, answer(0, 3));
    assert.throws(() => readRings(r, 3, doc), /unreadable/);
    assert.equal(ringsPath(r), "/readings/history");
    assert.equal(r.time.length, 0);
  }
});
