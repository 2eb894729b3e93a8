// Checks PowerShell scripts for syntax errors without PowerShell: each file is
// parsed with the PowerShell grammar, and any place it cannot read fails.
//   node tests/tray/check-syntax.mjs [FILE...]   (default Trayicon/trayicon.ps1)
// Exit status 0 when every file reads cleanly, 1 otherwise.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { syntaxProblems } from "./powershell.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const files = process.argv.length > 2 ? process.argv.slice(2) : [path.join(root, "Trayicon/trayicon.ps1")];

let failed = false;
for (const file of files) {
  let source;
  try {
    source = fs.readFileSync(file, "utf8");
  } catch (e) {
    console.error(`${file}: ${e.message}`);
    failed = true;
    continue;
  }
  const problems = await syntaxProblems(source);
  for (const p of problems) console.error(`${file}:${p.line}:${p.column}: ${p.what}`);
  if (problems.length > 0) failed = true;
  else console.log(`${file}: PowerShell syntax ok`);
}
process.exit(failed ? 1 : 0);
