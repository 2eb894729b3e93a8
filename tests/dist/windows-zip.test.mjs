// The Windows zip as a user meets it, under Wine: unpacked into an empty
// folder, started there, the dashboard and its data fetched, stopped.
// Runs inside scripts/with-wine (make test does so); needs `make dist` first.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { checkLayout, checkServedPage, checkShippedConfig, halfSentHeadIsTimedOut, freePort, root, setPort, startService, stopService, unpack, version } from "./archive.mjs";

test(`hostpulse-${version}-windows-x64.zip unpacked and started under Wine`, { timeout: 240000 }, async () => {
  assert.ok(process.env.WINEPREFIX, "run this inside scripts/with-wine");
  const dir = unpack(path.join(root, `dist/hostpulse-${version}-windows-x64.zip`));
  let service = null;
  try {
    checkLayout(dir, "hostpulse.exe");
    checkShippedConfig(dir);
    // Only the folder's own files: nothing else from the tree is at hand.
    assert.deepEqual(fs.readdirSync(dir).sort(), ["README.txt", "Trayicon", "Website", "hostpulse.exe", "json"]);
    assert.match(fs.readFileSync(path.join(dir, "README.txt"), "utf8"), /\r\n/, "README.txt has Windows line ends");

    const port = await freePort();
    setPort(dir, port);
    // Wine's own powershell.exe is gone from this prefix: the tray launch finds
    // the test stand-in, as a real PC finds Windows PowerShell.
    service = await startService(path.join(root, "scripts/wine-hostpulse"), [], {
      cwd: dir, port, limitMs: 60000,
      env: { ...process.env, HOSTPULSE_EXE: path.join(dir, "hostpulse.exe") },
    });
    const info = await checkServedPage(dir, port, { target: "windows-x64" });
    assert.match(info.platform, /Windows/, "the platform is Windows' own name");
    const took = await halfSentHeadIsTimedOut(port);
    assert.ok(took >= 29000 && took <= 42000, `the half-sent head was ended after ${took} ms, not 30 s`);
    assert.match(service.output.join(""), new RegExp(`Server started at http://localhost:${port}\\b`));
    assert.equal(fs.readFileSync(path.join(dir, "powershell-args.txt"), "utf8"), "-File\nTrayicon/trayicon.ps1\n");
  } finally {
    await stopService(service);
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
