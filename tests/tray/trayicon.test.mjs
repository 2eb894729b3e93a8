// The tray script, checked without PowerShell: its syntax through the
// PowerShell grammar, that it finds the service where the service's own
// configuration puts it, and that it reads /alerts as the service answers it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { alertsUse, portSource, syntaxProblems } from "./powershell.mjs";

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
  ["the tray script less one closing brace", edited("    Set-Tooltip 'hostpulse: service unreachable'\n        $script:request = $null\n    }\n    try {",
                                                   "    Set-Tooltip 'hostpulse: service unreachable'\n        $script:request = $null\n    try {")],
  ["the tray script with a stray parenthesis", edited("$timer.Interval = 1000", "$timer.Interval = (1000")],
  ["the alerts' balloon less its closing parenthesis", edited("$balloonIcons[[string]$top.level])", "$balloonIcons[[string]$top.level]")],
  ["the alerts' loop less one closing brace", edited("        if ($level -ne 'warning' -and $level -ne 'critical') { continue }\n",
                                                      "        if ($level -ne 'warning' -and $level -ne 'critical') { continue \n")],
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

// What the service answers at /alerts: the routes it registers, the fields
// of an active alert, and its level names.
const application = fs.readFileSync(path.join(root, "src/app/application.cpp"), "utf8");
const routes = [...application.matchAll(/mustRegister\(app\.routes,\s*"([^"]+)"/g)].map((m) => m[1]);
const monitor = fs.readFileSync(path.join(root, "src/alerts/monitor.cpp"), "utf8");
const activeFields = [...monitor.matchAll(/json::field\("([^"]+)",\s*&ActiveRecord::/g)].map((m) => m[1]);
const answerKeys = [...monitor.matchAll(/\\"(\w+)\\":/g)].map((m) => m[1]);
const rules = fs.readFileSync(path.join(root, "src/alerts/rules.cpp"), "utf8");
const levels = [...(rules.match(/levelName\(Level level\) \{[^]*?\n\}/)?.[0] ?? "").matchAll(/return "(\w+)"/g)].map((m) => m[1]).sort();
const READERS = ["Show-Alerts", "Get-AlertName"];

// Whether the script reads /alerts as the service answers it; the reasons it does not.
async function alertsProblems(source) {
  const use = await alertsUse(source, READERS);
  const problems = [];
  const info = use.requests.find((r) => r.path === "system_info");
  const asked = use.requests.filter((r) => routes.includes(`/${r.path}`)).map((r) => r.path);
  if (!use.requests.some((r) => r.path === "alerts" && r.base === info?.base)) problems.push(`asks ${JSON.stringify(use.requests)}, not /alerts beside /system_info`);
  for (const r of use.requests) if (!asked.includes(r.path)) problems.push(`asks /${r.path}, which the service does not answer`);
  const known = new Set([...answerKeys, ...activeFields]);
  for (const f of use.fields) if (!known.has(f)) problems.push(`reads .${f}, which /alerts does not have`);
  const icons = (use.hashKeys("levelIcons") ?? []).map((k) => k.toLowerCase()).sort();
  if (JSON.stringify(icons) !== JSON.stringify(levels)) problems.push(`icons for ${icons}, the service's levels are ${levels}`);
  const balloons = (use.hashKeys("balloonIcons") ?? []).map((k) => k.toLowerCase()).sort();
  if (JSON.stringify(balloons) !== JSON.stringify(levels.filter((l) => l !== "ok"))) problems.push(`balloons for ${balloons}`);
  return problems;
}

test("the tray script reads /alerts as the service answers it", async () => {
  assert.ok(routes.includes("/alerts") && routes.includes("/system_info"), `the service's routes: ${routes}`);
  assert.deepEqual([...activeFields].sort(), ["device", "level", "rule", "series", "since", "value"]);
  assert.deepEqual(answerKeys, ["active", "events"]);
  assert.deepEqual(levels, ["critical", "ok", "warning"]);
  assert.deepEqual(await alertsProblems(script), []);
});

const misreadAlerts = [
  ["another route", edited("$baseUrl + 'alerts'", "$baseUrl + 'alert'"), /not \/alerts|does not answer/],
  ["a field the answer has not", edited("$level = [string]$alert.level", "$level = [string]$alert.severity"), /\.severity/],
  ["the list under another name", edited("@($answer.active)", "@($answer.alerts)"), /\.alerts/],
  ["no icon for critical", edited("    'critical' = [System.Drawing.SystemIcons]::Error\n", ""), /icons for/],
  ["a level misspelt", edited("    'critical' = [System.Windows.Forms.ToolTipIcon]::Error", "    'critcal' = [System.Windows.Forms.ToolTipIcon]::Error"), /balloons for/],
];

test("a script that reads /alerts otherwise fails the alerts check", async (t) => {
  for (const [what, source, expected] of misreadAlerts) {
    await t.test(what, async () => {
      assert.deepEqual(await syntaxProblems(source), [], "the edit keeps the syntax");
      const problems = await alertsProblems(source);
      assert.ok(problems.some((p) => expected.test(p)), `problems: ${JSON.stringify(problems)}`);
    });
  }
});
