// The tray script, checked without PowerShell: its syntax through the
// PowerShell grammar, and that it finds the service where the service's own
// configuration puts it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { portSource, syntaxProblems } from "./powershell.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const scriptPath = path.join(root, "Trayicon/trayicon.ps1");
const script = fs.readFileSync(scriptPath, "utf8");
const checker = path.join(root, "tests/tray/check-syntax.mjs");

// The key and the path the service itself reads its port from.
const configHeader = fs.readFileSync(path.join(root, "src/app/config.hpp"), "utf8");
const portKey = configHeader.match(/json::field\("([^"]+)",\s*&Config::ServerPort\)/)?.[1];
const configFile = configHeader.match(/kConfigPath\s*=\s*"([^"]+)"/)?.[1];

// Replaces one piece of the script, which must be there exactly once.
function edited(from, to) {
  assert.equal(script.split(from).length, 2, `the script holds ${JSON.stringify(from)} once`);
  return script.replace(from, to);
}

function runChecker(files) {
  return spawnSync(process.execPath, [checker, ...files], { encoding: "utf8", timeout: 60000 });
}

test("the tray script reads cleanly through the PowerShell grammar", async () => {
  assert.deepEqual(await syntaxProblems(script), []);
  const run = runChecker([scriptPath]);
  assert.equal(run.status, 0, run.stderr);
});

const broken = [
  ["a parameter list left open", "function f( {\n}\n"],
  ["a script block left open", "$timer.add_Tick({\n    Set-Tooltip 'x'\n"],
  ["a hash table left open", "$h = @{ a = 1\n"],
  ["a string left open", "$s = 'abc\n"],
  ["an if without its block", "if ($x)\n"],
  ["a pipe to nothing", "Get-Process |\n"],
  ["an operator without its operand", "$a = (1 + )\n"],
  ["a param block left open", "function g { param([int]$p }\n"],
  ["the tray script less one closing brace", edited("    Set-Tooltip 'hostpulse: service unreachable'\n        $script:request = $null\n    }\n})",
                                                   "    Set-Tooltip 'hostpulse: service unreachable'\n        $script:request = $null\n})")],
  ["the tray script with a stray parenthesis", edited("$timer.Interval = 1000", "$timer.Interval = (1000")],
];

test("broken PowerShell fails the check, with a line number", async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "hostpulse-tray-"));
  try {
    for (const [what, source] of broken) {
      await t.test(what, async () => {
        const problems = await syntaxProblems(source);
        assert.ok(problems.length > 0, "no problem found");
        const file = path.join(dir, "broken.ps1");
        fs.writeFileSync(file, source);
        const run = runChecker([file]);
        assert.equal(run.status, 1, `checker status ${run.status}: ${run.stdout}${run.stderr}`);
        assert.match(run.stderr, /broken\.ps1:\d+:\d+: /);
      });
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test("a missing file fails the check", () => {
  const run = runChecker([path.join(os.tmpdir(), "hostpulse-no-such-script.ps1")]);
  assert.equal(run.status, 1);
});

test("the tray script takes its port from the service's configuration file and key", async () => {
  assert.ok(portKey && configFile, "src/app/config.hpp names the port's key and the configuration file");
  const shipped = JSON.parse(fs.readFileSync(path.join(root, configFile), "utf8"));
  assert.ok(Number.isInteger(shipped[portKey]), `${configFile} sets "${portKey}"`);

  const found = await portSource(script, "Trayicon");
  assert.equal(found.problem, undefined, found.problem);
  assert.equal(found.configFile, configFile);
  // PowerShell's member names ignore letter case; the service matches the exact key first.
  assert.equal(found.key, portKey);
  assert.match(found.url, /^http:\/\/localhost:\$\w+\/$/);
});

const misread = [
  ["another file", edited("'..\\json\\config.json'", "'..\\config.json'"), { configFile: "config.json" }],
  ["the file beside the script", edited("'..\\json\\config.json'", "'config.json'"), { configFile: "Trayicon/config.json" }],
  ["another key", edited("$port = [int]$config.port", "$port = [int]$config.server_port"), { key: "server_port" }],
  ["no configuration at all", edited("    if ($config.port) { $port = [int]$config.port }\n", ""), { problem: /never set/ }],
  ["a fixed address", edited('"http://localhost:$port/"', '"http://localhost:8080/"'), { problem: /address/ }],
  ["the path not read", edited("Get-Content -Raw -Path $configPath", "Get-Content -Raw -Path $otherPath"), { problem: /ConvertFrom-Json/ }],
];

test("a script that finds the port elsewhere fails the port check", async (t) => {
  for (const [what, source, expected] of misread) {
    await t.test(what, async () => {
      const found = await portSource(source, "Trayicon");
      const fine = found.problem === undefined && found.configFile === configFile && found.key === portKey;
      assert.ok(!fine, `accepted: ${JSON.stringify(found)}`);
      for (const [k, v] of Object.entries(expected)) {
        if (v instanceof RegExp) assert.match(found[k] ?? "", v);
        else assert.equal(found[k], v);
      }
    });
  }
});
