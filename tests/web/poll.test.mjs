import { test } from "node:test";
import assert from "node:assert/strict";
import { pollLoop, backoffSeconds, MIN_ROUND_MS } from "../../Website/js/poll.js";

test("backoff doubles up to half a minute", () => {
  assert.deepEqual([1, 2, 3, 4, 5, 6, 7, 50].map(backoffSeconds), [1, 2, 4, 8, 16, 30, 30, 30]);
});

// Drives the loop with a script of answers: each is either an object (a
// successful answer arriving after `ms`) or an Error.
async function run(script, minRoundMs) {
  let clock = 0;
  const events = [];
  let i = 0;
  await pollLoop({
    fetchInfo: async () => {
      const step = script[i++];
      clock += step.ms ?? 0;
      if (step instanceof Error) throw step;
      return step;
    },
    onData: (info) => events.push(["data", info.n]),
    onError: (e, failures, wait) => events.push(["error", failures, wait]),
    sleep: async (ms) => { events.push(["sleep", ms]); clock += ms; },
    now: () => clock,
    stop: () => i >= script.length,
    minRoundMs,
  });
  return events;
}

test("a slow answer is asked again at once; failures back off and a success resets them", async () => {
  const events = await run([
    { n: 1, ms: 1000 },
    new Error("down"),
    new Error("down"),
    new Error("down"),
    { n: 2, ms: 1000 },
    new Error("down"),
  ]);
  assert.deepEqual(events, [
    ["data", 1],
    ["error", 1, 1], ["sleep", 1000],
    ["error", 2, 2], ["sleep", 2000],
    ["error", 3, 4], ["sleep", 4000],
    ["data", 2],
    ["error", 1, 1], ["sleep", 1000],
  ]);
});

test("an answer that comes at once is not asked again at once", async () => {
  const events = await run([{ n: 1, ms: 0 }, { n: 2, ms: 300 }]);
  assert.deepEqual(events, [["data", 1], ["sleep", MIN_ROUND_MS], ["data", 2], ["sleep", MIN_ROUND_MS - 300]]);
});

test("a longer round when asked for (never shorter than the least)", async () => {
  assert.deepEqual(await run([{ n: 1, ms: 1200 }, { n: 2, ms: 2500 }], () => 2000),
    [["data", 1], ["sleep", 800], ["data", 2]]);
  assert.deepEqual(await run([{ n: 1, ms: 0 }], () => 10), [["data", 1], ["sleep", MIN_ROUND_MS]]);
});
