// The alerts on the page: a banner listing the active ones, a mark on the
// card that shows each one's series, and the events handed to the charts
// over time as marks. /alerts is asked every ALERTS_REFRESH_MS while the tab
// is shown (at once when it is shown again): an alert waits minutes before
// it is raised, so a few seconds more cost nothing, and an answer holds up
// to 100 events (some 20 KB), which asked once a step would be most of what
// the page fetches. A service with alerts off (or an older one) answers 404:
// the page asks once and shows nothing.
import { readAlerts, cardMarks, alertLabel, alertText, alertsSignature, worstLevel } from "./alerts.js";
import { formatMoment } from "./timeaxis.js";

const $ = (id) => document.getElementById(id);
const ALERTS_REFRESH_MS = 10000;
const REQUEST_TIMEOUT_MS = 30000;

// onEvents(events): the events, oldest first, each time they change.
export function startAlerts({ visible, sleep, showSoon, onEvents }) {
  const banner = $("alerts");
  const list = $("alerts-list");
  const said = $("alerts-said");
  let shown = "[]";
  let eventsShown = "";
  let levelsSaid = "";
  const marked = new Map(); // card id -> its mark element

  // Only what changed is written, into the elements already there, as the
  // other cards do: a new value every round relays out no more than its text.
  function setText(el, text) {
    if (el.textContent !== text) el.textContent = text;
  }

  function setData(el, key, value) {
    if (el.dataset[key] !== value) el.dataset[key] = value;
  }

  function showBanner(active) {
    if (banner.hidden !== (active.length === 0)) banner.hidden = active.length === 0;
    setData(banner, "level", worstLevel(active));
    while (list.children.length > active.length) list.lastElementChild.remove();
    while (list.children.length < active.length) {
      const li = document.createElement("li");
      const what = document.createElement("span");
      what.className = "what";
      const since = document.createElement("span");
      since.className = "since muted";
      li.append(what, " ", since);
      list.append(li);
    }
    active.forEach((a, i) => {
      const li = list.children[i];
      setData(li, "level", a.level);
      setData(li, "rule", a.rule);
      setData(li, "device", a.device);
      setText(li.querySelector(".what"), alertText(a));
      setText(li.querySelector(".since"), a.since === null ? "" : `since ${formatMoment(a.since)}`);
    });
    // Read out when an alert comes, goes or changes level; not at each new value.
    const levels = active.map(alertLabel).join("; ");
    if (levels !== levelsSaid) {
      levelsSaid = levels;
      said.textContent = active.length === 0 ? "No active alerts." : `Active alerts: ${levels}.`;
    }
  }

  function showCards(active) {
    const marks = cardMarks(active);
    for (const [id, el] of marked) {
      if (marks.has(id)) continue;
      el.remove();
      $(id)?.classList.remove("alerting", "warning", "critical");
      marked.delete(id);
    }
    for (const [id, mark] of marks) {
      const card = $(id);
      const heading = card?.querySelector("h2");
      if (!heading) continue;
      let el = marked.get(id);
      if (!el) {
        // Seen: the level; heard: every alert of the card.
        el = document.createElement("span");
        el.className = "alert-mark";
        const seen = document.createElement("span");
        seen.setAttribute("aria-hidden", "true");
        const heard = document.createElement("span");
        heard.className = "sr-only";
        el.append(seen, heard);
        heading.append(" ", el);
        marked.set(id, el);
        card.classList.add("alerting");
      }
      if (card.classList.contains("critical") !== (mark.level === "critical")) card.classList.toggle("critical");
      if (card.classList.contains("warning") !== (mark.level === "warning")) card.classList.toggle("warning");
      setData(el, "level", mark.level);
      const texts = mark.alerts.map(alertText);
      if (el.title !== texts.join("\n")) el.title = texts.join("\n");
      setText(el.firstChild, mark.level === "critical" ? "Critical" : "Warning");
      setText(el.lastChild, `Alert: ${texts.join("; ")}`);
    }
  }

  function show(answer) {
    const signature = alertsSignature(answer.active);
    if (signature !== shown) {
      shown = signature;
      showBanner(answer.active);
      showCards(answer.active);
    }
    const last = answer.events.at(-1);
    const eventsKey = `${answer.events.length}|${last?.time}|${last?.rule}|${last?.device}`;
    if (eventsKey !== eventsShown) {
      eventsShown = eventsKey;
      onEvents(answer.events);
    }
  }

  async function ask() {
    const res = await fetch("/alerts", { cache: "no-store", signal: AbortSignal.timeout(REQUEST_TIMEOUT_MS) });
    const body = await res.text();
    if (res.status === 404) return false;
    if (!res.ok) throw new Error(`HTTP ${res.status}`);
    const answer = readAlerts(JSON.parse(body));
    showSoon("alerts", () => show(answer));
    return true;
  }

  let wake = null;
  document.addEventListener("visibilitychange", () => { if (!document.hidden) wake?.(); });

  (async () => {
    for (;;) {
      await visible();
      try {
        if (!(await ask())) return;
      } catch {
        // The service unreachable or a bad answer: the other banner says so;
        // the last alerts shown stay until the next answer.
      }
      // The next round after the refresh, or at once when shown again.
      await Promise.race([sleep(ALERTS_REFRESH_MS), new Promise((resolve) => { wake = resolve; })]);
      wake = null;
    }
  })();
}
