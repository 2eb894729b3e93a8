// The alerts' events on a time chart: a thin line across the plot at each
// event's time with a small flag at the top, in the level's colour (dashed
// and muted where an alert cleared), and the same events as a list of text
// under the chart, for people who do not see the lines.
import { formatMoment } from "./timeaxis.js";

function cssVar(name) {
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
}

// A uPlot draw hook's work: marks [{ time, level }], outside the plot's
// span left out.
export function drawMarks(u, marks) {
  if (marks.length === 0) return;
  const { ctx } = u;
  const { left, top, width, height } = u.bbox;
  const px = devicePixelRatio || 1;
  ctx.save();
  ctx.lineWidth = Math.max(1, Math.round(px));
  for (const m of marks) {
    const x = Math.round(u.valToPos(m.time, "x", true));
    if (x < left || x > left + width) continue;
    const colour = cssVar(m.level === "critical" ? "--danger" : m.level === "warning" ? "--warn" : "--muted");
    ctx.strokeStyle = colour;
    ctx.fillStyle = colour;
    ctx.setLineDash(m.level === "ok" ? [3 * px, 3 * px] : []);
    ctx.beginPath();
    ctx.moveTo(x + 0.5, top);
    ctx.lineTo(x + 0.5, top + height);
    ctx.stroke();
    ctx.beginPath();
    ctx.moveTo(x - 4 * px, top);
    ctx.lineTo(x + 4 * px, top);
    ctx.lineTo(x, top + 6 * px);
    ctx.closePath();
    ctx.fill();
  }
  ctx.restore();
}

// A closed <details> with a summary and a list, for a chart's marks.
export function createMarkList() {
  const details = document.createElement("details");
  details.className = "marks";
  details.hidden = true;
  details.append(document.createElement("summary"), document.createElement("ul"));
  return details;
}

// Writes marks [{ time, level, text }] into a list of createMarkList.
export function fillMarkList(details, marks) {
  details.hidden = marks.length === 0;
  details.querySelector("summary").textContent = `${marks.length} alert event${marks.length === 1 ? "" : "s"} in this span`;
  details.querySelector("ul").replaceChildren(...marks.map((m) => {
    const li = document.createElement("li");
    li.dataset.level = m.level;
    li.textContent = `${formatMoment(m.time)}: ${m.text}`;
    return li;
  }));
}
