// The distribution rules and the Kerberos recheck as an operator meets them in
// browser mode: the real console in Chromium against the simulated cluster.
// Rules are created, refused, edited, moved, toggled, deleted and applied
// through the page's own forms and dialogs; the cluster's refusals come from
// simulator faults; the recheck runs against a slowed simulator to show that a
// second click while one runs starts nothing. Run by ctest with
// TARVOLIN_CONSOLE and TARVOLIN_CLUSTER_SIM set to the two programs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import { promisify } from 'node:util';

import {
  PATIENCE_MS, issueAndImport, logRecords, privateFolder, programs, startConsoleServing,
  startSimulator, useChromium, waitFor,
} from './console_harness.mjs';

const run = promisify(execFile);

// The English texts the operator reads (web/locales/en.json).
const TEXT = {
  errName: 'Give the rule a name (64 characters at most).',
  errSources: 'Give between 1 and 1024 source addresses, one per line, without spaces.',
  errNodes: 'Choose at least one node.',
  errOrder: 'The order must be a number between 1 and 1000000.',
  pending: 'Some changes are not applied on the load balancer yet.',
  saved: (name) => `Rule ${name} saved.`,
  moved: 'Rule moved. Apply the rules to put the change into effect.',
  disabledOK: 'Rule disabled. Apply the rules to put the change into effect.',
  enabledOK: 'Rule enabled. Apply the rules to put the change into effect.',
  deleted: 'Rule deleted. Apply the rules to put the change into effect.',
  deleteText: (name) => `Delete the rule ${name}? This cannot be undone.`,
  applyDisabled: (n) => `Disabled rules left out: ${n}.`,
  applied: 'Distribution rules applied on the load balancer.',
  unchanged: 'Nothing to apply: the load balancer already uses these rules.',
  recheck: 'Check again now',
  lbSubtitle: 'Cluster keytab on the load balancer',
  nodeCopy: "This node uses the copy of the cluster's keytab sent by the load balancer.",
  recheckDone: (n) => `The load balancer's keytab is working again. Nodes asked to check again: ${n}. Their state updates within a few seconds.`,
};

const browser = useChromium();

// Changes the running simulator's switches.
async function control(sim, command) {
  const { simBin } = programs();
  await run(simBin, ['control', '--state', sim.state, JSON.stringify(command)]);
}

// A calm simulated cluster of six nodes, the console serving its page, and
// Chromium showing it. Every toast the page shows is recorded as it appears,
// so a test can count them after they fade.
async function openConsole(t) {
  const root = privateFolder(t);
  const sim = await startSimulator(t, root, ['--nodes', '6', '--calm', '--verbose']);
  const config = await issueAndImport(root, sim);
  const served = await startConsoleServing(t, root, config);
  // A desktop-sized window: at 1280 by 720 the tall rule form reaches under
  // the toasts, and an error toast covers its Save button for 12 s.
  const context = await browser().newContext({ viewport: { width: 1600, height: 1000 } });
  t.after(() => context.close());
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.addInitScript(() => {
    window.seenToasts = [];
    new MutationObserver((changes) => {
      for (const c of changes) {
        for (const n of c.addedNodes) {
          if (n.nodeType === 1 && n.classList.contains('toast')) {
            const level = [...n.classList].find((k) => k !== 'toast') ?? '';
            window.seenToasts.push({ level, text: n.textContent });
          }
        }
      }
    }).observe(document, { childList: true, subtree: true });
  });
  await page.goto(served.url);
  await page.locator('#nav .active').waitFor({ timeout: PATIENCE_MS });
  return { sim, config, served, page, errors };
}

// Ctrl-C ends the console with exit code 0 (with the sanitizers: nothing
// leaked or misused on the way).
async function stopsCleanly(served) {
  assert.deepEqual(await served.stop('SIGINT'), { code: 0, signal: null }, served.stderr());
}

const toasts = (page) => page.evaluate(() => window.seenToasts);

// Waits for a toast with this level and text, shown after the first `since`
// toasts; returns how many toasts the page has shown by then.
async function waitToast(page, since, level, text) {
  try {
    return await waitFor(`the ${level} toast "${text}"`, async () => {
      const all = await toasts(page);
      const found = all.slice(since).some((x) => x.level === level && x.text === text);
      return found ? all.length : false;
    });
  } catch (e) {
    e.message += `; toasts shown: ${JSON.stringify((await toasts(page)).slice(since))}`;
    throw e;
  }
}

// The rule table as the operator reads it, one record per row.
function readRules(page) {
  return page.$$eval('#r-distribution table.dist tbody tr', (rows) => rows.map((tr) => {
    const td = tr.querySelectorAll('td');
    const buttons = td[5].querySelectorAll('button');
    return {
      id: tr.id,
      rank: td[0].querySelector('.mono').textContent,
      up: !td[0].querySelectorAll('button')[0].disabled,
      down: !td[0].querySelectorAll('button')[1].disabled,
      name: td[1].textContent,
      dim: tr.classList.contains('dim'),
      sources: [...td[2].querySelectorAll('.chip')].map((c) => c.textContent),
      allSources: td[2].title,
      nodes: [...td[3].querySelectorAll('.chip')].map((c) => c.textContent),
      state: td[4].textContent,
      toggle: buttons[0].title,
    };
  }));
}

async function waitRules(page, what, check) {
  return waitFor(what, async () => {
    const rules = await readRules(page);
    return check(rules) ? rules : false;
  });
}

const exactly = (text) => new RegExp('^' + text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&') + '$');
const row = (page, name) => page.locator('#r-distribution tbody tr', {
  has: page.locator('td:nth-child(2)', { hasText: exactly(name) }),
});
const form = (page) => page.locator('#modals .modal.rule-form');

// Fills the open rule form the way an operator types into it.
async function fillForm(page, { name, sources, nodes, order, enabled }) {
  if (name !== undefined) await page.fill('#rf-name', name);
  if (sources !== undefined) await page.fill('#rf-sources', sources);
  if (nodes !== undefined) {
    for (const box of await page.locator('.rf-node-cb').all()) {
      await box.setChecked(nodes.includes(Number(await box.getAttribute('value'))));
    }
  }
  if (order !== undefined) await page.fill('#rf-order', order);
  if (enabled !== undefined) await page.locator('#rf-enabled').setChecked(enabled);
}

async function saveForm(page) {
  const reply = page.waitForResponse((r) => r.url().includes('/call/saveRule'));
  await form(page).locator('button[data-act="hcSaveRule"]').click();
  return (await reply).json();
}

// The sim's answered requests to a route, from its --verbose lines.
const answered = (sim, method, route) =>
  sim.stderr().split('\n').filter((l) => l.startsWith(`${method} /tarvolin/console/${route} `));

// The edited rule's name: markup and quotes that must stay plain text.
const LAB = 'Lab <i>net</i> & "B"';

test('the operator creates, edits, moves, toggles, deletes and applies distribution rules', async (t) => {
  const { sim, served, page, errors } = await openConsole(t);
  await page.click('#nav-distribution');
  const seeded = await waitRules(page, 'the seeded rules', (r) => r.length === 3);
  assert.deepEqual(seeded.map((r) => [r.rank, r.name, r.state, r.up, r.down]), [
    ['1', 'Head office', 'Active', false, true],
    ['2', 'Branch offices', 'Active', true, true],
    ['3', 'Guest Wi-Fi', 'Disabled', true, false],
  ]);
  assert.equal(await page.locator('.dist-pending').count(), 0, 'nothing waits to be applied yet');

  // A new rule: every kind of bad input is refused inside the open form, in
  // the order the form is checked, and nothing reaches the cluster.
  await page.click('.page-head button[data-act="hcNewRule"]');
  await form(page).waitFor();
  assert.equal(await form(page).locator('h2').textContent(), 'New rule');
  assert.equal(await page.inputValue('#rf-order'), '40', 'the order after the last rule');
  assert.deepEqual(await page.locator('.rf-node-cb').evaluateAll((b) => b.map((x) => x.value)),
    ['1', '2', '3', '4', '5', '6']);
  const refusals = [
    { what: 'a name of spaces', fill: { name: '   ', sources: '10.50.0.0/16', nodes: [2] }, want: TEXT.errName },
    { what: 'no sources', fill: { name: 'Lab network', sources: '\n  \n' }, want: TEXT.errSources },
    { what: 'a source with a space', fill: { sources: '10.50.0.0/16\n10.60.0.1 10.60.0.2' }, want: TEXT.errSources },
    { what: 'no node', fill: { sources: '10.50.0.0/16', nodes: [] }, want: TEXT.errNodes },
    { what: 'an order above a million', fill: { nodes: [2], order: '1000001' }, want: TEXT.errOrder },
    { what: 'a negative order', fill: { order: '-5' }, want: TEXT.errOrder },
    { what: 'an order that is no number', fill: { order: 'abc' }, want: TEXT.errOrder },
    { what: 'an order with letters after it', fill: { order: '12x' }, want: TEXT.errOrder },
  ];
  for (const c of refusals) {
    const shownBefore = (await toasts(page)).length;
    await fillForm(page, c.fill);
    assert.deepEqual(await saveForm(page), { ok: false, error: c.want }, c.what);
    assert.equal(await page.locator('#rf-error').textContent(), c.want, c.what);
    assert.equal(await form(page).count(), 1, `${c.what}: the form stays open`);
    assert.deepEqual((await toasts(page)).slice(shownBefore), [], `${c.what}: shown in the form only`);
  }
  assert.equal(await page.inputValue('#rf-sources'), '10.50.0.0/16', 'typed text survives a refusal');
  assert.deepEqual(answered(sim, 'POST', 'distribution'), [], 'no refused form reached the cluster');

  // The valid rule, saved with order 15: it lands between the first two.
  let seen = (await toasts(page)).length;
  await fillForm(page, {
    name: '  Lab network ',
    sources: '10.50.0.0/16\r\n\n 10.60.0.1 \n10.70.0.1-10.70.0.9\n10.80.0.0/24\n',
    nodes: [2, 5], order: '15',
  });
  assert.deepEqual(await saveForm(page), { ok: true, pending: true });
  seen = await waitToast(page, seen, 'ok', TEXT.saved('Lab network'));
  await form(page).waitFor({ state: 'detached' });
  let rules = await waitRules(page, 'the new rule in second place',
    (r) => r.length === 4 && r[1].name === 'Lab network');
  assert.deepEqual(rules[1], {
    id: rules[1].id, rank: '2', up: true, down: true, name: 'Lab network', dim: false,
    sources: ['10.50.0.0/16', '10.60.0.1', '10.70.0.1-10.70.0.9', '+1'],
    allSources: '10.50.0.0/16\n10.60.0.1\n10.70.0.1-10.70.0.9\n10.80.0.0/24',
    nodes: ['proxy-02', 'proxy-05'], state: 'Not applied', toggle: 'Disable',
  });
  assert.match(rules[1].id, /^rule-\d+$/);
  const pending = page.locator('#r-distribution .banner.dist-pending');
  await pending.waitFor();
  assert.match(await pending.textContent(), new RegExp(`^${TEXT.pending}\\s*Apply$`));

  // Edit: the form comes back filled in; a new name (markup in it stays
  // text everywhere it shows) and another node.
  await row(page, 'Lab network').locator('td:nth-child(2) [data-act="hcEditRule"]').click();
  await form(page).waitFor();
  assert.equal(await form(page).locator('h2').textContent(), 'Edit rule');
  assert.equal(await page.inputValue('#rf-name'), 'Lab network');
  assert.equal(await page.inputValue('#rf-sources'),
    '10.50.0.0/16\n10.60.0.1\n10.70.0.1-10.70.0.9\n10.80.0.0/24');
  assert.equal(await page.inputValue('#rf-order'), '15');
  assert.equal(await page.isChecked('#rf-enabled'), true);
  assert.deepEqual(await page.locator('.rf-node-cb:checked').evaluateAll((b) => b.map((x) => x.value)),
    ['2', '5']);
  await fillForm(page, { name: LAB, nodes: [2, 6] });
  assert.deepEqual(await saveForm(page), { ok: true, pending: true });
  seen = await waitToast(page, seen, 'ok', TEXT.saved(LAB));
  await form(page).waitFor({ state: 'detached' });
  rules = await waitRules(page, 'the edited rule', (r) => r[1]?.name === LAB
    && r[1].nodes.join() === 'proxy-02,proxy-06');
  assert.equal(rules.length, 4, 'an edit makes no new rule');
  assert.deepEqual(rules.map((r) => r.name),
    ['Head office', LAB, 'Branch offices', 'Guest Wi-Fi']);
  assert.equal(await page.locator('#r-distribution td:nth-child(2) i').count(), 0, 'no markup from the name');

  // Move it up, then back down.
  const moves = [
    { dir: 'up', want: [LAB, 'Head office', 'Branch offices', 'Guest Wi-Fi'] },
    { dir: 'down', want: ['Head office', LAB, 'Branch offices', 'Guest Wi-Fi'] },
  ];
  for (const m of moves) {
    await row(page, LAB).locator(`button[data-dir="${m.dir}"]`).click();
    seen = await waitToast(page, seen, 'ok', TEXT.moved);
    rules = await waitRules(page, `the rule moved ${m.dir}`,
      (r) => r.map((x) => x.name).join() === m.want.join());
    assert.deepEqual(rules.map((r) => r.rank), ['1', '2', '3', '4'], m.dir);
    assert.deepEqual([rules[0].up, rules[3].down], [false, false], `${m.dir}: the edges stay closed`);
  }
  const newID = rules[1].id.replace('rule-', '');
  assert.equal(answered(sim, 'POST', `distribution/${newID}/move`).length, 2);

  // Toggle: the new rule off, the guest rule on.
  const toggles = [
    { name: LAB, title: 'Disable', toast: TEXT.disabledOK, state: 'Disabled', dim: true },
    { name: 'Guest Wi-Fi', title: 'Enable', toast: TEXT.enabledOK, state: 'Not applied', dim: false },
  ];
  for (const c of toggles) {
    const toggle = row(page, c.name).locator('button[data-act="hcToggleRule"]');
    assert.equal(await toggle.getAttribute('title'), c.title, c.name);
    await toggle.click();
    seen = await waitToast(page, seen, 'ok', c.toast);
    await waitRules(page, `${c.name} toggled`, (r) => r.some((x) => x.name === c.name
      && x.state === c.state && x.dim === c.dim && x.toggle !== c.title));
  }

  // Delete, with its question: cancelled first, then confirmed.
  const trash = row(page, 'Branch offices').locator('button[data-act="hcAskDeleteRule"]');
  const dialog = page.locator('#modals .modal');
  for (const confirm of [false, true]) {
    await trash.click();
    await dialog.waitFor();
    assert.equal(await dialog.locator('h2').textContent(), 'Delete rule');
    assert.equal(await dialog.locator('p').textContent(), TEXT.deleteText('Branch offices'));
    await dialog.locator(confirm ? 'button[data-act="hcDeleteRule"]' : 'button[data-act="hcClose"]').click();
    await dialog.waitFor({ state: 'detached' });
  }
  seen = await waitToast(page, seen, 'ok', TEXT.deleted);
  rules = await waitRules(page, 'the rule deleted', (r) => r.length === 3);
  // Moving swapped the first two rules on the cluster: both wait to be applied.
  assert.deepEqual(rules.map((r) => [r.rank, r.name, r.state]), [
    ['1', 'Head office', 'Not applied'],
    ['2', LAB, 'Disabled'],
    ['3', 'Guest Wi-Fi', 'Not applied'],
  ]);
  assert.equal(answered(sim, 'DELETE', 'distribution/2').length, 1,
    'one deletion of the branch offices rule, after the confirmation only');

  // Apply from the pending banner: the dialog lists the enabled rules with
  // their ranks in the whole list and counts the disabled one.
  await pending.locator('button[data-act="hcApplyRules"]').click();
  const apply = page.locator('#modals .modal.rule-apply');
  await apply.waitFor();
  const listed = await apply.locator('tbody tr').evaluateAll((trs) => trs.map((tr) =>
    [...tr.querySelectorAll('td')].map((td) => td.textContent)));
  assert.deepEqual(listed, [
    ['1', 'Head office', '10.10.0.0/16', 'proxy-01proxy-02'],
    ['3', 'Guest Wi-Fi', '172.16.0.0/12', 'proxy-06'],
  ]);
  assert.equal(await apply.locator('p.muted').textContent(), TEXT.applyDisabled(1));
  await apply.locator('button[data-act="hcConfirmApply"]').click();
  await apply.waitFor({ state: 'detached' });
  seen = await waitToast(page, seen, 'ok', TEXT.applied);
  await pending.waitFor({ state: 'detached' });
  rules = await waitRules(page, 'the rules active', (r) => r[0]?.state === 'Active' && r[2]?.state === 'Active');
  assert.deepEqual(rules.map((r) => r.state), ['Active', 'Disabled', 'Active']);

  // Applying again changes nothing on the balancer: an info toast says so.
  await page.click('.page-head button[data-act="hcApplyRules"]');
  await apply.waitFor();
  await apply.locator('button[data-act="hcConfirmApply"]').click();
  seen = await waitToast(page, seen, 'info', TEXT.unchanged);
  assert.equal(answered(sim, 'POST', 'distribution/apply').length, 2);
  assert.equal(await pending.count(), 0);

  // The cluster refuses a save: its text shows inside the still-open form
  // and in an error toast; the rules stay as they were.
  const refused = [
    { route: 'rule_create', what: 'creation of the rule', open: '.page-head button[data-act="hcNewRule"]',
      fill: { name: 'Printers', sources: '10.90.0.0/24', nodes: [1] },
      message: 'rule limit reached', status: 507 },
    { route: 'rule_update', what: 'update of the rule', open: '#rule-1 button[data-act="hcEditRule"]',
      fill: { name: 'Head office 2' }, message: 'rule locked by another console', status: 409 },
  ];
  for (const c of refused) {
    await control(sim, { faults: [{ route: c.route, status: c.status, code: 'refused', message: c.message }] });
    await page.click(c.open);
    await form(page).waitFor();
    await fillForm(page, c.fill);
    assert.deepEqual(await saveForm(page), { ok: true, pending: true }, c.route);
    const shown = await waitFor(`${c.route}: the refusal in the form`, async () => {
      const text = await page.locator('#rf-error').textContent();
      return text.includes(c.message) ? text : false;
    });
    assert.ok(shown.startsWith(`${c.what} failed on ${sim.address}: `), `${c.route}: ${shown}`);
    // Shown in the open form only: no notice repeats it (it would come
    // right after the form's text, in the same order of pushes).
    await page.waitForTimeout(500);
    assert.deepEqual((await toasts(page)).slice(seen).filter((x) => x.level === 'error'), [],
      `${c.route}: no error notice while the form shows the refusal`);
    assert.equal(await form(page).count(), 1, `${c.route}: the form stays open`);
    assert.equal(await page.inputValue('#rf-name'), c.fill.name, `${c.route}: typed text kept`);
    await form(page).locator('button[data-act="hcClose"]').click();
    await control(sim, { clear_faults: true });
  }
  rules = await readRules(page);
  assert.deepEqual(rules.map((r) => r.name), ['Head office', LAB, 'Guest Wi-Fi']);
  assert.equal(await pending.count(), 0, 'a refused save leaves nothing to apply');
  assert.deepEqual(errors, []);
  await stopsCleanly(served);
});

test('the Kerberos block offers a recheck that runs once at a time', async (t) => {
  const { sim, config, served, page, errors } = await openConsole(t);
  await control(sim, { balancer: { kerberos: 'kinit_failed', kerberos_clears_on_recheck: true } });

  // The load balancer card of the topology view shows the cluster's keytab
  // problem with its recheck button.
  const lbAlert = page.locator('#r-lb .krb-alert');
  await lbAlert.waitFor({ timeout: PATIENCE_MS });
  assert.equal(await lbAlert.locator('.krb-sub').textContent(), TEXT.lbSubtitle);
  assert.equal(await lbAlert.locator('h3').textContent(), ' The keytab is refused by Active Directory');
  assert.ok(await lbAlert.locator('.krb-steps code.krb-cmd').count() > 0, 'ready-to-paste commands');

  // The answer to a recheck is held back, so that it is still running while
  // the operator clicks again; only the first recheck is slowed.
  await control(sim, { faults: [{ route: 'kerberos_recheck', latency_ms: 12000, times: 1 }] });
  const replies = [];
  page.on('response', async (r) => {
    if (r.url().includes('/call/recheckKerberos')) replies.push(await r.json());
  });
  const lbButton = lbAlert.locator('button.krb-recheck');
  assert.equal(await lbButton.textContent(), ` ${TEXT.recheck}`);
  await lbButton.click();
  await waitFor('the first recheck answered pending', () => replies.length === 1);

  // The same problem seen from node 3's detail: its copy of the keytab, and a
  // second recheck button, clicked while the first recheck runs.
  await page.click('#nav-nodes');
  await page.click('#tile-3');
  const nodeAlert = page.locator('#modals .modal.node-detail .krb-alert');
  await nodeAlert.waitFor();
  assert.equal(await nodeAlert.locator('.krb-copy').textContent(), TEXT.nodeCopy);
  assert.equal(await nodeAlert.locator('.krb-lbfirst').count(), 1, 'the cluster keytab comes first');
  await nodeAlert.locator('button.krb-recheck').click();
  await waitFor('the second recheck answered', () => replies.length === 2);
  assert.deepEqual(replies, [{ ok: true, pending: true }, { ok: true, pending: true }]);
  // Nothing answered yet: the slowed first recheck still runs, and a second
  // one, had it started, would have been answered at once.
  assert.deepEqual(answered(sim, 'POST', 'kerberos/recheck'), [],
    'no recheck answered by the second click');

  // One notice, from the one recheck that ran.
  await waitToast(page, 0, 'ok', TEXT.recheckDone(6));
  assert.equal(answered(sim, 'POST', 'kerberos/recheck').length, 1);
  const calls = logRecords(config).filter((r) => r.msg === 'call'
    && r.route === '/tarvolin/console/kerberos/recheck');
  assert.equal(calls.length, 1, JSON.stringify(calls));
  assert.equal(calls[0].outcome, 'ok');
  assert.deepEqual((await toasts(page)).map((x) => x.level), ['ok'], 'one notice');

  // The recheck cleared the balancer's problem: the refreshed summary drops
  // the alert from the node's detail.
  await nodeAlert.locator('.krb-lbfirst').waitFor({ state: 'detached', timeout: PATIENCE_MS });
  assert.deepEqual(errors, []);
  await stopsCleanly(served);
});
