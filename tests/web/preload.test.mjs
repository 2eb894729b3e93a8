// The page asks for its whole module graph at once: index.html preloads
// every module main.js imports, directly or not (a module left out still
// works, only later, a round trip per level of imports).
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const site = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../Website");

function importsOf(file) {
  const text = fs.readFileSync(path.join(site, file), "utf8");
  return [...text.matchAll(/^import\b[^;]*?\bfrom\s+"([^"]+)"/gms)].map((m) => path.posix.normalize(path.posix.join(path.posix.dirname(file), m[1])));
}

test("index.html preloads every module of main.js's graph, and nothing else", () => {
  const graph = new Set();
  const todo = ["js/main.js"];
  while (todo.length > 0) {
    const file = todo.pop();
    if (graph.has(file)) continue;
    graph.add(file);
    todo.push(...importsOf(file));
  }
  graph.delete("js/main.js");
  const html = fs.readFileSync(path.join(site, "index.html"), "utf8");
  const preloaded = [...html.matchAll(/<link rel="modulepreload" href="([^"]+)">/g)].map((m) => m[1]);
  assert.deepEqual([...preloaded].sort(), [...graph].sort());
  assert.equal(new Set(preloaded).size, preloaded.length, "a module preloaded twice");
});
