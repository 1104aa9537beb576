// The boundary of the console's page in browser mode, in Chromium: script
// running in the console's document (as an injection would) cannot take the
// page elsewhere, open windows or frames, run inline handlers or script
// elements, or call the console from a frame; and a page of another origin
// on the same machine (another 127.0.0.1 port) cannot call it or listen to
// its pushes, token or not. The controller shows whether a call got through:
// every forged call asks to show the events view, and the page must stay on
// the topology.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';

import {
  PATIENCE_MS, issueAndImport, privateFolder, startConsoleServing, startSimulator, useChromium,
  waitFor,
} from './console_harness.mjs';

const browser = useChromium();

// A page of another origin: a plain HTTP server on another loopback port
// whose one document runs `script` and is closed when the test ends.
async function foreignSite(t, script) {
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(`<!DOCTYPE html><html><body><script>${script}</script></body></html>`);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => new Promise((resolve) => server.close(resolve)));
  return `http://127.0.0.1:${server.address().port}/`;
}

// What the foreign page tries against the console at `base` with `token`;
// each attempt reports how it ended into window.results.
function foreignAttempts(base, token) {
  return `
window.results = {};
const call = (name, token, init) => fetch(base + '/call/navigate' + (token ? '?token=' + token : ''),
  Object.assign({ method: 'POST', body: '["events"]' }, init))
  .then((r) => r.type === 'opaque' ? 'opaque' : 'status ' + r.status, (e) => 'failed: ' + e.name)
  .then((how) => { results[name] = how; });
const base = ${JSON.stringify(base)};
const token = ${JSON.stringify(token)};
call('simple call with the token', token, { headers: { 'Content-Type': 'text/plain' } });
call('simple call without the token', '', { headers: { 'Content-Type': 'text/plain' } });
call('JSON call with the token', token, { headers: { 'Content-Type': 'application/json' } });
call('blind call with the token', token, { mode: 'no-cors', headers: { 'Content-Type': 'text/plain' } });
const es = new EventSource(base + '/events?token=' + token);
let pushes = 0;
es.onmessage = () => { pushes++; };
['__setContent', '__patch', '__toast', '__setNav', 'reload'].forEach((n) => es.addEventListener(n, () => { pushes++; }));
es.onerror = () => { results['push stream'] = 'closed after ' + pushes + ' pushes'; es.close(); };
`;
}

test('the console page stays itself and only its own document calls the console', async (t) => {
  const root = privateFolder(t);
  const sim = await startSimulator(t, root, ['--nodes', '3', '--calm']);
  const config = await issueAndImport(root, sim);
  const served = await startConsoleServing(t, root, config);
  const base = `http://127.0.0.1:${served.port}`;

  const context = await browser().newContext();
  t.after(() => context.close());
  const page = await context.newPage();
  await page.addInitScript(() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (e) => {
      window.__violations.push(e.effectiveDirective);
    });
  });
  // Every call that leaves any page of the browser, and what it was answered.
  const calls = [];
  context.on('request', (req) => {
    const url = new URL(req.url());
    if (url.port === String(served.port) && url.pathname.startsWith('/call/')) {
      calls.push({ from: req.frame().url(), call: url.pathname, main: req.frame() === page.mainFrame() });
    }
  });
  const answers = [];
  context.on('response', (res) => {
    const url = new URL(res.url());
    if (url.port === String(served.port) && res.request().frame().page() !== page) {
      answers.push(`${url.pathname} ${res.status()}`);
    }
  });

  await page.goto(served.url);
  await page.locator('#nav-topology.active').waitFor({ timeout: PATIENCE_MS });
  await page.evaluate(() => { window.__same = true; });

  // One call of the page's own, answered after everything before it.
  const roundTrip = () => page.evaluate(() => hcCall('setRefresh', [5]));
  const stillHere = async (what) => {
    assert.deepEqual(await roundTrip(), { ok: true }, `${what}: the page's own call works`);
    assert.equal(page.url(), served.url, `${what}: the page stays at its address`);
    assert.deepEqual(await page.evaluate(() => [window.__same, typeof window.__pwned]), [true, 'undefined'],
      `${what}: the same document, nothing of the attempt ran`);
    assert.equal(await page.locator('#nav .active').getAttribute('id'), 'nav-topology',
      `${what}: no forged call reached the console`);
    assert.equal(context.pages().length, 1, `${what}: no other window`);
  };

  // A frame that would call the console from inside the console's origin.
  const framed = (token) => `<script>fetch('/call/navigate${token ? `?token=${served.token}` : ''}', `
    + `{method: 'POST', headers: {'Content-Type': 'application/json'}, body: '["events"]'})`
    + `.then(() => { parent.__pwned = 'frame'; });</script>`;
  const attempts = [
    { name: 'leaving for another site', directive: null,
      run: () => { window.location = 'https://example.invalid/'; } },
    { name: 'a link to another site', directive: null,
      run: () => {
        const a = document.createElement('a');
        a.href = 'https://example.invalid/link';
        document.body.appendChild(a);
        a.click();
      } },
    { name: 'a new window', directive: null,
      run: () => { if (window.open('https://example.invalid/open') !== null) window.__pwned = 'window'; } },
    { name: 'a srcdoc frame calling with the token', directive: null, html: framed(true) },
    { name: 'a srcdoc frame calling without the token', directive: null, html: framed(false) },
    { name: 'a data: frame calling with the token', directive: 'frame-src',
      src: `data:text/html,${encodeURIComponent(framed(true).replace("'/call", `'${base}/call`))}` },
    { name: 'a form posting a call', directive: null,
      run: (token) => {
        const f = document.createElement('form');
        f.method = 'post';
        f.action = `/call/navigate?token=${token}`;
        document.body.appendChild(f);
        f.submit();
      } },
    { name: 'an inline error handler', directive: 'script-src-attr',
      run: () => { document.body.insertAdjacentHTML('beforeend', '<img src="data:," onerror="window.__pwned=6">'); } },
    { name: 'an inline click handler', directive: 'script-src-attr',
      run: () => {
        document.body.insertAdjacentHTML('beforeend', '<button id="forged" onclick="window.__pwned=7">x</button>');
        document.getElementById('forged').click();
      } },
    { name: 'a script element', directive: 'script-src-elem',
      run: () => {
        const s = document.createElement('script');
        s.text = 'window.__pwned = 8';
        document.body.appendChild(s);
      } },
  ];
  for (const a of attempts) {
    const before = await page.evaluate(() => window.__violations.length);
    if (a.run) {
      await page.evaluate(a.run, served.token).catch((e) => assert.fail(`${a.name}: ${e}`));
    } else {
      // The frame's load event fires whether its content was let in or not.
      await page.evaluate(({ html, src }) => new Promise((resolve) => {
        const f = document.createElement('iframe');
        f.onload = resolve;
        if (html) f.srcdoc = html;
        else f.src = src;
        document.body.appendChild(f);
      }), { html: a.html, src: a.src });
    }
    if (a.directive) {
      await waitFor(`${a.name} to be refused by the page's policy`, () => page.evaluate(
        ({ from, directive }) => window.__violations.slice(from).includes(directive),
        { from: before, directive: a.directive }));
    }
    await stillHere(a.name);
  }
  assert.ok(calls.every((c) => c.main && c.call === '/call/setRefresh'),
    `only the page's own calls left the browser: ${JSON.stringify(calls)}`);

  // Another origin on the same machine, with the token in hand.
  const site = await foreignSite(t, foreignAttempts(base, served.token));
  const other = await context.newPage();
  await other.goto(site);
  const results = await waitFor('the foreign page to finish', async () => {
    const r = await other.evaluate(() => window.results);
    return Object.keys(r).length === 5 ? r : null;
  });
  assert.deepEqual(results, {
    'simple call with the token': 'failed: TypeError',
    'simple call without the token': 'failed: TypeError',
    'JSON call with the token': 'failed: TypeError',
    'blind call with the token': 'opaque',
    'push stream': 'closed after 0 pushes',
  });
  assert.ok(answers.length > 0 && answers.every((a) => a.endsWith(' 403')),
    `the console refused every request of the foreign page: ${answers}`);
  await other.close();
  await stillHere('the foreign page');
});
