// The shell, the page script and the styles in Chromium. page_fixture prints
// shells rendered from hand-made snapshots (a connected console, a locked
// one) and the patches of a later snapshot; the pages are loaded from files
// and the desktop host's message handler is replaced by a stub that records
// each call and settles it. Run by ctest with PAGE_FIXTURE set to the fixture
// program.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const CHROMIUM = '/usr/bin/chromium';

let browser;
let dir;
let pageUrl;
let lockedUrl;
let laterPatches;

// The texts of the connected fixture that carry markup (page_fixture.cpp).
const SEARCH = '"><img src=x onerror="window.__pwned = 2">';
const CLUSTER = 'Prod <img src=x onerror="window.__pwned = 3"> & \'A\'';
const ACTIVE_LB = 'lb-b"><b onmouseover="window.__pwned = 4">';
const ALGORITHM = 'roundrobin</b><img src=x onerror="window.__pwned = 5">';
const VERSION = '9.9 <script>window.__pwned = 1</script>';
const CSP = "default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; " +
  "font-src data:; img-src data:; connect-src 'self'";

const polish = JSON.parse(fs.readFileSync(new URL('../../web/locales/pol.json', import.meta.url)));

function fixture(mode) {
  return execFileSync(process.env.PAGE_FIXTURE, [mode],
    { maxBuffer: 64 << 20, env: { ...process.env, TZ: 'UTC' } });
}

before(async () => {
  assert.ok(process.env.PAGE_FIXTURE, 'PAGE_FIXTURE names the test page program');
  assert.ok(fs.existsSync(CHROMIUM), `Chromium is required at ${CHROMIUM}`);
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvolin-page-'));
  const write = (name, mode) => {
    const file = path.join(dir, name);
    fs.writeFileSync(file, fixture(mode));
    return pathToFileURL(file).href;
  };
  pageUrl = write('connected.html', 'connected');
  lockedUrl = write('locked.html', 'locked');
  laterPatches = JSON.parse(fixture('patches').toString());
  // launch() starts Chromium with a fresh temporary profile of its own.
  browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  if (browser) await browser.close();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

// Stands in for the desktop host before the page script runs: records every
// bound call and settles it with the reply set for its name ({ok: true} by
// default). Also records Content-Security-Policy violations.
function stubHost() {
  window.__calls = [];
  window.__replies = {};
  window.__csp = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__csp.push(`${e.violatedDirective} ${e.blockedURI}`);
  });
  window.webkit = {
    messageHandlers: {
      tarvolin: {
        postMessage(msg) {
          const m = JSON.parse(JSON.stringify(msg));
          window.__calls.push({ name: m.name, args: m.args });
          const reply = window.__replies[m.name] || { ok: true };
          queueMicrotask(() => window.__settle(m.id, JSON.stringify(reply)));
        },
      },
    },
  };
}

async function openPage(t, { clock = false, url = pageUrl } = {}) {
  const context = await browser.newContext();
  t.after(() => context.close());
  const page = await context.newPage();
  const requests = [];
  const errors = [];
  page.on('request', (r) => requests.push(r.url()));
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  await page.addInitScript(stubHost);
  if (clock) await page.clock.install();
  await page.goto(url);
  return { page, requests, errors };
}

async function assertClean({ page, errors }) {
  assert.deepEqual(errors, [], 'no script or console errors');
  assert.deepEqual(await page.evaluate(() => window.__csp), [], 'no policy violations');
}

const setContent = (page, html) => page.evaluate((h) => __setContent(h), html);
const calls = (page) => page.evaluate(() => window.__calls);

test('fonts and icons load from data URLs without a single request', async (t) => {
  const ctx = await openPage(t);
  // Latin-extended text in each weight makes every face of the text font load.
  await setContent(ctx.page, ['400', '600', '700']
    .map((w) => `<p style="font-weight:${w}">Tarvolin Łódź 1 234 €</p>`).join('') +
    '<i class="fa fa-server"></i><i class="fab fa-linux"></i>');
  await ctx.page.waitForFunction(
    () => [...document.fonts].every((f) => f.status === 'loaded' || f.status === 'error'));
  const faces = await ctx.page.evaluate(
    () => [...document.fonts].map((f) => `${f.family} ${f.weight} ${f.status}`).sort());
  assert.deepEqual(faces, [
    'FA5 900 loaded', 'FA5B 400 loaded',
    'Open Sans 400 loaded', 'Open Sans 400 loaded', 'Open Sans 600 loaded',
    'Open Sans 600 loaded', 'Open Sans 700 loaded', 'Open Sans 700 loaded',
  ]);
  assert.deepEqual(ctx.requests.filter((u) => !u.startsWith('data:')), [pageUrl]);
  await assertClean(ctx);
});

test('every icon the views use is drawn from the icon font', async (t) => {
  const icons = [
    'arrow-down', 'arrow-up', 'chart-line', 'check', 'chevron-right', 'circle', 'cube',
    'database', 'eraser', 'exchange-alt', 'exclamation-triangle', 'file-import', 'filter',
    'folder-open', 'heartbeat', 'history', 'id-card', 'info-circle', 'key', 'list-alt', 'lock',
    'microchip', 'network-wired', 'pause', 'pause-circle', 'pen', 'play', 'play-circle', 'plus',
    'power-off', 'project-diagram', 'random', 'save', 'search', 'server', 'sliders-h', 'spinner',
    'stethoscope', 'stopwatch', 'stream', 'sync-alt', 'tachometer-alt', 'times', 'toggle-off',
    'toggle-on', 'trash', 'user', 'user-check', 'user-shield'];
  const ctx = await openPage(t);
  await setContent(ctx.page, icons.map((n) => `<i class="fa fa-${n}"></i>`).join(' '));
  await ctx.page.evaluate(() => document.fonts.ready);
  const looks = await ctx.page.evaluate(() => [...document.querySelectorAll('#content i')].map(
    (i) => ({ family: getComputedStyle(i, '::before').fontFamily, width: i.getBoundingClientRect().width })));
  // The font the renderer actually used for each glyph, not just the one asked for.
  const cdp = await ctx.page.context().newCDPSession(ctx.page);
  await cdp.send('DOM.enable');
  await cdp.send('CSS.enable');
  const { root } = await cdp.send('DOM.getDocument', { depth: -1 });
  const { nodeIds } = await cdp.send('DOM.querySelectorAll', { nodeId: root.nodeId, selector: '#content i' });
  assert.equal(nodeIds.length, icons.length);
  for (const [k, name] of icons.entries()) {
    assert.equal(looks[k].family, 'FA5', `fa-${name}`);
    assert.ok(looks[k].width > 0, `fa-${name} has a width`);
    const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId: nodeIds[k] });
    assert.deepEqual(fonts.map((f) => [f.familyName, f.isCustomFont, f.glyphCount]),
                     [['Font Awesome 5 Free Solid', true, 1]], `fa-${name}`);
  }
  await assertClean(ctx);
});

test('content swaps run their scripts; patches replace, prepend with a cap and skip', async (t) => {
  const ctx = await openPage(t);
  const { page } = ctx;
  await setContent(page, `<script>window.ranContent = (window.ranContent || 0) + 1</script>
    <div id="r-lb"><b>old</b></div><div id="r-diag">kept</div><div id="r-events">x</div>
    <table><tbody id="req-body"><tr><td>r1</td></tr><tr><td>r2</td></tr></tbody></table>
    <input id="itc-filter" value="  ALI "><table><tbody id="itc-body"></tbody></table>
    <span id="itc-shown"></span>`);
  const got = await page.evaluate(() => {
    __patch([
      { selector: '#r-lb', html: '<i>new</i><script>window.ranPatch = 1</script>' },
      { selector: '#r-gone', html: '<i>nowhere</i>' },
      { selector: '#req-body', html: '<tr><td>n1</td></tr><tr><td>n2</td></tr>', mode: 'prepend', max: 3 },
      { selector: '#r-events', html: '' },
      { selector: '#itc-body', html: '<tr data-f="alice hr"><td>a</td></tr>' +
          '<tr data-f="bob hr"><td>b</td></tr><tr data-f="malik it"><td>m</td></tr>' },
    ]);
    const visible = () => [...document.querySelectorAll('#itc-body tr')]
      .filter((r) => r.style.display !== 'none').map((r) => r.textContent);
    const filtered = { rows: visible(), shown: document.getElementById('itc-shown').textContent };
    document.getElementById('itc-filter').value = '   ';
    __patch([]);
    return {
      ranContent: window.ranContent, ranPatch: window.ranPatch,
      lb: document.getElementById('r-lb').innerHTML.replace(/<script.*/, ''),
      diag: document.getElementById('r-diag').textContent,
      events: document.getElementById('r-events').innerHTML,
      rows: [...document.querySelectorAll('#req-body tr')].map((r) => r.textContent),
      filtered, unfiltered: { rows: visible(), shown: document.getElementById('itc-shown').textContent },
    };
  });
  assert.deepEqual(got, {
    ranContent: 1, ranPatch: undefined, lb: '<i>new</i>', diag: 'kept', events: '',
    rows: ['n1', 'n2', 'r1'],
    filtered: { rows: ['a', 'm'], shown: '2 /' },
    unfiltered: { rows: ['a', 'b', 'm'], shown: '' },
  });
  await assertClean(ctx);
});

test('a content that names its regions takes edits from their versions at once', async (t) => {
  const ctx = await openPage(t);
  const { page } = ctx;
  const got = await page.evaluate(() => {
    __setContent({
      html: '<div id="r-nodes"><p><span class="val">1</span></p></div><div id="r-other">o</div>',
      regions: { '#r-nodes': 7, '#r-absent': 8, '#r-other': 'not a version' },
    });
    __patch([
      { selector: '#r-nodes', ops: [[[0, 0], 'h', '2']], base: 7, v: 9 },
      { selector: '#r-other', ops: [[[], 'h', 'x']], base: 8, v: 10 },
    ]);
    return {
      nodes: document.getElementById('r-nodes').innerHTML,
      version: document.getElementById('r-nodes').hcVersion,
      other: document.getElementById('r-other').textContent,
      calls: window.__calls,
    };
  });
  // The region without a version is drawn again by the console instead.
  assert.deepEqual(got, {
    nodes: '<p><span class="val">2</span></p>', version: 9, other: 'o',
    calls: [{ name: 'redraw', args: [] }],
  });
  await assertClean(ctx);
});

test('a long list is split into chunks of whole rows and takes edits by item', async (t) => {
  const ctx = await openPage(t);
  const { page } = ctx;
  const got = await page.evaluate(() => {
    const tiles = (n, mark) => Array.from({ length: n },
      (_, i) => `<div class="card tile"><span class="val">${mark}${i}</span></div>`).join('');
    const list = () => document.querySelector('#r-nodegrid .grid');
    const read = () => {
      const chunks = [...list().children];
      const columns = getComputedStyle(chunks[0]).gridTemplateColumns.split(' ').length;
      return {
        chunked: chunks.every((c) => c.className === 'hc-chunk'),
        whole: chunks.slice(0, -1).every((c) => c.children.length % columns === 0),
        texts: [...list().querySelectorAll('.val')].map((v) => v.textContent),
      };
    };
    __setContent({ html: `<div id="r-nodegrid"><div class="grid tiles">${tiles(120, 'a')}</div></div>`,
                   regions: { '#r-nodegrid': 1 } });
    const first = read();
    // Paths count the items of the flat list the console wrote.
    __patch([{ selector: '#r-nodegrid', base: 1, v: 2,
               ops: [[[0, 100, 0], 'h', 'x'], [[0, 57], 'a', 'class', 'card tile dim']] }]);
    const edited = read();
    const dimmed = [...list().querySelectorAll('.dim .val')].map((v) => v.textContent);
    // New items in place of the old ones: the list is split again.
    __patch([{ selector: '#r-nodegrid', base: 2, v: 3, ops: [[[0], 'h', tiles(130, 'b')]] }]);
    const replaced = read();
    // A short list stays as it is.
    __patch([{ selector: '#r-nodegrid', html: `<div class="grid tiles">${tiles(5, 'c')}</div>`, v: 4 }]);
    return { first, edited, dimmed, replaced, short: list().children.length, calls: window.__calls };
  });
  const texts = (n, mark) => Array.from({ length: n }, (_, i) => `${mark}${i}`);
  assert.deepEqual(got.first, { chunked: true, whole: true, texts: texts(120, 'a') });
  const want = texts(120, 'a');
  want[100] = 'x';
  assert.deepEqual(got.edited.texts, want);
  assert.deepEqual(got.dimmed, ['a57']);
  assert.deepEqual(got.replaced, { chunked: true, whole: true, texts: texts(130, 'b') });
  assert.equal(got.short, 5);
  assert.deepEqual(got.calls, [], 'no redraw was asked for');
  await assertClean(ctx);
});

test('dialogs open and close; the navigation mark moves', async (t) => {
  const ctx = await openPage(t);
  const got = await ctx.page.evaluate(() => {
    const active = () => [...document.querySelectorAll('#nav .active')].map((a) => a.id);
    __modal('<div class="modal-back"><div class="modal" data-stop>Sure?</div></div>');
    const open = document.querySelector('#modals .modal')?.textContent;
    __modal('');
    const closed = document.getElementById('modals').innerHTML;
    const first = active();
    __setNav('nodes');
    const nodes = active();
    __setNav('nowhere');
    return { open, closed, first, nodes, none: active() };
  });
  assert.deepEqual(got, {
    open: 'Sure?', closed: '', first: ['nav-events'], nodes: ['nav-nodes'], none: [],
  });
  await assertClean(ctx);
});

test('toasts show plain text, then go away', async (t) => {
  const ctx = await openPage(t, { clock: true });
  const { page } = ctx;
  const toasts = () => page.evaluate(() => [...document.querySelectorAll('#toasts > *')]
    .map((e) => ({ cls: e.className, text: e.textContent, elements: e.children.length })));
  await page.evaluate(() => {
    __toast({ level: 'error', text: '<b>refused</b>' });
    __toast({ text: 'noted' });
    __toast({ level: 'ok', text: '' });
  });
  assert.deepEqual(await toasts(), [
    { cls: 'toast error', text: '<b>refused</b>', elements: 0 },
    { cls: 'toast info', text: 'noted', elements: 0 },
  ]);
  await page.clock.runFor(60_000);
  assert.deepEqual(await toasts(), []);

  // A notice whose text an open element already shows is skipped; once that
  // element is gone, it shows.
  await page.evaluate(() => {
    const line = document.createElement('div');
    line.id = 'rf-error';
    document.body.appendChild(line);
    __toast({ level: 'error', text: 'in the form', unless: '#rf-error' });
    line.remove();
    __toast({ level: 'error', text: 'form closed', unless: '#rf-error' });
  });
  assert.deepEqual(await toasts(), [{ cls: 'toast error', text: 'form closed', elements: 0 }]);
  await assertClean(ctx);
});

test('data-act elements call the bound functions with their data arguments', async (t) => {
  const ctx = await openPage(t, { clock: true });
  const { page } = ctx;
  await page.evaluate(() => {
    window.__replies.openNode = {
      ok: true,
      html: '<div class="modal-back" data-act="hcCloseNode"><div class="modal node-detail" ' +
            'data-stop data-tab="proxy"><p id="inside">body</p>' +
            '<button id="tab-system" data-act="hcNodeTab" data-tab="system">System</button></div></div>',
    };
    window.__replies.prepareAction = { ok: false, error: 'node busy' };
  });
  await setContent(page, `
    <div id="tile-7" class="card tile" tabindex="0" data-act="hcOpenNode" data-node="7">n7</div>
    <button id="ask" data-act="hcAsk" data-node="7" data-action="drain">Drain</button>
    <button id="bad-id" data-act="hcAsk" data-node="7x" data-action="drain">Bad</button>
    <button id="not-listed" data-act="__setContent">Other</button>`);

  await page.click('#tile-7');
  await page.waitForSelector('#modals .node-detail');
  await page.click('#inside');
  await page.click('#tab-system');
  assert.equal(await page.getAttribute('#modals .node-detail', 'data-tab'), 'system');
  await page.mouse.click(3, 3);
  await page.waitForFunction(() => document.getElementById('modals').innerHTML === '');

  await page.click('#ask');
  await page.click('#bad-id');
  await page.click('#not-listed');
  await page.focus('#tile-7');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#modals .node-detail');

  await page.fill('#search', 'abcde');
  await page.clock.runFor(1000);
  await page.waitForFunction(() => window.__calls.length >= 5);

  assert.deepEqual(await calls(page), [
    { name: 'openNode', args: [7] },
    { name: 'closeNode', args: [] },
    { name: 'prepareAction', args: [7, 'drain'] },
    { name: 'openNode', args: [7] },
    { name: 'setSearch', args: ['abcde'] },
  ]);
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.toast')]
    .map((e) => [e.className, e.textContent])), [['toast error', 'node busy']]);
  assert.ok(await page.isVisible('#not-listed'), 'an unlisted function is never called');
  await assertClean(ctx);
});

test('a notice or a tooltip with a very long text stays inside the window', async (t) => {
  const ctx = await openPage(t, { clock: true });
  const { page } = ctx;
  await page.setViewportSize({ width: 1280, height: 720 });
  const word = 'x'.repeat(10_000);
  await page.evaluate((w) => { for (let i = 0; i < 9; i++) __toast({ level: 'error', text: w }); }, word);
  const toasts = await page.evaluate(() => [...document.querySelectorAll('#toasts .toast')]
    .map((e) => ({ top: e.getBoundingClientRect().top, bottom: e.getBoundingClientRect().bottom,
      length: e.textContent.length })));
  assert.ok(toasts.length <= 6, `${toasts.length} notices at once`);
  for (const tb of toasts) {
    assert.ok(tb.top >= 0 && tb.bottom <= 720, `a notice from ${tb.top} to ${tb.bottom}`);
    assert.ok(tb.length <= 601, `${tb.length} characters`);
  }
  await page.clock.runFor(60_000);  // the notices go, and uncover the chart

  const tip = JSON.stringify({ x: [500], labels: [word], names: [word], keys: ['n1'], values: [['1 B/s']] })
    .replaceAll('"', '&quot;');
  await setContent(page, `<div id="r-chart"><svg class="chart" viewBox="0 0 1000 300" role="img">
      <line class="cursor" x1="0" x2="0" y1="16" y2="270" visibility="hidden"/>
      <rect class="hover" x="0" y="0" width="1000" height="300" fill="transparent" data-tip="${tip}"/>
    </svg></div>`);
  const box = await page.locator('svg.chart').boundingBox();
  await page.mouse.move(box.x + box.width - 5, box.y + 10);
  const shown = await page.evaluate(() => {
    const r = document.getElementById('tip').getBoundingClientRect();
    return { left: r.left, right: r.right, width: r.width, bottom: r.bottom };
  });
  assert.ok(shown.width > 0 && shown.width <= 400, `a tooltip ${shown.width}px wide`);
  assert.ok(shown.left >= 0 && shown.right <= 1280 && shown.bottom <= 720, JSON.stringify(shown));
  // The chart goes (the operator never left it): the tooltip goes too.
  await page.evaluate(() => __patch([{ selector: '#r-chart', html: '' }]));
  assert.equal(await page.evaluate(() => document.getElementById('tip').classList.contains('hidden')), true);
  await assertClean(ctx);
});

test('hovering a chart shows the nearest sample of the visible series', async (t) => {
  const ctx = await openPage(t);
  const { page } = ctx;
  const tip = JSON.stringify({
    x: [100, 500, 900], labels: ['10:00', '10:05', '10:10'], names: ['alpha', 'beta'],
    keys: ['n1', 'n2'], colors: ['#1c84c6', '#1ab394'],
    values: [['1 B/s', '2 B/s'], ['3 B/s', '4 B/s'], ['5 B/s', '6 B/s']],
  }).replaceAll('"', '&quot;');
  await setContent(page, `
    <label><input id="show-beta" type="checkbox" data-act="hcToggleSeries" data-key="n2">beta</label>
    <svg class="chart" viewBox="0 0 1000 300" preserveAspectRatio="none" role="img">
      <path class="series" data-key="n1" stroke="#1c84c6" d="M100 200 L900 100"/>
      <path class="series off" data-key="n2" stroke="#1ab394" d="M100 250 L900 150"/>
      <line class="cursor" x1="0" x2="0" y1="16" y2="270" visibility="hidden"/>
      <rect class="hover" x="64" y="16" width="920" height="254" fill="transparent" data-tip="${tip}"/>
    </svg>`);
  const box = await page.locator('svg.chart').boundingBox();
  const at = (vx) => page.mouse.move(box.x + (vx * box.width) / 1000, box.y + box.height / 2);
  const read = () => page.evaluate(() => {
    const tipEl = document.getElementById('tip');
    const cursor = document.querySelector('line.cursor');
    return {
      hidden: tipEl.classList.contains('hidden'),
      head: tipEl.querySelector('.tip-head')?.textContent,
      rows: [...tipEl.querySelectorAll('.tip-row')].map((r) => [...r.children].map((c) => c.textContent)),
      cursor: [cursor.getAttribute('x1'), cursor.getAttribute('visibility')],
    };
  });

  await at(480);
  assert.deepEqual(await read(), {
    hidden: false, head: '10:05', rows: [['alpha', '3 B/s']], cursor: ['500', 'visible'],
  });
  await page.click('#show-beta');
  await at(880);
  assert.deepEqual(await read(), {
    hidden: false, head: '10:10', rows: [['alpha', '5 B/s'], ['beta', '6 B/s']], cursor: ['900', 'visible'],
  });
  await page.mouse.move(box.x + box.width / 2, box.y + box.height + 40);
  const left = await read();
  assert.deepEqual([left.hidden, left.cursor[1]], [true, 'hidden']);
  await assertClean(ctx);
});

// What a shell looks like to the operator: element shapes as "tag#id.class",
// texts as the DOM holds them, so markup in a value would show up as
// elements, not as the text below.
function readShell() {
  const all = (s) => [...document.querySelectorAll(s)];
  const shape = (e) => e.tagName.toLowerCase() + (e.id ? `#${e.id}` : '') +
    [...e.classList].map((c) => `.${c}`).join('');
  const options = (s) => all(`${s} option`).map((o) => [o.value, o.textContent, o.selected]);
  const conn = document.querySelector('#conn > .conn');
  const search = document.getElementById('search');
  return {
    lang: document.documentElement.lang,
    csp: document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.content,
    title: document.title,
    body: [...document.body.children].map(shape),
    shell: [...document.querySelector('.app-shell').children].map(shape),
    titlebar: [...document.querySelector('.titlebar').children].map(shape),
    cmdbar: [...document.querySelector('.cmdbar').children].map(shape),
    cmdTexts: all('.cmdbar > button, .cmdbar > label').map((e) => e.textContent),
    search: search && { max: search.maxLength, placeholder: search.placeholder, value: search.value },
    langs: options('#lang'),
    refresh: options('#refresh'),
    conn: conn && {
      classes: conn.className, tooltip: conn.title,
      badge: conn.querySelector('.badge').className,
      icon: conn.querySelector('.badge i').className,
      title: conn.querySelector('.title').textContent, sub: conn.querySelector('.sub').textContent,
    },
    kpi: all('#kpi > *').map((k) => [shape(k), k.firstChild.textContent,
      shape(k.querySelector('.val')), k.querySelector('.val').textContent]),
    navHead: document.querySelector('#nav .nav-head')?.textContent,
    nav: all('#nav a').map((a) => [shape(a), a.getAttribute('data-act'), a.getAttribute('data-view'),
      a.querySelector('i').className, a.textContent]),
    status: all('#statusbar > *').map((s) => [shape(s), s.textContent]),
    statusVals: all('#statusbar .val').map(shape),
  };
}

// Whether anything in a value turned into markup or script.
function readInjection() {
  const all = [...document.querySelectorAll('*')];
  return {
    pwned: window.__pwned ?? null,
    foreign: document.querySelectorAll('img, #kpi b b, #statusbar b b').length,
    scripts: document.scripts.length,
    handlers: all.flatMap((e) => [...e.attributes].map((a) => a.name).filter((n) => n.startsWith('on'))),
    acts: [...new Set(all.map((e) => e.getAttribute('data-act')).filter((a) => a))].sort(),
  };
}

const connectedNav = (active, { itcharter = true } = {}) => [
  ['topology', 'fa-project-diagram', 'Topology'], ['nodes', 'fa-server', 'Nodes'],
  ['nodetable', 'fa-table', 'Node table'],
  ['telemetry', 'fa-chart-line', 'Telemetry'], ['requests', 'fa-stream', 'Requests'],
  ['events', 'fa-list-alt', 'Events'], ['actions', 'fa-history', 'Action log'],
  ['distribution', 'fa-random', 'Distribution'], ['itcharter', 'fa-user-check', 'IT charter'],
  ['settings', 'fa-sliders-h', 'Settings'], ['diagnostics', 'fa-stethoscope', 'Diagnostics'],
].filter(([id]) => itcharter || id !== 'itcharter').map(([id, icon, label]) => [
  `a#nav-${id}` + (id === active ? '.active' : '') + (id === 'requests' ? '.unavailable' : ''),
  'hcNav', id, `fa ${icon}`, label]);

test('the connected shell shows the cluster, its figures and the offered views', async (t) => {
  const ctx = await openPage(t);
  const sub = 'Connected · RTT 1234 ms · sync 14:03:09 — the certificate expires on 2030-01-02';
  assert.deepEqual(await ctx.page.evaluate(readShell), {
    lang: 'en', csp: CSP, title: 'Tarvolin Console',
    body: ['div.app-shell', 'div#modals', 'div#toasts', 'div#tip.tooltip.hidden', 'script'],
    shell: ['header.titlebar', 'div.cmdbar', 'nav#nav', 'main#content', 'footer#statusbar'],
    titlebar: ['span.brand', 'input#search', 'select#lang'],
    cmdbar: ['div#conn', 'button.btn', 'button.btn', 'label.muted', 'select#refresh', 'span.spacer',
             'div#kpi'],
    cmdTexts: ['Clusters', 'Refresh', 'Every'],
    search: { max: 128, placeholder: 'Search node, address or site', value: SEARCH },
    langs: [['fr', 'FR', false], ['en', 'EN', true], ['de', 'DE', false], ['es', 'ES', false],
            ['it', 'IT', false], ['po', 'PT', false], ['br', 'BR', false], ['pol', 'PL', false]],
    refresh: [['2', '2 s', false], ['5', '5 s', false], ['10', '10 s', true], ['30', '30 s', false],
              ['60', '60 s', false]],
    conn: {
      classes: 'conn ok', tooltip: sub, badge: 'badge plain st-up', icon: 'fa fa-circle',
      title: `${CLUSTER} (10.0.0.5:8443)`, sub,
    },
    kpi: [['span.fresh', 'Algorithm', 'b.val', ALGORITHM], ['span.fresh', 'Throughput', 'b.val', '4.0 KB/s'],
          ['span.fresh', 'Nodes', 'b.val', '2/3']],
    navHead: 'Views',
    nav: connectedNav('events'),
    status: [['span.item.fresh', ' Health 97%'], ['span.item.fresh', 'Sockets 12,345'],
             ['span.item.fresh', 'Egress 2.5 KB/s | Ingress 1.5 KB/s'],
             ['span.item.fresh', 'Latency 3.46 ms'], ['span.item', `Active load balancer ${ACTIVE_LB}`],
             ['span.version', `Tarvolin Console ${VERSION}`]],
    statusVals: Array(6).fill('b.val'),
  });
  await assertClean(ctx);
});

test('the locked shell drops search and refresh and offers only the import entry', async (t) => {
  const ctx = await openPage(t, { url: lockedUrl });
  const shell = await ctx.page.evaluate(readShell);
  assert.deepEqual(shell, {
    lang: 'pl', csp: CSP, title: 'Tarvolin Console',
    body: ['div.app-shell', 'div#modals', 'div#toasts', 'div#tip.tooltip.hidden', 'script'],
    shell: ['header.titlebar', 'div.cmdbar', 'nav#nav', 'main#content', 'footer#statusbar'],
    titlebar: ['span.brand', 'select#lang'],
    cmdbar: ['div#conn', 'button.btn', 'span.spacer', 'div#kpi'],
    cmdTexts: [polish['cmd.clusters']],
    search: null,
    langs: [['fr', 'FR', false], ['en', 'EN', false], ['de', 'DE', false], ['es', 'ES', false],
            ['it', 'IT', false], ['po', 'PT', false], ['br', 'BR', false], ['pol', 'PL', true]],
    refresh: [],
    conn: {
      classes: 'conn locked', tooltip: polish['conn.import_first'], badge: 'badge plain st-down',
      icon: 'fa fa-circle', title: polish['conn.none'], sub: polish['conn.import_first'],
    },
    kpi: [],
    navHead: polish['nav.head'],
    nav: [['a.active', null, null, 'fa fa-key', polish['nav.import']]],
    status: [
      ['span.item.unknown', ` ${polish['status.health']} ${polish.na}`],
      ['span.item.unknown', `${polish['status.sockets']} ${polish.na}`],
      ['span.item.unknown', `${polish['status.egress']} ${polish.na} | ${polish['status.ingress']} ${polish.na}`],
      ['span.item.unknown', `${polish['status.latency']} ${polish.na}`],
      ['span.version', 'Tarvolin Console 9.9'],
    ],
    statusVals: Array(5).fill('b.val.na'),
  });
  // The import entry does nothing when clicked, and a navigation mark
  // elsewhere leaves it marked.
  await ctx.page.click('#nav a');
  await ctx.page.evaluate(() => __setNav('topology'));
  assert.deepEqual(await ctx.page.evaluate(() => document.querySelector('#nav a').className), 'active');
  assert.deepEqual(await calls(ctx.page), []);
  await assertClean(ctx);
});

test('a hidden figure shows an em dash beside its label', async (t) => {
  const ctx = await openPage(t, { url: lockedUrl });
  const figures = await ctx.page.evaluate(() =>
    [...document.querySelectorAll('#statusbar .item.unknown .val')].map((el) => {
      const after = getComputedStyle(el, '::after');
      return { dash: after.content, visible: after.visibility };
    }));
  assert.ok(figures.length >= 4, 'the status bar\'s figures');
  for (const f of figures) {
    assert.equal(f.dash, '"\u2014"');
    assert.equal(f.visible, 'visible');
  }
  await assertClean(ctx);
});

test('markup and script in snapshot texts stay text, in the page and in its patches', async (t) => {
  const want = {
    pwned: null, foreign: 0, scripts: 1, handlers: [],
    acts: ['hcClearEvents', 'hcNav', 'hcRefreshNow', 'hcSearch', 'hcSetLanguage', 'hcSetRefresh'],
  };
  const ctx = await openPage(t);
  // Hovering every element gives a stray mouseover handler its chance.
  for (const sel of ['#kpi', '#statusbar .item:nth-child(5)', '#conn .title']) await ctx.page.hover(sel);
  assert.deepEqual(await ctx.page.evaluate(readInjection), want);
  await ctx.page.evaluate((list) => __patch(list), laterPatches);
  assert.deepEqual(await ctx.page.evaluate(readInjection), want);
  assert.deepEqual(
    await (await openPage(t, { url: lockedUrl })).page.evaluate(readInjection),
    { ...want, acts: ['hcImport', 'hcNav', 'hcPick', 'hcSetLanguage'] });
  await assertClean(ctx);
});

test('chrome and navigation patches of a later snapshot update the live shell', async (t) => {
  const ctx = await openPage(t);
  assert.deepEqual(laterPatches.map((p) => [p.selector, p.mode ?? '', p.max ?? 0]),
    [['#conn', '', 0], ['#kpi', '', 0], ['#statusbar', '', 0], ['#nav', '', 0]]);
  await ctx.page.evaluate((list) => __patch(list), laterPatches);
  const shell = await ctx.page.evaluate(readShell);
  assert.deepEqual(shell.conn, {
    classes: 'conn stale', tooltip: 'Old data (3 min) — the cluster stopped answering',
    badge: 'badge plain st-draining', icon: 'fa fa-circle', title: `${CLUSTER} (10.0.0.5:8443)`,
    sub: 'Old data (3 min) — the cluster stopped answering',
  });
  assert.deepEqual(shell.kpi.map((k) => k[0]), ['span.stale', 'span.stale', 'span.stale']);
  assert.deepEqual(shell.status.map((s) => s[0]), ['span.item.stale', 'span.item.stale',
    'span.item.stale', 'span.item.stale', 'span.item', 'span.version']);
  assert.deepEqual(shell.nav, connectedNav('events', { itcharter: false }));
  // Stale figures are greyed, not hidden.
  assert.deepEqual(await ctx.page.evaluate(() => {
    const val = document.querySelector('#kpi .val');
    return [getComputedStyle(val).color, getComputedStyle(val).visibility];
  }), ['rgb(154, 160, 166)', 'visible']);
  await assertClean(ctx);
});

test('the shell controls call their bound functions', async (t) => {
  const ctx = await openPage(t);
  const { page } = ctx;
  await page.click('#nav-telemetry');
  await page.click('#nav-requests');
  await page.focus('#nav-nodes');
  await page.keyboard.press('Enter');
  await page.click('.cmdbar button[data-view="profiles"]');
  await page.click('.cmdbar button[data-act="hcRefreshNow"]');
  await page.selectOption('#lang', 'fr');
  await page.selectOption('#refresh', '30');
  await page.waitForFunction(() => window.__calls.length >= 7);
  assert.deepEqual(await calls(page), [
    { name: 'navigate', args: ['telemetry'] },
    { name: 'navigate', args: ['requests'] },
    { name: 'navigate', args: ['nodes'] },
    { name: 'navigate', args: ['profiles'] },
    { name: 'refreshNow', args: [] },
    { name: 'setLanguage', args: ['fr'] },
    { name: 'setRefresh', args: [30] },
  ]);
  await assertClean(ctx);
});
