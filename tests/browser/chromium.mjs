// Chromium as the browser tests and the dashboard bench start it: headless,
// the system's build, and none of its own traffic (nothing to reach here).
import { chromium } from "playwright-core";

export function launchChromium() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    args: [
      "--no-sandbox", "--disable-gpu",
      "--disable-background-networking", "--disable-component-update", "--disable-default-apps",
      "--disable-sync", "--disable-domain-reliability", "--disable-client-side-phishing-detection",
      "--disable-breakpad", "--no-first-run", "--no-default-browser-check", "--metrics-recording-only",
      "--disable-features=Translate,OptimizationHints,MediaRouter,InterestFeedContentSuggestions",
    ],
  });
}

// Collects a page's console errors and page errors into `problems`, except
// the 404s of /readings/range, which a service without the store answers at
// each load (Chromium logs each): those are counted, to compare at the end.
export function watchPage(page, problems) {
  const counts = { range404s: 0, console404s: 0 };
  page.on("response", (r) => { if (new URL(r.url()).pathname === "/readings/range" && r.status() === 404) counts.range404s++; });
  page.on("console", (m) => {
    if (m.type() !== "error") return;
    if (/^Failed to load resource: the server responded with a status of 404\b/.test(m.text())) counts.console404s++;
    else problems.push(`console: ${m.text()}`);
  });
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  // Each 404 logged is one of /readings/range's.
  counts.check = () => {
    if (counts.console404s > counts.range404s) {
      problems.push(`console: ${counts.console404s - counts.range404s} more 404 error(s) than /readings/range answers`);
    }
  };
  return counts;
}
