// The real console against the real simulated cluster, for the end-to-end
// tests of the whole program: a private temporary folder per test, the
// simulator started on 127.0.0.1 with a port of its choosing, an operator
// certificate issued by its authority and imported with "-import", then the
// console itself, in browser mode or in its window. Everything a test starts
// is stopped when the test ends, however it ends. The programs come from the
// environment: TARVOLIN_CONSOLE and TARVOLIN_CLUSTER_SIM. A Windows console
// runs under the program TARVOLIN_CONSOLE_RUNNER names (Wine), which reaches
// this machine's files through its drive Z:.
import { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { promisify } from 'node:util';
import { chromium } from 'playwright-core';

export const run = promisify(execFile);

export const CHROMIUM = '/usr/bin/chromium';
export const CHROMIUM_ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic',
  '--no-first-run', '--disable-background-networking', '--disable-component-update',
  '--disable-sync'];

// How long a test waits for something that must happen.
export const PATIENCE_MS = 30_000;

// One headless Chromium for the tests of the calling file, launched before
// the first and closed after the last; returns a getter for it.
export function useChromium() {
  let browser = null;
  before(async () => {
    programs();
    assert.ok(fs.existsSync(CHROMIUM), `Chromium is required at ${CHROMIUM}`);
    browser = await chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_ARGS });
  });
  after(async () => {
    if (browser) await browser.close();
  });
  return () => browser;
}

export function programs() {
  const consoleBin = process.env.TARVOLIN_CONSOLE;
  const simBin = process.env.TARVOLIN_CLUSTER_SIM;
  assert.ok(consoleBin && fs.existsSync(consoleBin), 'TARVOLIN_CONSOLE names the console program');
  assert.ok(simBin && fs.existsSync(simBin), 'TARVOLIN_CLUSTER_SIM names the simulator program');
  return { consoleBin, simBin };
}

const RUNNER = process.env.TARVOLIN_CONSOLE_RUNNER ?? '';

// A path of this machine as the console program names it.
export function consolePath(p) {
  return RUNNER === '' ? p : `Z:${p.replaceAll('/', '\\')}`;
}

// The command that starts the console with `args`: [program, arguments].
export function consoleCommand(args) {
  const { consoleBin } = programs();
  return RUNNER === '' ? [consoleBin, args] : [RUNNER, [consoleBin, ...args]];
}

// Runs `cleanup` when the test ends, after everything deferred later:
// programs stop before their folders go.
const deferred = new WeakMap();
function defer(t, cleanup) {
  let stack = deferred.get(t);
  if (!stack) {
    stack = [];
    deferred.set(t, stack);
    t.after(async () => {
      while (stack.length > 0) await stack.pop()();
    });
  }
  stack.push(cleanup);
}

// A folder only the owner can enter, removed when the test ends.
export function privateFolder(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvolin-e2e-'));
  fs.chmodSync(dir, 0o700);
  defer(t, () => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// Polls `check` until it returns a truthy value, which it returns; fails the
// test with `what` when the time is up.
export async function waitFor(what, check, limitMs = PATIENCE_MS) {
  const end = Date.now() + limitMs;
  for (;;) {
    const got = await check();
    if (got) return got;
    if (Date.now() > end) assert.fail(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// A started program: its first stdout line that matches `ready`, its exit,
// and a stop by signal. Whatever it writes to stderr is kept for messages.
function start(t, bin, args, { env, ready, name }) {
  const proc = spawn(bin, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  proc.stderr.on('data', (chunk) => { stderr += chunk; });
  const exited = new Promise((resolve) => {
    proc.on('exit', (code, signal) => resolve({ code, signal }));
  });
  const stop = async (signal = 'SIGINT') => {
    if (proc.exitCode === null && proc.signalCode === null) proc.kill(signal);
    return exited;
  };
  defer(t, async () => {
    if (proc.exitCode !== null || proc.signalCode !== null) return;
    proc.kill('SIGINT');
    const timer = setTimeout(() => proc.kill('SIGKILL'), 10_000);
    await exited;
    clearTimeout(timer);
  });
  const lines = readline.createInterface({ input: proc.stdout });
  const out = [];
  lines.on('line', (l) => out.push(l));
  const first = ready === undefined ? Promise.resolve(null) : new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${name} printed no ready line:\n${stderr}`)),
      PATIENCE_MS);
    lines.on('line', (l) => {
      const m = ready.exec(l);
      if (m) { clearTimeout(timer); resolve(m); }
    });
    proc.once('exit', (code, signal) => {
      clearTimeout(timer);
      reject(new Error(`${name} ended (${code ?? signal}) before it was ready:\n${stderr}`));
    });
  });
  return { proc, exited, stop, first, out, stderr: () => stderr };
}

// The simulator with a fresh state folder; resolves once it accepts
// connections.
export async function startSimulator(t, root, args = []) {
  const { simBin } = programs();
  const state = path.join(root, 'sim');
  const p = start(t, simBin, ['serve', '--state', state, '--listen', '127.0.0.1:0', ...args],
    { env: process.env, ready: /^listening on (\S+)$/, name: 'the simulator' });
  const m = await p.first;
  return { ...p, state, address: m[1] };
}

// The console's environment: its own data folder (the vault's key lives
// there), English texts, and nothing of the caller's display unless asked.
export function consoleEnv(root, extra = {}) {
  const env = { ...process.env, XDG_DATA_HOME: path.join(root, 'data'), LANGUAGE: 'en' };
  delete env.TARVOLIN_CERT_PASSWORD;
  for (const [k, v] of Object.entries(extra)) {
    if (v === undefined) delete env[k];
    else env[k] = v;
  }
  return env;
}

// Issues an operator certificate (a PKCS#12 bundle with a fresh password,
// for the user "operator" unless told) and imports it into a new
// configuration folder; returns that folder.
export async function issueAndImport(root, sim, { user = 'operator' } = {}) {
  const { simBin } = programs();
  const password = crypto.randomBytes(16).toString('hex');
  const bundle = path.join(root, 'operator.p12');
  await run(simBin, ['issue', '--state', sim.state, '--user', user, '--out', bundle],
    { env: { ...process.env, TARVOLIN_CERT_PASSWORD: password } });
  const config = path.join(root, 'console');
  const imported = await run(...consoleCommand(
    ['-config-dir', consolePath(config), '-import', consolePath(bundle)]),
  { env: consoleEnv(root, { TARVOLIN_CERT_PASSWORD: password }) });
  assert.match(imported.stdout, /operator\.p12/, 'the import prints the new profile');
  return config;
}

// The console in browser mode; resolves with the address it printed. `env`
// adds to or removes from its environment (see consoleEnv).
export async function startConsoleServing(t, root, config, env = {}) {
  const [bin, args] = consoleCommand(['-config-dir', consolePath(config), '-serve', '127.0.0.1:0']);
  const p = start(t, bin, args,
    { env: consoleEnv(root, env), ready: /served at (http:\/\/\S+)$/, name: 'the console' });
  const m = await p.first;
  const url = new URL(m[1]);
  return { ...p, url: url.href, port: Number(url.port), token: url.searchParams.get('token') };
}

// The console in its window on the display of `env`.
export function startConsoleWindow(t, root, config, env) {
  const { consoleBin } = programs();
  return start(t, consoleBin, ['-config-dir', config], { env: consoleEnv(root, env), name: 'the console' });
}

export function consoleLog(config) {
  const file = path.join(config, 'logs', 'console.log');
  return fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '';
}

// The console's log as records: one object of key/value pairs per line.
export function logRecords(config) {
  return consoleLog(config).split('\n').filter((l) => l !== '').map((line) => {
    const record = {};
    for (const m of line.matchAll(/([^\s=]+)=("(?:[^"\\]|\\.)*"|\S*)/g)) {
      let v = m[2];
      if (v.startsWith('"')) {
        try { v = JSON.parse(v); } catch { v = v.slice(1, -1); }
      }
      record[m[1]] = v;
    }
    return record;
  });
}
