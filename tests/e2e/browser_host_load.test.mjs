// Browser mode under load from other local accounts, which reach its
// loopback port but not its token: each attack runs from a thread of its own
// (browser_host_attacks.mjs) against the fixture server (browser mode with a
// fake controller, see hosts_fixture.h), bounded in time and count, while a
// call of the page's own must still be answered within a second. The server must also refuse
// oversized and malformed requests from their first bytes, close what
// lingers, and give back the memory a flood took. Run by ctest with
// BROWSER_FIXTURE set to the program.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import readline from 'node:readline';
import { Worker } from 'node:worker_threads';

import { rawRequest } from './browser_host_attacks.mjs';

// The answer a call of the page's own must get during every attack.
const CALL_DEADLINE_MS = 1000;
// The server's limits as the attacks meet them.
const HEAD_TIME_MS = 5000;
const MAX_BODY = 11 << 20;

async function serve(t) {
  const proc = spawn(process.env.BROWSER_FIXTURE, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => proc.on('exit', (code) => resolve(code)));
  t.after(async () => {
    if (proc.exitCode !== null) return;
    proc.stdin.end();
    const timer = setTimeout(() => proc.kill('SIGKILL'), 10_000);
    assert.equal(await exited, 0, 'the fixture stops when told');
    clearTimeout(timer);
  });
  const lines = readline.createInterface({ input: proc.stdout });
  const first = await new Promise((resolve, reject) => {
    lines.once('line', resolve);
    proc.once('exit', (code) => reject(new Error(`fixture ended with ${code}`)));
  });
  const url = new URL(first.trim());
  return { pid: proc.pid, port: Number(url.port), token: url.searchParams.get('token'),
    own: `127.0.0.1:${url.port}` };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The resident memory of a process, in MiB.
function rssMiB(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/^VmRSS:\s+(\d+) kB$/m.exec(status)[1]) / 1024;
}

// A call as the page makes it, on a connection of its own; rejects when no
// answer came within three seconds (a stalled server then fails the test
// quickly rather than hanging it).
function pageCall(server, name = 'setRefresh', args = [3]) {
  const started = performance.now();
  return new Promise((resolve, reject) => {
    const body = JSON.stringify(args);
    const req = http.request({
      host: '127.0.0.1', port: server.port, method: 'POST', agent: false,
      path: `/call/${name}?token=${server.token}`,
      headers: { Host: server.own, 'Content-Type': 'application/json', 'Content-Length': body.length },
    }, (res) => {
      let data = '';
      res.on('data', (c) => { data += c; });
      res.on('end', () => resolve({ ms: performance.now() - started, status: res.statusCode, body: data }));
    });
    req.setTimeout(3000, () => req.destroy(new Error('no answer within 3 s')));
    req.on('error', reject);
    req.end(body);
  });
}

// Three calls spaced out over the attack, each answered in time.
async function callsGetThrough(server, what, name = 'setRefresh', args = [3]) {
  for (let i = 0; i < 3; ++i) {
    const r = await pageCall(server, name, args);
    assert.equal(r.status, 200, `${what}: call ${i}`);
    assert.equal(JSON.parse(r.body).ok, true, `${what}: call ${i}`);
    assert.ok(r.ms < CALL_DEADLINE_MS, `${what}: call ${i} took ${Math.round(r.ms)} ms`);
    await sleep(200);
  }
}

// Starts `attack` (see browser_host_attacks.mjs) in a thread of its own;
// `ready` resolves once its load is on, `done` with what it saw at its end.
function startAttack(t, server, attack, options = {}) {
  const worker = new Worker(new URL('./browser_host_attacks.mjs', import.meta.url), {
    workerData: { attack, port: server.port, token: server.token, own: server.own, ...options },
  });
  const ready = new Promise((resolve, reject) => {
    worker.on('message', (m) => { if (m.ready) resolve(); });
    worker.once('error', reject);
  });
  const done = new Promise((resolve, reject) => {
    worker.on('message', (m) => { if (m.done) resolve(m.done); });
    worker.once('error', reject);
  });
  t.after(() => worker.terminate());
  return { ready, done, stop: () => worker.postMessage('stop') };
}

test('oversized, overlong and malformed requests are refused from their first bytes', async (t) => {
  const server = await serve(t);
  const tok = `token=${server.token}`;
  const head = (lines, path = `/call/setRefresh?${tok}`, method = 'POST') =>
    `${method} ${path} HTTP/1.1\r\nHost: ${server.own}\r\n${lines.map((l) => `${l}\r\n`).join('')}\r\n`;
  const fields = (n) => Array.from({ length: n }, (_, i) => `X-Field-${i}: ${i}`);
  const chunks = (total, size) => async (write, done) => {
    for (let n = 0; n < total && !done(); n += size) {
      if (!await write(`${size.toString(16)}\r\n${'x'.repeat(size)}\r\n`)) return;
    }
    await write('0\r\n\r\n');
  };
  const cases = [
    { name: 'too many header fields', text: head(fields(65), '/?' + tok, 'GET'), want: 431 },
    { name: 'a head past its size', text: head([`X-Big: ${'a'.repeat(20 << 10)}`], '/?' + tok, 'GET'), want: 431 },
    { name: 'a request line past its size', text: head([], `/?${tok}&pad=${'a'.repeat(10 << 10)}`, 'GET'), want: 414 },
    { name: 'a folded header line', text: head(['X-A: 1', ' folded'], '/?' + tok, 'GET'), want: 400 },
    { name: 'a huge length without the token', text: head(['Content-Length: 1073741824'], '/call/setRefresh'), want: 403 },
    { name: 'a huge length with the token', text: head(['Content-Length: 1073741824']), want: 413 },
    { name: 'a length and a coding at once', text: head(['Content-Length: 3', 'Transfer-Encoding: chunked']), want: 400 },
    { name: 'another transfer coding', text: head(['Transfer-Encoding: gzip']), want: 501 },
    { name: 'a chunked body within the limit', text: head(['Transfer-Encoding: chunked', 'Content-Type: application/json']),
      more: async (write) => { await write('1\r\n[\r\n2\r\n3]\r\n0\r\n\r\n'); }, want: 200 },
    { name: 'a chunked body of 64 MiB without the token', text: head(['Transfer-Encoding: chunked'], '/call/setRefresh'),
      more: chunks(64 << 20, 64 << 10), want: 403, maxSent: 8 << 20 },
    { name: 'a chunked body of 64 MiB', text: head(['Transfer-Encoding: chunked']),
      more: chunks(64 << 20, 64 << 10), want: 413, maxSent: MAX_BODY + (8 << 20) },
  ];
  for (const c of cases) {
    const r = await rawRequest(server.port, c.text, c.more);
    assert.equal(r.status, c.want, `${c.name}: ${r.data.slice(0, 80)}`);
    if (c.maxSent) assert.ok(r.sent < c.maxSent, `${c.name}: ${r.sent} bytes taken before the answer`);
  }
  await callsGetThrough(server, 'after the refusals');
});

test('slow heads do not hold calls back and are closed at their deadline', async (t) => {
  const server = await serve(t);
  const attack = startAttack(t, server, 'slow', { count: 60, limitMs: HEAD_TIME_MS + 3000 });
  await attack.ready;
  await sleep(1000);
  await callsGetThrough(server, '60 slow heads');
  assert.deepEqual(await attack.done, { allClosed: true }, 'every slow head was closed');
});

test('thousands of idle connections do not hold calls back and are closed', async (t) => {
  const server = await serve(t);
  const attack = startAttack(t, server, 'idle', { count: 3000, limitMs: HEAD_TIME_MS + 3000 });
  await attack.ready;
  await callsGetThrough(server, '3000 idle connections');
  assert.deepEqual(await attack.done, { allClosed: true }, 'every idle connection was closed');
});

test('a flood of oversized heads is cut off at once and its memory given back', async (t) => {
  const server = await serve(t);
  await pageCall(server);
  const before = rssMiB(server.pid);
  const attack = startAttack(t, server, 'flood', { ms: 2000 });
  await attack.ready;
  await sleep(100);
  await callsGetThrough(server, 'header flood');
  const { cut } = await attack.done;
  assert.ok(cut.length >= 4);
  for (const r of cut) {
    assert.equal(r.status, 431);
    assert.ok(r.sent < 16 << 20, `the server took ${r.sent} bytes of one connection`);
  }
  await sleep(500);
  const after = rssMiB(server.pid);
  const sent = cut.reduce((sum, r) => sum + r.sent, 0) / (1 << 20);
  t.diagnostic(`resident memory: ${before.toFixed(1)} MiB before, ${after.toFixed(1)} MiB after ` +
    `${cut.length} connections sent ${sent.toFixed(0)} MiB of header lines`);
  assert.ok(after < before + 16, `memory rose from ${before.toFixed(1)} to ${after.toFixed(1)} MiB`);
});

test('event streams never take the workers that answer calls', async (t) => {
  const server = await serve(t);
  // Thirty pages' event streams: more than the server keeps open.
  const attack = startAttack(t, server, 'streams', { count: 30 });
  await attack.ready;
  // Calls that push, so that each reply also waits for the open streams.
  await callsGetThrough(server, '30 event streams', 'navigate', ['events']);
  attack.stop();
  const { opened } = await attack.done;
  assert.ok(opened > 30, `streams opened: ${opened}`);
});
