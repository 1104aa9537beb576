// The certificate files the page hands to the real console in browser mode
// (its private key among them) never outlive the console: they are on disk,
// in an owner-only folder under the user's runtime folder, only while they
// are imported, and gone however the console ends during that import — a
// stop, or a second signal that ends it at once. The import is made slow
// with a bundle whose key derivation takes 600,000 iterations (what some
// tools write today), so that the signals arrive while it runs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { promisify } from 'node:util';

import { issueBundle } from './console_actions_support.mjs';
import { privateFolder, startConsoleServing, startSimulator, waitFor } from './console_harness.mjs';

const run = promisify(execFile);

function call(served, name, args) {
  const body = JSON.stringify(args);
  return new Promise((resolve, reject) => {
    const req = http.request({
      host: '127.0.0.1', port: served.port, method: 'POST', path: `/call/${name}?token=${served.token}`,
      headers: { Host: `127.0.0.1:${served.port}`, 'Content-Type': 'application/json',
        'Content-Length': Buffer.byteLength(body) },
    }, (res) => {
      let data = '';
      res.on('data', (c) => { data += c; });
      res.on('end', () => resolve({ status: res.statusCode, body: data }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

// What the console left in `folder`, as paths below it.
function contents(folder) {
  return fs.readdirSync(folder, { recursive: true });
}

test('dropped certificate files are gone however the console ends during their import', async (t) => {
  const root = privateFolder(t);
  const sim = await startSimulator(t, root, ['--calm']);
  const { bundle, password } = await issueBundle(root, sim, 'operator');
  const pem = path.join(root, 'operator.pem');
  const slow = path.join(root, 'slow.p12');
  await run('openssl', ['pkcs12', '-in', bundle, '-passin', `pass:${password}`, '-nodes', '-out', pem]);
  await run('openssl', ['pkcs12', '-export', '-in', pem, '-passout', `pass:${password}`,
    '-iter', '600000', '-macalg', 'sha256', '-maciter', '-out', slow]);
  fs.rmSync(pem);
  const files = [{ name: 'operator.p12', data: fs.readFileSync(slow) },
    { name: 'ca.crt', data: fs.readFileSync(path.join(sim.state, 'ca.crt')) }]
    .map((f) => ({ name: f.name, size: f.data.length, data: f.data.toString('base64') }));

  const cases = [
    { name: 'Ctrl-C twice', signals: ['SIGINT', 'SIGINT'], exit: { code: 130, signal: null } },
    { name: 'SIGTERM twice', signals: ['SIGTERM', 'SIGTERM'], exit: { code: 143, signal: null } },
    { name: 'SIGTERM', signals: ['SIGTERM'], exit: { code: 0, signal: null } },
  ];
  for (const [i, c] of cases.entries()) {
    // The console's runtime and temporary folders: whatever it writes
    // anywhere of the kind is seen.
    const runtime = path.join(root, `run-${i}`);
    const temp = path.join(root, `tmp-${i}`);
    for (const d of [runtime, temp]) fs.mkdirSync(d, { mode: 0o700 });
    const served = await startConsoleServing(t, root, path.join(root, `console-${i}`),
      { XDG_RUNTIME_DIR: runtime, TMPDIR: temp });

    const dropped = await call(served, 'dropCertificate', [files]);
    assert.deepEqual(JSON.parse(dropped.body), { ok: true, file: 'operator.p12' }, c.name);
    assert.deepEqual([contents(runtime), contents(temp)], [[], []], `${c.name}: nothing on disk before the import`);

    const importing = call(served, 'importCertificate', [password]).catch((e) => e);
    const folder = await waitFor(`${c.name}: the import's folder`, () => {
      const made = fs.readdirSync(runtime).filter((n) => n.startsWith('tarvolin-import-'));
      return made.length === 1 && fs.existsSync(path.join(runtime, made[0], 'operator.p12'))
        && path.join(runtime, made[0]);
    }, 10_000);
    assert.equal(fs.statSync(folder).mode & 0o777, 0o700, c.name);
    assert.equal(fs.statSync(path.join(folder, 'operator.p12')).mode & 0o777, 0o600, c.name);

    for (const signal of c.signals) {
      served.proc.kill(signal);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    assert.deepEqual(await served.exited, c.exit, `${c.name}: ${served.stderr()}`);
    await importing;
    assert.deepEqual([contents(runtime), contents(temp)], [[], []], `${c.name}: nothing left behind`);
  }
});
