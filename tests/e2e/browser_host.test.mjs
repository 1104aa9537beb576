// Browser mode in Chromium. Each test starts the fixture server (browser
// mode with a fake controller, see hosts_fixture.h) on 127.0.0.1 with a port
// picked at run time; the page it serves is built from the embedded styles
// and page script. Run by ctest with BROWSER_FIXTURE set to the program.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import readline from 'node:readline';
import { chromium } from 'playwright-core';

const CHROMIUM = '/usr/bin/chromium';
const LOG_FOLDER = '/var/log/tarvolin test';

let browser;

before(async () => {
  assert.ok(process.env.BROWSER_FIXTURE, 'BROWSER_FIXTURE names the fixture server');
  assert.ok(fs.existsSync(CHROMIUM), `Chromium is required at ${CHROMIUM}`);
  browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  if (browser) await browser.close();
});

// Starts the fixture; resolves once it printed its address.
async function serve(t) {
  const proc = spawn(process.env.BROWSER_FIXTURE, [LOG_FOLDER], { stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => proc.on('exit', (code) => resolve(code)));
  const stop = async () => { proc.stdin.end(); return exited; };
  t.after(async () => { if (proc.exitCode === null) await stop(); });
  const lines = readline.createInterface({ input: proc.stdout });
  const first = await new Promise((resolve, reject) => {
    lines.once('line', resolve);
    proc.once('exit', (code) => reject(new Error(`fixture ended with ${code}`)));
  });
  const url = new URL(first.trim());
  assert.match(url.searchParams.get('token'), /^[0-9a-f]{32}$/, 'a 128-bit token');
  assert.equal(url.hostname, '127.0.0.1');
  return { url: url.href, port: Number(url.port), token: url.searchParams.get('token'), stop, exited };
}

async function openPage(t, server) {
  const context = await browser.newContext();
  t.after(() => context.close());
  const page = await context.newPage();
  const errors = [];
  const popups = [];
  const warnings = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'warning' || m.type() === 'error') warnings.push(m.text()); });
  context.on('page', (p) => { if (p !== page) popups.push(p.url()); });
  const stream = page.waitForResponse((r) => new URL(r.url()).pathname === '/events');
  await page.goto(server.url);
  assert.equal((await stream).status(), 200, 'the event stream is open');
  return { page, errors, popups, warnings };
}

// A plain HTTP request with headers of our choosing (fetch would set Host
// and Origin itself).
function request(port, { method = 'GET', path: p, headers = {}, body }) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method, path: p, headers }, (res) => {
      let data = '';
      res.on('data', (c) => { data += c; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: data }));
    });
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

test('a bound call settles after the pushes it made, in order, on one controller thread', async (t) => {
  const server = await serve(t);
  const { page, errors } = await openPage(t, server);

  const nav = await page.evaluate(() => hcCall('navigate', ['events']).then((r) => ({
    r,
    view: document.getElementById('view')?.textContent,
    active: document.querySelector('#nav .active')?.id,
    toast: document.getElementById('toasts').textContent,
  })));
  assert.deepEqual(nav, {
    r: { ok: true, oneThread: true }, view: 'events', active: 'nav-events',
    toast: 'navigated to events',
  });

  const kpi = await page.evaluate(() => hcCall('setSearch', ['x']).then(
    () => [...document.getElementById('kpi').children].map((c) => Number(c.textContent))));
  assert.deepEqual(kpi, Array.from({ length: 50 }, (_, i) => 49 - i), 'all 50 patches, in order');

  assert.deepEqual(await page.evaluate(() => hcCall('setRefresh', [5])), { ok: true, n: 5 });
  assert.deepEqual(await page.evaluate(() => hcCall('setRefresh', ['5'])),
    { ok: false, error: 'setRefresh: expected an integer' }, 'a rejected call');

  assert.deepEqual(await page.evaluate(() => hcCall('refreshNow', [])), { ok: true, pending: true });
  await page.waitForFunction(
    () => document.getElementById('toasts').textContent.includes('from another thread'));

  assert.deepEqual(await page.evaluate(() => hcCall('openLogFolder', [])), { ok: true });
  await page.waitForFunction(
    (folder) => document.getElementById('toasts').textContent.includes(folder), LOG_FOLDER);
  assert.deepEqual(errors, []);
});

test('a new document makes the page load it again', async (t) => {
  const server = await serve(t);
  const { page, errors } = await openPage(t, server);
  const before = await page.textContent('#statusbar');
  await page.evaluate(() => { window.oldDocument = true; });
  const reloaded = page.waitForResponse((r) => new URL(r.url()).pathname === '/events');
  // The call's own reply may come after its document is gone: not awaited.
  await page.evaluate(() => { hcCall('setLanguage', ['de']); });
  await reloaded;
  await page.waitForFunction((b) => document.getElementById('statusbar').textContent !== b, before);
  assert.equal(await page.evaluate(() => window.oldDocument), undefined, 'a fresh document');
  assert.deepEqual((await page.evaluate(() => hcCall('navigate', ['topology']))).ok, true,
    'calls work after the reload');
  assert.deepEqual(errors, []);
});

test('requests without the token, for another host or from a foreign origin are refused', async (t) => {
  const server = await serve(t);
  const own = `127.0.0.1:${server.port}`;
  const tok = `token=${server.token}`;
  const json = { 'Content-Type': 'application/json' };
  const cases = [
    { name: 'page', path: `/?${tok}`, headers: { Host: own }, want: 200 },
    { name: 'page without token', path: '/', headers: { Host: own }, want: 403 },
    { name: 'page with a wrong token', path: `/?token=${'0'.repeat(32)}`, headers: { Host: own }, want: 403 },
    { name: 'events without token', path: '/events', headers: { Host: own }, want: 403 },
    { name: 'call without token', method: 'POST', path: '/call/navigate', headers: { Host: own, ...json }, body: '["x"]', want: 403 },
    { name: 'upload without token', method: 'POST', path: '/upload', headers: { Host: own }, body: '', want: 403 },
    { name: 'rebound host name', path: `/?${tok}`, headers: { Host: `evil.example:${server.port}` }, want: 403 },
    { name: 'localhost', path: `/?${tok}`, headers: { Host: `localhost:${server.port}` }, want: 403 },
    { name: 'call from a foreign origin', method: 'POST', path: `/call/navigate?${tok}`, headers: { Host: own, Origin: 'http://evil.example', ...json }, body: '["x"]', want: 403 },
    { name: 'events for a foreign origin', path: `/events?${tok}`, headers: { Host: own, Origin: 'http://evil.example' }, want: 403 },
    { name: 'call from an opaque origin', method: 'POST', path: `/call/navigate?${tok}`, headers: { Host: own, Origin: 'null', ...json }, body: '["x"]', want: 403 },
    { name: 'call from the own origin', method: 'POST', path: `/call/setRefresh?${tok}`, headers: { Host: own, Origin: `http://${own}`, ...json }, body: '[3]', want: 200 },
    { name: 'unknown function', method: 'POST', path: `/call/noSuchThing?${tok}`, headers: { Host: own, ...json }, body: '[]', want: 404 },
    { name: 'arguments that are not a list', method: 'POST', path: `/call/setRefresh?${tok}`, headers: { Host: own, ...json }, body: '{"n":3}', want: 400 },
  ];
  for (const c of cases) {
    const res = await request(server.port, c);
    assert.equal(res.status, c.want, c.name);
    if (c.want === 403) assert.equal(res.body, 'forbidden', c.name);
  }
  const page = await request(server.port, { path: `/?${tok}`, headers: { Host: own } });
  assert.doesNotMatch(page.headers['content-security-policy'], /sandbox/,
    'a sandbox that allows scripts and the own origin protects nothing');
  assert.match(page.headers['content-security-policy'], /frame-src 'none'/);
  assert.equal(page.headers['cache-control'], 'no-store');
  assert.equal(page.headers['referrer-policy'], 'no-referrer');
  const call = await request(server.port, { method: 'POST', path: `/call/setRefresh?${tok}`, headers: { Host: own, ...json }, body: '[3]' });
  assert.deepEqual(JSON.parse(call.body), { ok: true, n: 3 });
  assert.match(call.headers['tarvolin-event-id'], /^[0-9]+$/);
});

test('the page cannot navigate away, open windows or frames, or submit forms', async (t) => {
  const server = await serve(t);
  const { page, popups, warnings } = await openPage(t, server);
  assert.deepEqual(warnings.filter((w) => /sandbox/i.test(w)), [], 'no sandbox warning on load');
  const away = [];
  page.on('request', (r) => { if (!r.url().startsWith(`http://127.0.0.1:${server.port}/`) && !r.url().startsWith('data:')) away.push(r.url()); });
  let navigations = 0;
  page.on('framenavigated', (f) => { if (f === page.mainFrame()) navigations += 1; });

  await page.evaluate(() => __setContent(
    '<a id="link" href="http://away.invalid/away">away</a>' +
    '<a id="blank" href="http://away.invalid/popup" target="_blank">popup</a>' +
    '<form id="form" action="http://away.invalid/form" method="post"><button id="submit">go</button></form>'));
  await page.click('#link');
  await page.click('#blank');
  await page.click('#submit');
  const opened = await page.evaluate(() => window.open('http://away.invalid/open') === null);
  const framed = await page.evaluate(() => new Promise((resolve) => {
    const frame = document.createElement('iframe');
    frame.src = '/?token=' + new URLSearchParams(location.search).get('token');
    frame.onload = () => {
      let reached = false;
      try { reached = !!frame.contentDocument?.getElementById('content'); } catch (e) { reached = false; }
      resolve(reached);
    };
    document.body.appendChild(frame);
  }));
  // A round trip through the server: anything the clicks started has begun.
  assert.equal((await page.evaluate(() => hcCall('navigate', ['nodes']))).ok, true);

  assert.equal(opened, true, 'window.open gives no window');
  assert.equal(framed, false, 'no frame shows a document');
  assert.equal(page.url(), server.url, 'still on the console page');
  assert.equal(navigations, 0);
  assert.deepEqual(popups, []);
  assert.deepEqual(away, []);
});

test('chosen certificate files reach the console as a drop; a cancelled choice picks nothing', async (t) => {
  const server = await serve(t);
  const { page, errors } = await openPage(t, server);
  const files = [
    { name: 'ops.crt', mimeType: 'application/x-x509-ca-cert', buffer: Buffer.from('CERTIFICATE') },
    { name: 'ops.key', mimeType: 'application/octet-stream', buffer: Buffer.from('KEY') },
    { name: 'ca.crt', mimeType: 'application/x-x509-ca-cert', buffer: Buffer.from('AUTHORITY') },
  ];
  const calls = [];
  page.on('request', (r) => {
    const p = new URL(r.url()).pathname;
    if (p.startsWith('/call/')) calls.push(p);
  });
  const choose = async (chosen, call) => {
    const reply = page.waitForResponse((r) => new URL(r.url()).pathname === call);
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#pick')]);
    assert.equal(chooser.isMultiple(), true, 'several files at once');
    assert.equal(await chooser.element().getAttribute('accept'), '.p12,.pfx,.crt,.pem,.key');
    await chooser.setFiles(chosen);
    return (await reply).json();
  };

  const dropped = await choose(files, '/call/dropCertificate');
  assert.equal(dropped.file, 'ops.crt');
  assert.deepEqual(dropped.files, files.map((f) => ({ name: f.name, data: f.buffer.toString('base64') })),
    'every chosen file, read whole by the page');
  await page.waitForFunction(() => document.getElementById('picked').textContent === 'ops.crt');

  calls.length = 0;
  const none = await choose([], '/call/pickCertificate');
  assert.equal(none.file, '', 'choosing nothing picks nothing');
  assert.deepEqual(calls, ['/call/pickCertificate'], 'and sends no file');
  assert.equal(await page.textContent('#picked'), '');

  const refused = await choose([files[1]], '/call/dropCertificate');
  assert.equal(refused.ok, false);
  await page.waitForFunction(() => document.getElementById('import-result').textContent === 'no certificate file');
  assert.deepEqual(errors, []);
  assert.equal(await server.stop(), 0);
});
