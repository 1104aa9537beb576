// The console in browser mode against a cluster whose every free text is
// hostile (tarvolin-cluster-sim serve --hostile): node names, sites,
// addresses, event texts, request lines, rules, settings, charters, Kerberos
// fields and failure messages all carry markup and script payloads, U+2028,
// U+202E and sometimes a 10 kB unbroken word. Every view and every dialog is
// opened the way an operator does; no payload may run, call a bound function
// or raise an error, every payload must read as plain text, and the layout
// must hold: the navigation keeps its width and nothing pushes the content
// area or a dialog wider than the window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';

import {
  PATIENCE_MS, consoleCommand, consoleEnv, consolePath, issueAndImport, privateFolder, run,
  startConsoleServing, startSimulator, useChromium, waitFor,
} from './console_harness.mjs';

// The payloads of the simulator's hostile mode, in the order it appends them
// after every text (tools/cluster-sim/sim/hostile.h).
const PAYLOADS = [
  '<img src=x onerror=window.__pwned=1>',
  '"><svg onload=window.__pwned=2>',
  "');window.__pwned=3;//",
  '&#39;',
  '</script><script>window.__pwned=4</script>',
  '\u2028',
  'javascript:window.__pwned=5',
  '\u202E',
];
const TAIL = PAYLOADS.join('');
const LONG = 'W'.repeat(10 * 1024);
const VIEWPORT = { width: 1440, height: 900 };
// Pixels a box may exceed its room by (sub-pixel rounding, a border).
const SLACK = 2;

const browser = useChromium();

// Where the shell's regions and an open dialog sit, measured in the page.
function measure(page) {
  return page.evaluate(() => {
    const box = (el) => {
      if (!el) return null;
      const r = el.getBoundingClientRect();
      return { left: r.left, right: r.right, width: r.width, overflow: el.scrollWidth - el.clientWidth };
    };
    // The innermost elements that reach past the right edge of their region,
    // named by tag and classes, for the failure message.
    const wide = (region) => {
      if (!region) return [];
      const limit = region.getBoundingClientRect().right;
      const out = new Set();
      for (const el of region.querySelectorAll('*')) {
        if (el.getBoundingClientRect().right <= limit + 2) continue;
        if ([...el.children].some((c) => c.getBoundingClientRect().right > limit + 2)) continue;
        const name = (e) => [e.tagName.toLowerCase(), ...e.classList].join('.');
        out.add(`${name(el)} in ${name(el.parentElement)}`);
      }
      return [...out].slice(0, 5);
    };
    return {
      wide: [...wide(document.getElementById('content')), ...wide(document.querySelector('#modals .modal'))],
      viewport: window.innerWidth,
      document: document.documentElement.scrollWidth - window.innerWidth,
      nav: box(document.getElementById('nav')),
      content: box(document.getElementById('content')),
      cmdbar: box(document.querySelector('.cmdbar')),
      status: box(document.getElementById('statusbar')),
      modal: box(document.querySelector('#modals .modal')),
    };
  });
}

test('hostile cluster texts stay plain text in every view and dialog, and the layout holds', async (t) => {
  const root = privateFolder(t);
  const sim = await startSimulator(t, root, [
    '--hostile', '--nodes', '6', '--failover', '--calm', '--action-delay', '200',
    // One refused apply, so a failure message of the cluster reaches a toast.
    '--fault', JSON.stringify({
      route: 'distribution_apply', status: 503, code: 'haproxy_unavailable',
      message: 'the load balancer does not answer', times: 1,
    }),
  ]);
  const config = await issueAndImport(root, sim);
  const served = await startConsoleServing(t, root, config);

  const context = await browser().newContext({ viewport: VIEWPORT });
  t.after(() => context.close());
  const page = await context.newPage();
  // Every policy violation the document reports, from its first script on,
  // and every notification shown, however briefly.
  await page.addInitScript(() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (e) => {
      window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`);
    });
    window.__toasts = [];
    new MutationObserver((records) => {
      for (const r of records) {
        for (const n of r.addedNodes) {
          if (n.classList?.contains('toast')) window.__toasts.push({ level: n.className, text: n.textContent });
        }
      }
    }).observe(document, { childList: true, subtree: true });
  });
  const toastsSeen = () => page.evaluate(() => window.__toasts);
  const errors = [];
  page.on('pageerror', (e) => errors.push(`page error: ${e}`));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(`console: ${m.text()}`); });
  page.on('dialog', (d) => { errors.push(`unexpected ${d.type()} box`); d.dismiss(); });
  // Every bound call the page makes, seen on the wire: the page cannot hide
  // one from this, whatever it does to fetch or hcCall.
  const calls = [];
  page.on('request', (req) => {
    const m = /^\/call\/([^?]+)/.exec(new URL(req.url()).pathname);
    if (m) calls.push(m[1]);
  });
  const expected = [];

  const content = page.locator('#content');
  const modal = page.locator('#modals .modal');
  const text = (locator) => locator.evaluate((el) => el.textContent);

  let navWidth;
  async function layoutHolds(where) {
    const m = await measure(page);
    navWidth ??= m.nav.width;
    assert.ok(m.document <= 0, `${where}: the document is ${m.document}px wider than the window`);
    assert.equal(m.nav.left, 0, `${where}: the navigation stays at the left edge`);
    assert.equal(m.nav.width, navWidth, `${where}: the navigation keeps its width`);
    for (const [name, b] of [['content', m.content], ['command bar', m.cmdbar], ['status bar', m.status]]) {
      assert.ok(b.right <= m.viewport + SLACK, `${where}: the ${name} ends at ${b.right}, past ${m.viewport}`);
    }
    assert.ok(m.content.overflow <= SLACK,
      `${where}: something in the content area is ${m.content.overflow}px too wide: ${m.wide}`);
    if (m.modal) {
      assert.ok(m.modal.left >= 0 && m.modal.right <= m.viewport + SLACK,
        `${where}: the dialog spans ${m.modal.left}..${m.modal.right} of ${m.viewport}`);
      assert.ok(m.modal.overflow <= SLACK,
        `${where}: the dialog's content is ${m.modal.overflow}px too wide: ${m.wide}`);
    }
  }

  // Every payload, in order and unchanged, as text of `locator`.
  async function showsPayloads(where, locator) {
    await waitFor(`${where} to show the hostile texts`, async () => (await text(locator)).includes(TAIL));
  }

  async function click(locator, call) {
    if (call) expected.push(call);
    await locator.click();
  }

  async function visit(view) {
    await click(page.locator(`#nav-${view}`), 'navigate');
    await page.locator(`#nav-${view}.active`).waitFor({ timeout: PATIENCE_MS });
    await showsPayloads(`the ${view} view`, content);
    await layoutHolds(`the ${view} view`);
  }

  await page.goto(served.url);
  await page.locator('#conn .conn.ok').waitFor({ timeout: PATIENCE_MS });
  await showsPayloads('the connection badge', page.locator('#conn'));
  await showsPayloads('the status bar', page.locator('#statusbar'));

  // The topology, the node grid, then a node's detail dialog opened from its
  // tile, and an action on it from there: the confirmation, then the action.
  await visit('topology');
  await visit('nodes');
  await click(page.locator('#tile-1'), 'openNode');
  await page.locator('#modals .modal.node-detail').waitFor({ timeout: PATIENCE_MS });
  await showsPayloads('the node detail dialog', modal);
  await layoutHolds('the node detail dialog');
  await click(page.locator('#modals [data-act="hcAsk"][data-action="drain"]'), 'prepareAction');
  const confirm = page.locator('#modals [data-act="hcConfirm"]');
  await confirm.waitFor({ timeout: PATIENCE_MS });
  await showsPayloads('the action confirmation', modal);
  await layoutHolds('the action confirmation');
  await click(confirm, 'nodeAction');
  await page.locator('#modals .modal').waitFor({ state: 'detached', timeout: PATIENCE_MS });

  for (const view of ['telemetry', 'requests', 'events', 'settings', 'itcharter']) {
    await visit(view);
  }
  // The action's record names the hostile node as plain text.
  await visit('actions');

  // A chart's hover tip shows the series names as text.
  await visit('telemetry');
  const hover = page.locator('svg.chart rect.hover').first();
  await hover.hover({ position: { x: 20, y: 20 } });
  await page.locator('#tip:not(.hidden)').waitFor({ timeout: PATIENCE_MS });
  await showsPayloads('the chart tip', page.locator('#tip'));

  // Kerberos diagnoses of node 3: hostile names never become part of a
  // repair command, and a recheck reports back.
  await visit('nodes');
  await click(page.locator('#tile-3'), 'openNode');
  await page.locator('#modals .modal.node-detail .krb-cmd').first().waitFor({ timeout: PATIENCE_MS });
  await showsPayloads('the Kerberos diagnosis', modal);
  const commands = await page.locator('#modals .krb-cmd').allTextContents();
  for (const cmd of commands) {
    for (const p of PAYLOADS) assert.ok(!cmd.includes(p), `a command carries ${JSON.stringify(p)}: ${cmd}`);
  }
  const toasts = (await toastsSeen()).length;
  await click(page.locator('#modals .krb-recheck'), 'recheckKerberos');
  await waitFor('the recheck report', async () => (await toastsSeen()).length > toasts);
  await layoutHolds('the Kerberos diagnosis');
  await click(page.locator('#modals .modal [data-act="hcCloseNode"]').first(), 'closeNode');
  await page.locator('#modals .modal').waitFor({ state: 'detached', timeout: PATIENCE_MS });

  // Distribution rules: the form for a new rule (hostile node names), the
  // form of a rule (its hostile name and sources in the fields), the delete
  // question, and the apply dialog whose refusal carries a hostile message.
  await visit('distribution');
  await click(page.locator('[data-act="hcNewRule"]').first(), 'newRule');
  await page.locator('#modals .modal.rule-form').waitFor({ timeout: PATIENCE_MS });
  await showsPayloads('the new rule form', modal);
  await layoutHolds('the new rule form');
  await page.locator('#modals .modal-foot [data-act="hcClose"]').click();
  await page.locator('#modals .modal').waitFor({ state: 'detached', timeout: PATIENCE_MS });

  await click(page.locator('a[data-act="hcEditRule"]').first(), 'editRule');
  await page.locator('#rf-name').waitFor({ timeout: PATIENCE_MS });
  assert.ok((await page.locator('#rf-name').inputValue()).endsWith(TAIL), 'the name field holds the hostile name');
  assert.ok((await page.locator('#rf-sources').inputValue()).includes(TAIL), 'the sources hold hostile text');
  await layoutHolds('the rule form');
  await page.locator('#modals .modal-foot [data-act="hcClose"]').click();
  await page.locator('#modals .modal').waitFor({ state: 'detached', timeout: PATIENCE_MS });

  await click(page.locator('[data-act="hcAskDeleteRule"]').first(), 'askDeleteRule');
  await page.locator('#modals [data-act="hcDeleteRule"]').waitFor({ timeout: PATIENCE_MS });
  await showsPayloads('the delete question', modal);
  await layoutHolds('the delete question');
  await page.locator('#modals .modal-foot [data-act="hcClose"]').click();
  await page.locator('#modals .modal').waitFor({ state: 'detached', timeout: PATIENCE_MS });

  await click(page.locator('[data-act="hcApplyRules"]').first(), 'askApplyRules');
  await page.locator('#modals .modal.rule-apply').waitFor({ timeout: PATIENCE_MS });
  await showsPayloads('the apply dialog', modal);
  await layoutHolds('the apply dialog');
  await click(page.locator('#modals [data-act="hcConfirmApply"]'), 'applyRules');
  await waitFor('the refusal of the apply, with the cluster\'s hostile message',
    async () => (await toastsSeen()).some((n) => n.level.includes('error') && n.text.includes(TAIL)));

  // The import view: the connection test reports the hostile cluster name.
  await click(page.locator('[data-act="hcNav"][data-view="profiles"]'), 'navigate');
  const test = page.locator('[data-act="hcTest"]').first();
  await test.waitFor({ timeout: PATIENCE_MS });
  await click(test, 'testConnection');
  await showsPayloads('the connection test', page.locator('#content [id^="test-"]').first());
  await layoutHolds('the import view');

  // The 10 kB word reached the page somewhere and was kept in bounds.
  await visit('diagnostics');
  assert.ok((await text(content)).includes(LONG), 'a 10 kB text is shown');

  // Nothing ran, nothing was called but what the operator did, nothing broke.
  assert.deepEqual(await page.evaluate(() => [typeof window.__pwned, window.__violations]),
    ['undefined', []]);
  assert.deepEqual(calls, expected, 'only the operator\'s own calls reached the console');
  assert.deepEqual(errors, []);
});

test('a direction override in the certificate\'s user name stays inside the name', async (t) => {
  const root = privateFolder(t);
  const sim = await startSimulator(t, root, ['--nodes', '2', '--calm']);
  const config = await issueAndImport(root, sim, { user: 'op\u202Eerator' });
  const port = sim.address.split(':').pop();

  // The terminal shows the override instead of obeying it.
  const listed = await run(...consoleCommand(['-config-dir', consolePath(config), '-headless']),
    { env: consoleEnv(root) });
  assert.ok(!/[\u202A-\u202E\u2066-\u2069]/.test(listed.stdout), listed.stdout);
  assert.ok(listed.stdout.includes(String.raw`op\u202Eerator` + '\\u2069@127.0.0.1:' + port),
    listed.stdout);

  // On the page the console's own "@127.0.0.1:port" reads left to right.
  const served = await startConsoleServing(t, root, config);
  const context = await browser().newContext();
  t.after(() => context.close());
  const page = await context.newPage();
  await page.goto(served.url);
  await page.locator('#conn .conn.ok').waitFor({ timeout: PATIENCE_MS });
  await page.locator('button[data-act="hcNav"][data-view="profiles"]').click();
  const row = page.locator('#content table.dg tbody b').first();
  await row.waitFor({ timeout: PATIENCE_MS });
  const order = await row.evaluate((el) => {
    const text = el.firstChild;
    const at = text.data.indexOf('@127');
    const left = (i) => {
      const r = document.createRange();
      r.setStart(text, i);
      r.setEnd(text, i + 1);
      return r.getBoundingClientRect().left;
    };
    return { at: left(at), colon: left(text.data.lastIndexOf(':')) };
  });
  assert.ok(order.at < order.colon, `"@" at ${order.at}, ":" at ${order.colon}`);
});
