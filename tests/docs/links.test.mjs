// Every relative link in README.md and docs/*.md leads somewhere: the file
// exists, and a "#fragment" names a heading of the file it points into.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");

function pages() {
  const docs = fs.readdirSync(path.join(root, "docs")).filter((f) => f.endsWith(".md")).map((f) => `docs/${f}`);
  return ["README.md", ...docs.sort()];
}

function withoutFences(text) {
  return text.replace(/^(```|~~~)[^\n]*\n[\s\S]*?^\1[^\n]*$/gm, "");
}

// The text outside fenced code blocks and inline code, where links live.
function prose(text) {
  return withoutFences(text).replace(/`[^`\n]*`/g, "");
}

// [text](target) and ![alt](target), and reference definitions "[x]: target".
export function linksOf(text) {
  const links = [];
  const body = prose(text);
  for (const m of body.matchAll(/!?\[(?:[^\][]|\[[^\]]*\])*\]\(\s*<?([^)\s>]+)>?(?:\s+"[^"]*")?\s*\)/g)) links.push(m[1]);
  for (const m of body.matchAll(/^\s{0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+"[^"]*")?\s*$/gm)) links.push(m[1]);
  return links;
}

// The anchors GitHub gives a file's headings: lower case, punctuation
// dropped, blanks as "-", repeats numbered.
export function anchorsOf(text) {
  const seen = new Map();
  const anchors = new Set();
  for (const m of withoutFences(text).matchAll(/^#{1,6}\s+(.+?)\s*#*\s*$/gm)) {
    const base = m[1].toLowerCase().replace(/[^\p{L}\p{N}\s_-]/gu, "").trim().replace(/\s/g, "-");
    const n = seen.get(base) ?? 0;
    seen.set(base, n + 1);
    anchors.add(n === 0 ? base : `${base}-${n}`);
  }
  return anchors;
}

test("the link reader finds links and anchors as GitHub does", () => {
  const sample = [
    "See [the API](docs/api.md#the-history-routes) and ![shot](docs/dashboard.png \"title\").",
    "`[not](a-link.md)` and [web](https://example.com) and [mail](mailto:a@b.c)",
    "```", "[in code](nowhere.md)", "```",
    "[ref]: docs/x.md",
    "## Run at boot", "## Run at boot", "### `/readings`: the wider view",
  ].join("\n");
  assert.deepEqual(linksOf(sample), ["docs/api.md#the-history-routes", "docs/dashboard.png", "https://example.com", "mailto:a@b.c", "docs/x.md"]);
  assert.deepEqual([...anchorsOf(sample)], ["run-at-boot", "run-at-boot-1", "readings-the-wider-view"]);
});

test("every relative link in README.md and docs/ resolves", () => {
  const broken = [];
  let checked = 0;
  for (const page of pages()) {
    const text = fs.readFileSync(path.join(root, page), "utf8");
    for (const link of linksOf(text)) {
      if (/^[a-z][a-z0-9+.-]*:/i.test(link)) continue;   // http:, https:, mailto:
      checked++;
      const [target, fragment] = link.split("#");
      const file = target === "" ? path.join(root, page) : path.resolve(path.dirname(path.join(root, page)), decodeURIComponent(target));
      if (!file.startsWith(root + path.sep) || !fs.existsSync(file)) { broken.push(`${page}: ${link} (no such file)`); continue; }
      if (fragment !== undefined && file.endsWith(".md") && !anchorsOf(fs.readFileSync(file, "utf8")).has(fragment)) {
        broken.push(`${page}: ${link} (no such heading)`);
      }
    }
  }
  assert.deepEqual(broken, []);
  assert.ok(checked > 0, "no relative link found at all");
});
