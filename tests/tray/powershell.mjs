// PowerShell source read through a real PowerShell grammar (tree-sitter's,
// compiled to WebAssembly), for checks of the tray script on machines without
// PowerShell.
import path from "node:path";
import { createRequire } from "node:module";
import v8 from "node:v8";
import { Parser, Language } from "web-tree-sitter";

const require = createRequire(import.meta.url);
// Node 20's optimising WebAssembly tier spins for minutes on this grammar (the
// parse itself is done in milliseconds, then the process cannot end); the
// baseline compiler alone reads it at once. Set before the grammar is compiled.
v8.setFlagsFromString("--liftoff-only");
let parser = null;

export async function powershellParser() {
  if (parser) return parser;
  await Parser.init();
  const grammar = path.join(path.dirname(require.resolve("tree-sitter-powershell/package.json")), "tree-sitter-powershell.wasm");
  const language = await Language.load(grammar);
  parser = new Parser();
  parser.setLanguage(language);
  return parser;
}

function* walk(node) {
  yield node;
  for (const child of node.children) yield* walk(child);
}

// Every place the grammar could not read: ERROR nodes (text it had to skip)
// and MISSING nodes (a token it had to invent, such as a closing brace).
// Lines and columns count from 1.
export async function syntaxProblems(source) {
  const tree = (await powershellParser()).parse(source);
  try {
    const problems = [];
    for (const node of walk(tree.rootNode)) {
      if (!node.isError && !node.isMissing) continue;
      const { row, column } = node.startPosition;
      const what = node.isMissing ? `missing ${node.type}` : `cannot read ${JSON.stringify(node.text.split("\n")[0].slice(0, 40))}`;
      problems.push({ line: row + 1, column: column + 1, what });
      if (problems.length >= 20) break;
    }
    // A tree that is not whole but holds neither (should not happen) still fails.
    if (problems.length === 0 && tree.rootNode.hasError) problems.push({ line: 1, column: 1, what: "the parse tree has errors" });
    return problems;
  } finally {
    tree.delete();
  }
}

// Where the script takes the service's port from: follows the assignments
//   $configPath = Join-Path $PSScriptRoot '<relative path>'
//   $config = Get-Content ... $configPath ... | ConvertFrom-Json
//   $port = ...$config.<key>...
//   "http://<host>:$port/..."
// and answers { configFile, key, url } as the script has them (configFile
// resolved against the script's own folder, scriptDir, with "/" separators),
// or { problem } naming the first link it could not find.
export async function portSource(source, scriptDir) {
  const tree = (await powershellParser()).parse(source);
  try {
    const nodes = [...walk(tree.rootNode)];
    const lower = (s) => s.toLowerCase();
    const assignments = nodes
      .filter((n) => n.type === "assignment_expression")
      .map((n) => {
        const left = nodes.find((m) => m.type === "variable" && m.startIndex >= n.startIndex && m.endIndex <= n.child(0).endIndex);
        const value = n.childForFieldName("value");
        return left && value ? { name: lower(left.text), value } : null;
      })
      .filter(Boolean);
    const inside = (outer, type) => [...walk(outer)].filter((n) => n.type === type);
    const commandNamed = (outer, name) => inside(outer, "command").filter((c) => lower(c.childForFieldName("command_name")?.text ?? "") === lower(name));
    const literalText = (n) => (n.type === "string_literal" ? n.text.replace(/^['"]|['"]$/g, "") : null);

    // 1. The configuration file's path, relative to the script's folder.
    let configPathVar = null, configFile = null;
    for (const a of assignments) {
      for (const c of commandNamed(a.value, "Join-Path")) {
        const vars = inside(c, "variable").map((v) => lower(v.text));
        const literal = inside(c, "string_literal").map(literalText)[0];
        if (vars.includes("$psscriptroot") && literal) {
          configPathVar = a.name;
          configFile = path.posix.normalize(path.posix.join(scriptDir, literal.replaceAll("\\", "/")));
        }
      }
    }
    if (!configPathVar) return { problem: "no `Join-Path $PSScriptRoot '<file>'` assignment" };

    // 2. That file read and decoded as JSON.
    const configVar = assignments.find((a) =>
      commandNamed(a.value, "Get-Content").some((c) => inside(c, "variable").some((v) => lower(v.text) === configPathVar)) &&
      commandNamed(a.value, "ConvertFrom-Json").length > 0)?.name;
    if (!configVar) return { configFile, problem: `no \`Get-Content ${configPathVar} | ConvertFrom-Json\` assignment` };

    // 3. The service's address, with the port from a variable...
    const url = nodes.find((n) => n.type === "expandable_string_literal" && /^"https?:\/\/[^/:$"]+:\$\w+/.test(n.text));
    if (!url) return { configFile, problem: 'no "http://<host>:$<variable>/" address' };
    const portVar = lower(url.text.match(/:(\$\w+)/)[1]);

    // 4. ...that holds one member of the decoded configuration.
    let key = null;
    for (const a of assignments.filter((x) => x.name === portVar)) {
      for (const m of inside(a.value, "member_access")) {
        if (lower(m.child(0)?.text ?? "") === configVar) key = m.descendantsOfType("member_name")[0]?.text ?? null;
      }
    }
    if (!key) return { configFile, problem: `${portVar} is never set from a member of ${configVar}` };
    return { configFile, key, url: url.text.slice(1, -1) };
  } finally {
    tree.delete();
  }
}

// What the script takes from the service's alerts, as written: { requests:
// [{ base, path }] (each `$client.GetStringAsync($<base> + '<path>')`),
// fields: the members it reads (lower-case names: the answer's JSON, not
// .NET's members) inside the functions named in `readers`, and hashKeys(name):
// the keys of the hash table assigned to $<name> (null when there is none).
export async function alertsUse(source, readers) {
  const tree = (await powershellParser()).parse(source);
  try {
    const nodes = [...walk(tree.rootNode)];
    const lower = (s) => s.toLowerCase();
    const requests = nodes
      .filter((n) => n.type === "invokation_expression" && lower(n.descendantsOfType("member_name").at(-1)?.text ?? "") === "getstringasync")
      .map((n) => /^\(\s*\$(\w+)\s*\+\s*'([^']*)'\s*\)$/.exec(n.children.find((c) => c.type === "argument_list")?.text ?? ""))
      .filter(Boolean)
      .map((m) => ({ base: lower(m[1]), path: m[2] }));
    const wanted = new Set(readers.map(lower));
    const fields = new Set();
    for (const f of nodes.filter((n) => n.type === "function_statement")) {
      const name = f.children.find((c) => c.type === "function_name")?.text ?? "";
      if (!wanted.has(lower(name))) continue;
      for (const m of walk(f)) {
        if (m.type !== "member_access") continue;
        const member = m.children.find((c) => c.type === "member_name")?.text ?? "";
        if (/^[a-z]/.test(member)) fields.add(member);
      }
    }
    const tables = new Map();
    for (const n of nodes.filter((x) => x.type === "assignment_expression")) {
      const left = lower(n.child(0).text.trim());
      const table = [...walk(n)].find((x) => x.type === "hash_literal_expression");
      if (!table || !/^\$\w+$/.test(left)) continue;
      const keys = [...walk(table)].filter((x) => x.type === "key_expression").map((k) => k.text.replace(/^'|'$/g, ""));
      tables.set(left.slice(1), keys);
    }
    return { requests, fields: [...fields].sort(), hashKeys: (name) => tables.get(lower(name)) ?? null };
  } finally {
    tree.delete();
  }
}
