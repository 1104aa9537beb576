// Small helpers of the action tests beside the console harness: a certificate
// issued but not imported, the simulator's control command, the action
// journal file, and a record of every push the page received.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';

import { programs } from './console_harness.mjs';

const run = promisify(execFile);

// An operator certificate (a PKCS#12 bundle with a fresh password) issued by
// the running simulator, left for the operator to import.
export async function issueBundle(root, sim, user) {
  const { simBin } = programs();
  const password = crypto.randomBytes(12).toString('hex');
  const bundle = path.join(root, `${user}.p12`);
  await run(simBin, ['issue', '--state', sim.state, '--user', user, '--out', bundle],
    { env: { ...process.env, TARVOLIN_CERT_PASSWORD: password } });
  return { bundle, password };
}

// Changes the running simulator's switches; the command's JSON answer.
export async function control(sim, command) {
  const { simBin } = programs();
  const { stdout } = await run(simBin, ['control', '--state', sim.state, JSON.stringify(command)]);
  return stdout;
}

// The records of the console's action journal, oldest first.
export function journal(config) {
  const file = path.join(config, 'actions.jsonl');
  if (!fs.existsSync(file)) return [];
  return fs.readFileSync(file, 'utf8').split('\n').filter((l) => l !== '').map((l) => JSON.parse(l));
}

// Every server-sent push the page received, as the browser saw it arrive,
// across reloads of the page.
export async function pushRecorder(context, page) {
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  const seen = [];
  cdp.on('Network.eventSourceMessageReceived', (e) => seen.push({ name: e.eventName, data: e.data }));
  return {
    all: () => seen,
    toasts: () => seen.filter((e) => e.name === '__toast').map((e) => {
      const t = JSON.parse(e.data);
      assert.deepEqual(Object.keys(t).sort(), ['level', 'text'], 'a toast is a level and a text');
      return t;
    }),
  };
}
