// The whole console in browser mode, in Chromium: the real tarvolin-console
// with a certificate issued by the real simulated cluster and imported with
// -import, talking mutual TLS to the simulator on 127.0.0.1, its page served
// on a loopback port picked at run time. Run by ctest with TARVOLIN_CONSOLE
// and TARVOLIN_CLUSTER_SIM set to the two programs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

import {
  PATIENCE_MS, issueAndImport, logRecords, privateFolder, programs, startConsoleServing,
  startSimulator, useChromium, waitFor,
} from './console_harness.mjs';

const NODES = 6;

const browser = useChromium();

// A plain HTTP request with headers of our choosing (fetch would set Host
// and Origin itself).
function request(port, { method = 'GET', path: p, headers = {}, body }) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method, path: p, headers }, (res) => {
      let data = '';
      res.on('data', (c) => { data += c; });
      res.on('end', () => resolve({ status: res.statusCode, body: data }));
    });
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

const connSub = (page) => page.locator('#conn .conn.ok .sub');

test('the console shows the live cluster in the browser, refuses strangers and stops cleanly', async (t) => {
  const root = privateFolder(t);
  const sim = await startSimulator(t, root,
    ['--nodes', String(NODES), '--failover', '--verbose']);
  const config = await issueAndImport(root, sim);
  const served = await startConsoleServing(t, root, config);
  const url = new URL(served.url);
  assert.equal(url.hostname, '127.0.0.1');
  assert.match(served.token, /^[0-9a-f]{32}$/, 'a 128-bit token');

  const context = await browser().newContext();
  t.after(() => context.close());
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  // Every push the page receives, as the browser saw it arrive.
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  const pushes = [];
  cdp.on('Network.eventSourceMessageReceived', (e) => pushes.push(e.eventName));
  const patchCount = () => pushes.filter((name) => name === '__patch').length;

  await page.goto(served.url);

  // The shell, then the connection badge turning to the cluster's answer.
  await page.locator('#nav .active').waitFor({ timeout: PATIENCE_MS });
  assert.equal(await page.title(), 'Tarvolin Console');
  assert.equal(await page.locator('#nav .active').getAttribute('id'), 'nav-topology');
  await connSub(page).waitFor({ timeout: PATIENCE_MS });
  const first = await connSub(page).textContent();
  assert.match(first, /^Connected · RTT \d+ ms · sync \d{1,2}:\d{2}:\d{2}/);
  const simPort = sim.address.split(':').pop();
  assert.equal(await page.locator('#conn .conn.ok .title').textContent(),
    `sim-cluster (127.0.0.1:${simPort})`, 'the cluster named in the certificate, reached');

  // The topology of the cluster, every node with its card.
  const cards = page.locator('#r-nodes .card.node');
  await cards.nth(NODES - 1).waitFor({ timeout: PATIENCE_MS });
  assert.equal(await cards.count(), NODES);
  assert.equal(await cards.first().locator('.name').textContent(), 'proxy-01');

  // The KPI strip and the status bar filled from the summary.
  const kpi = await page.locator('#kpi > span').allTextContents();
  assert.equal(kpi.length, 3, `three figures: ${kpi}`);
  assert.match(kpi[0], /^Algorithm\s*\S+/);
  assert.match(kpi[1], /^Throughput\s*\d/);
  assert.match(kpi[2], new RegExp(`^Nodes\\s*\\d+/${NODES}$`));
  const status = await page.locator('#statusbar').textContent();
  assert.match(status, /Health\s*\d+(\.\d+)?\s*%/);
  assert.match(status, /Active load balancer\s*\S+/);
  assert.match(status, /Tarvolin Console/);

  // A bound call reaches the real application: the refresh interval is
  // saved and the summary is then polled every two seconds.
  assert.deepEqual(await page.evaluate(() => hcCall('setRefresh', [2])), { ok: true });
  const settings = JSON.parse(fs.readFileSync(path.join(config, 'settings.json'), 'utf8'));
  assert.equal(settings.refresh_seconds, 2);

  // Live patches keep arriving and change what the badge says.
  const patchesBefore = patchCount();
  const seen = new Set([first]);
  await waitFor('three more patch lists and a new sync time', async () => {
    seen.add(await connSub(page).textContent());
    return patchCount() >= patchesBefore + 3 && seen.size >= 2;
  });
  const summaries = sim.stderr().match(/^GET \/tarvolin\/console\/summary 200$/gm) ?? [];
  assert.ok(summaries.length >= 3, `summaries the simulator answered: ${summaries.length}`);

  // Strangers are refused; only the own page with its token gets in.
  const own = `127.0.0.1:${served.port}`;
  const tok = `token=${served.token}`;
  const json = { 'Content-Type': 'application/json' };
  const cases = [
    { name: 'the page with its token', path: `/?${tok}`, headers: { Host: own }, want: 200 },
    { name: 'the page without token', path: '/', headers: { Host: own }, want: 403 },
    { name: 'the page with a wrong token', path: `/?token=${'0'.repeat(32)}`, headers: { Host: own }, want: 403 },
    { name: 'the page with a token one digit off', path: `/?token=${served.token.slice(0, -1)}${served.token.endsWith('0') ? '1' : '0'}`, headers: { Host: own }, want: 403 },
    { name: 'events without token', path: '/events', headers: { Host: own }, want: 403 },
    { name: 'a call without token', method: 'POST', path: '/call/navigate', headers: { Host: own, ...json }, body: '["events"]', want: 403 },
    { name: 'a call with a wrong token', method: 'POST', path: `/call/navigate?token=${'f'.repeat(32)}`, headers: { Host: own, ...json }, body: '["events"]', want: 403 },
    { name: 'a foreign host name', path: `/?${tok}`, headers: { Host: `evil.example:${served.port}` }, want: 403 },
    { name: 'a call for a foreign host name', method: 'POST', path: `/call/navigate?${tok}`, headers: { Host: `evil.example:${served.port}`, ...json }, body: '["events"]', want: 403 },
    { name: 'a call from a foreign origin', method: 'POST', path: `/call/navigate?${tok}`, headers: { Host: own, Origin: 'http://evil.example', ...json }, body: '["events"]', want: 403 },
    { name: 'events for a foreign origin', path: `/events?${tok}`, headers: { Host: own, Origin: `http://evil.example:${served.port}` }, want: 403 },
  ];
  for (const c of cases) {
    const res = await request(served.port, c);
    assert.equal(res.status, c.want, c.name);
    if (c.want === 403) assert.equal(res.body, 'forbidden', c.name);
  }
  // None of the refused navigations reached the controller (a round trip
  // through the page first: anything they pushed has arrived), while the
  // same call from the page's own origin does.
  assert.deepEqual(await page.evaluate(() => hcCall('setRefresh', [2])), { ok: true });
  assert.equal(await page.locator('#nav .active').getAttribute('id'), 'nav-topology',
    'the page still shows the topology');
  const accepted = await request(served.port, { method: 'POST', path: `/call/navigate?${tok}`,
    headers: { Host: own, Origin: `http://${own}`, ...json }, body: '["events"]' });
  assert.deepEqual([accepted.status, JSON.parse(accepted.body)], [200, { ok: true }]);
  await page.locator('#nav-events.active').waitFor({ timeout: PATIENCE_MS });
  assert.deepEqual(errors, []);

  // Ctrl-C with the page and its event stream still open.
  const stopped = await served.stop('SIGINT');
  assert.deepEqual(stopped, { code: 0, signal: null }, served.stderr());
  const messages = logRecords(config).map((r) => r.msg);
  assert.ok(messages.includes('browser mode stopped'), 'browser mode ended its serving');
  assert.equal(messages.at(-1), 'console stopped', 'the App closed last');
  assert.ok(!messages.includes('window failed'));
  assert.ok(!logRecords(config).some((r) => r.level === 'error'),
    logRecords(config).filter((r) => r.level === 'error').map((r) => r.msg).join(', '));

  const simStopped = await sim.stop('SIGINT');
  assert.deepEqual(simStopped, { code: 0, signal: null }, sim.stderr());
  assert.equal(fs.existsSync(path.join(sim.state, 'listen')), false, 'the run files are removed');
  assert.equal(fs.existsSync(path.join(sim.state, 'control')), false);
});
