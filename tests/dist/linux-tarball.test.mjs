// The Linux tarball as its README says to use it: unpacked, started from its
// folder with its bin/ first on PATH, the dashboard and its data fetched,
// stopped. Needs `make dist` first.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { checkLayout, checkServedPage, checkShippedConfig, halfSentHeadIsTimedOut, freePort, root, setPort, startService, stopService, unpack, version } from "./archive.mjs";

test(`hostpulse-${version}-linux-x64.tar.gz unpacked and started`, { timeout: 120000 }, async () => {
  const top = `hostpulse-${version}-linux-x64`;
  const dir = unpack(path.join(root, `dist/${top}.tar.gz`));
  let service = null;
  try {
    assert.deepEqual(fs.readdirSync(dir), [top], "one folder at the top");
    const app = path.join(dir, top);
    checkLayout(app, "hostpulse");
    checkShippedConfig(app);
    const unit = fs.existsSync(path.join(root, "packaging/hostpulse.service"));
    assert.equal(fs.existsSync(path.join(app, "hostpulse.service")), unit, "the systemd unit goes along when the tree has one");

    const port = await freePort();
    setPort(app, port);
    service = await startService(path.join(app, "hostpulse"), [], {
      cwd: app, port, limitMs: 20000,
      env: { ...process.env, PATH: `${path.join(app, "bin")}:${process.env.PATH}` },
    });
    await checkServedPage(app, port, { target: "linux-x64" });
    const took = await halfSentHeadIsTimedOut(port);
    assert.ok(took >= 29000 && took <= 40000, `the half-sent head was ended after ${took} ms, not 30 s`);
    assert.match(service.output.join(""), new RegExp(`Server started at http://localhost:${port}\\b`));
  } finally {
    await stopService(service);
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
