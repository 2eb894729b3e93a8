// The /system_info loop. The service completes each answer only after its
// update interval, so the answer itself paces the loop: a new request goes out
// as soon as the previous answer is in. After a failure the loop waits, longer
// each time up to half a minute, and tries again.

export const MAX_BACKOFF_SECONDS = 30;

// Seconds to wait after the given number of failures in a row (1, 2, 4 ... 30).
export function backoffSeconds(failures) {
  return Math.min(MAX_BACKOFF_SECONDS, 2 ** Math.max(0, failures - 1));
}

// A service set to answer at once (an update interval of 0) would otherwise be
// asked again without pause; one round never takes less than this.
export const MIN_ROUND_MS = 1000;

// Runs until stop() returns true. fetchInfo() resolves to the parsed answer or
// throws; onData(info) and onError(error, failures, waitSeconds) report.
// sleep(ms) and now() are passed in so tests can drive the loop; minRoundMs()
// is the shortest round at the moment (the page keeps the live figures in
// step with the readings, which come every 2 s by default).
export async function pollLoop({ fetchInfo, onData, onError, sleep, now, stop = () => false, minRoundMs = () => MIN_ROUND_MS }) {
  let failures = 0;
  while (!stop()) {
    const started = now();
    try {
      const info = await fetchInfo();
      failures = 0;
      onData(info);
      const spent = now() - started;
      const round = Math.max(MIN_ROUND_MS, minRoundMs());
      if (spent < round) await sleep(round - spent);
    } catch (error) {
      failures++;
      const wait = backoffSeconds(failures);
      onError(error, failures, wait);
      await sleep(wait * 1000);
    }
  }
}
