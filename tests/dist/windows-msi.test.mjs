// The Windows installer as an administrator uses it, under Wine's own msiexec
// in a prefix of this test's own: a silent install with properties, an upgrade
// from an older release, uninstalls with and without the user's data.
// Runs inside scripts/with-wine (make test does so); needs `make dist` first.
// The older release is the same package built by scripts/build-msi with a
// lower VERSION, its program's version string changed to match: /version is
// answered from constants the compiler spreads over the code, so it still says
// the release's version, but the installed program's bytes tell which one is there.
import { spawnSync } from "node:child_process";
import { test } from "node:test";
import assert from "node:assert/strict";
import crypto from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { freePort, root, unpack, version } from "./archive.mjs";

const release = path.join(root, `dist/hostpulse-${version}-windows-x64.msi`);

// The same length and lower: the last digit above 0 counted down ("0.2.0" -> "0.1.0").
function olderVersion(v) {
  const at = [...v].findLastIndex((c) => c >= "1" && c <= "9");
  assert.ok(at >= 0, `no older version than ${v}`);
  return v.slice(0, at) + String(Number(v[at]) - 1) + v.slice(at + 1);
}

function windowsPath(p) {
  return "Z:" + p.replace(/\//g, "\\");
}

// Runs a program of the prefix with a bounded wait; its output goes to a file,
// never a pipe (services started on the way inherit what they are given).
function run(env, logDir, cmd, args, timeout = 180000) {
  const log = path.join(logDir, "run.log");
  const fd = fs.openSync(log, "w");
  try {
    const r = spawnSync(cmd, args, { env, stdio: ["ignore", fd, fd], timeout });
    assert.equal(r.error, undefined, `${cmd} ${args.join(" ")}: ${r.error}`);
    return { status: r.status, output: fs.readFileSync(log, "utf8") };
  } finally {
    fs.closeSync(fd);
  }
}

async function get(port, pathname, host = "127.0.0.1", token = null) {
  const headers = token ? { Authorization: `Bearer ${token}` } : {};
  const res = await fetch(`http://${host}:${port}${pathname}`, { headers, signal: AbortSignal.timeout(15000) });
  return { status: res.status, body: await res.text() };
}

// Polls until `check` holds or `limitMs` passes; answers the last value.
async function waitFor(what, limitMs, probe, check) {
  const deadline = Date.now() + limitMs;
  let last;
  for (;;) {
    try {
      last = await probe();
      if (check(last)) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > deadline) assert.fail(`${what} within ${limitMs} ms; last: ${last?.status ?? ""} ${last?.body ?? last}`);
    await new Promise((r) => setTimeout(r, 250));
  }
}

test(`hostpulse-${version}-windows-x64.msi under Wine's msiexec`, { timeout: 900000 }, async () => {
  assert.ok(process.env.WINEPREFIX, "run this inside scripts/with-wine");
  assert.ok(fs.existsSync(release), `${path.relative(root, release)} is missing: run make dist`);
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "hostpulse-msi-"));
  const prefix = path.join(work, "prefix");
  const env = { ...process.env, WINEPREFIX: prefix, WINEDEBUG: "-all", WINEDLLOVERRIDES: "mscoree=" };
  const wine = (args, timeout) => run(env, work, "wine", args, timeout);
  // An uninstall says on Wine's warning channel which file it could not remove, and why
  // (error 5: a program still running from it).
  const uninstall = (args) => run({ ...env, WINEDEBUG: "-all,warn+msi" }, work, "wine", ["msiexec", "/x", ...args]);
  const notRemoved = (r) => r.output.split("\n").filter((l) => /failed to delete/.test(l)).join("\n");
  const app = path.join(prefix, "drive_c/Program Files/hostpulse");
  const at = (rel) => path.join(app, rel);
  let serverUp = false;
  try {
    // A prefix of its own, with a persistent wineserver: without one, the
    // service ends a few seconds after msiexec does.
    assert.equal(run(env, work, "wineboot", ["-i"]).status, 0, "wineboot -i");
    run(env, work, "wineserver", ["-w"], 120000);
    assert.equal(run(env, work, "wineserver", ["-p"]).status, 0, "wineserver -p");
    serverUp = true;
    wine(["wineboot"]);

    // The older release: the zip's files with the program saying the older version.
    const old = olderVersion(version);
    const folder = unpack(path.join(root, `dist/hostpulse-${version}-windows-x64.zip`));
    const exe = fs.readFileSync(path.join(folder, "hostpulse.exe"));
    const marker = Buffer.from(`\0${version}\0`);
    assert.equal(exe.indexOf(marker), exe.lastIndexOf(marker), "the version string stands once in the program");
    assert.ok(exe.indexOf(marker) >= 0, "the version string is in the program");
    const releaseExe = Buffer.from(exe);
    exe.write(old, exe.indexOf(marker) + 1, "latin1");
    fs.writeFileSync(path.join(folder, "hostpulse.exe"), exe);
    const olderMsi = path.join(work, `hostpulse-${old}-windows-x64.msi`);
    const built = run(env, work, path.join(root, "scripts/build-msi"), [folder, old, olderMsi]);
    fs.rmSync(folder, { recursive: true, force: true });
    assert.equal(built.status, 0, `scripts/build-msi: ${built.output}`);

    const query = () => wine(["sc", "query", "hostpulse"], 60000);
    const state = () => /STATE\s*:\s*\d+\s+(\w+)/.exec(query().output)?.[1];
    // A deleted service is only marked for deletion until the manager lets go of it (its
    // process's end noticed): it no longer opens, but its entry still stands, and a new
    // install of the same name meanwhile is lost when the old entry goes. Gone means its
    // registry entry is gone too.
    const serviceKey = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\hostpulse";
    const serviceGone = () => waitFor("the service is gone", 30000,
      () => {
        const opens = query().status === 0;
        const entry = wine(["reg", "query", serviceKey]).status === 0;
        return { opens, entry, body: `sc query ${opens ? "opens it" : "fails"}, registry entry ${entry ? "there" : "gone"}` };
      },
      (r) => !r.opens && !r.entry);

    // --- A bad value is refused and the install rolled back. -----------------------
    const refused = wine(["msiexec", "/i", windowsPath(olderMsi), "/qn", "PORT=80a"]);
    assert.notEqual(refused.status, 0, "an install with PORT=80a fails");
    assert.ok(!fs.existsSync(at("hostpulse.exe")), "and leaves no program behind");
    assert.notEqual(query().status, 0, "nor a service");

    // --- Silent install with properties ----------------------------------------
    const port = await freePort();
    const token = crypto.randomBytes(24).toString("hex");
    const digest = crypto.createHash("sha256").update(token).digest("hex");
    const installed = wine(["msiexec", "/i", windowsPath(olderMsi), "/qn", `PORT=${port}`, "LISTEN_ADDRESS=127.0.0.1",
      `TOKEN_SHA256=${digest}`]);
    assert.equal(installed.status, 0, `msiexec /i: ${installed.output}`);
    for (const rel of ["hostpulse.exe", "README.txt", "dashboard.url", "json/config.default.json", "json/config.json",
      "Website/index.html", "Website/js/main.js", "Website/vendor/uPlot.esm.js", "Trayicon/trayicon.ps1"]) {
      assert.ok(fs.existsSync(at(rel)), `${rel} is installed`);
    }
    const shipped = JSON.parse(fs.readFileSync(at("json/config.default.json"), "utf8"));
    const config = JSON.parse(fs.readFileSync(at("json/config.json"), "utf8"));
    assert.deepEqual(config, { ...shipped, port, listen_address: "127.0.0.1", access_token_sha256: [digest] },
      "the values given, the shipped ones kept");
    assert.equal(fs.readFileSync(at("dashboard.url"), "utf8"), `[InternetShortcut]\r\nURL=http://127.0.0.1:${port}/\r\n`);
    assert.equal(state(), "RUNNING", "the service runs after the install");
    await waitFor("the service answers with the token", 30000, () => get(port, "/version", "127.0.0.1", token),
      (r) => r.status === 200);
    assert.equal((await get(port, "/version")).status, 401, "and refuses a request without it");
    assert.ok(fs.readFileSync(at("hostpulse.exe")).equals(exe), "the older program is installed");
    // Registered as an automatic start (Wine's sc has no qc: its registry entry), with
    // the event-log source and the tray at logon.
    assert.match(wine(["reg", "query", "HKLM\\SYSTEM\\CurrentControlSet\\Services\\hostpulse", "/v", "Start"]).output,
      /Start\s+REG_DWORD\s+0x2\b/);
    const source = wine(["reg", "query", "HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\hostpulse"]).output;
    assert.match(source, /EventMessageFile\s+REG_EXPAND_SZ\s+C:\\Program Files\\hostpulse\\hostpulse\.exe/);
    assert.match(source, /TypesSupported\s+REG_DWORD\s+0x7\b/);
    const run_ = wine(["reg", "query", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "/v", "hostpulse tray"]).output;
    assert.match(run_, /powershell\.exe -WindowStyle Hidden -File "C:\\Program Files\\hostpulse\\Trayicon\\trayicon\.ps1"/);
    // Windows puts a per-machine install's shortcut in the common Programs folder; Wine 8
    // in the installing user's.
    const menus = [path.join(prefix, "drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/hostpulse dashboard.lnk"),
      path.join(prefix, `drive_c/users/${os.userInfo().username}/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/hostpulse dashboard.lnk`)];
    const menu = menus.find((m) => fs.existsSync(m));
    assert.ok(menu, "the Start-menu shortcut is there");

    // The user's changes and the service's data, then the newer release over it.
    const edited = { ...config, update_interval_seconds: 2, history_max_samples: 500 };
    fs.writeFileSync(at("json/config.json"), JSON.stringify(edited, null, 2) + "\n");
    // The store of readings the service keeps beside itself: the upgrade must leave it as it is
    // (a file it could not use would be set aside as readings.db.bad-…).
    const sqliteHeader = "SQLite format 3\u0000";
    const storeHeader = () => (fs.existsSync(at("readings.db")) ? fs.readFileSync(at("readings.db")).subarray(0, 16).toString("latin1") : "");
    await waitFor("the service keeps its store", 30000, () => storeHeader(), (h) => h === sqliteHeader);
    assert.ok(fs.existsSync(at("hostpulse.log")), "the service writes its log");

    const upgraded = wine(["msiexec", "/i", windowsPath(release), "/qn"]);
    assert.equal(upgraded.status, 0, `msiexec /i (upgrade): ${upgraded.output}`);
    assert.deepEqual(JSON.parse(fs.readFileSync(at("json/config.json"), "utf8")), edited, "the edited config is kept");
    assert.equal(storeHeader(), sqliteHeader, "the store of readings is kept");
    assert.deepEqual(fs.readdirSync(app).filter((f) => f.startsWith("readings.db.bad")), [], "the store was not set aside");
    assert.ok(fs.existsSync(at("hostpulse.log")), "the log is kept");
    assert.equal(state(), "RUNNING", "the service runs again after the upgrade");
    const newer = await waitFor("the newer program answers", 30000, () => get(port, "/version", "127.0.0.1", token),
      (r) => r.status === 200 && JSON.parse(r.body).version === version);
    assert.equal(JSON.parse(newer.body).target, "windows-x64");
    assert.ok(fs.readFileSync(at("hostpulse.exe")).equals(releaseExe), "the release's program replaced the older one");
    const products = wine(["reg", "query", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", "/s", "/f", "hostpulse"]).output;
    assert.doesNotMatch(products, new RegExp(`DisplayVersion\\s+REG_SZ\\s+${old.replace(/\./g, "\\.")}\\b`), "the older product is gone");

    // --- Uninstall: the program goes, the data stays. --------------------------
    const removed = uninstall([windowsPath(release), "/qn"]);
    assert.equal(removed.status, 0, `msiexec /x: ${removed.output}`);
    await serviceGone();
    for (const rel of ["hostpulse.exe", "README.txt", "dashboard.url", "json/config.default.json", "Website", "Trayicon"]) {
      assert.ok(!fs.existsSync(at(rel)), `${rel} is removed ${notRemoved(removed)}`);
    }
    assert.ok(!fs.existsSync(menu), "the Start-menu shortcut is removed");
    assert.doesNotMatch(wine(["reg", "query", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"]).output, /hostpulse tray/);
    // The store's journal files may or may not be there, as the service's last stop left them.
    assert.deepEqual(fs.readdirSync(app).filter((f) => !/^readings\.db-(wal|shm)$/.test(f)).sort(), ["hostpulse.log", "json", "readings.db"]);
    assert.deepEqual(JSON.parse(fs.readFileSync(at("json/config.json"), "utf8")), edited, "the config stays");

    // --- Installed again without starting, over the data left: values given win. --
    const port2 = await freePort();
    const again = wine(["msiexec", "/i", windowsPath(release), "/qn", "START_SERVICE=0", `PORT=${port2}`]);
    assert.equal(again.status, 0, `msiexec /i START_SERVICE=0: ${again.output}`);
    assert.deepEqual(JSON.parse(fs.readFileSync(at("json/config.json"), "utf8")), { ...edited, port: port2 });
    const registered = query();
    assert.equal(/STATE\s*:\s*\d+\s+(\w+)/.exec(registered.output)?.[1], "STOPPED",
      `registered, not started (sc query: ${registered.status}) ${registered.output}`);
    assert.equal(wine(["sc", "start", "hostpulse"]).status, 0, "sc start");
    await waitFor("the service answers on the new port", 30000, () => get(port2, "/version", "127.0.0.1", token),
      (r) => r.status === 200);

    // --- Uninstall with REMOVE_DATA=1: nothing left. --------------------------
    const purged = uninstall([windowsPath(release), "/qn", "REMOVE_DATA=1"]);
    assert.equal(purged.status, 0, `msiexec /x REMOVE_DATA=1: ${purged.output}`);
    await serviceGone();
    assert.ok(!fs.existsSync(app),
      `nothing is left: ${fs.existsSync(app) ? fs.readdirSync(app, { recursive: true }) : ""} ${notRemoved(purged)}`);
  } finally {
    if (serverUp) run(env, work, "wineserver", ["-k"], 60000);
    fs.rmSync(work, { recursive: true, force: true });
  }
});
