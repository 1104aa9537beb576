// The operator's way through the console in Chromium (browser mode against
// the real simulated cluster): a console with no profile opens locked on the
// import view; a certificate is uploaded and imported (first with a wrong
// password); the topology shows the nodes and the search marks them; the one
// node that serves is drained through both confirmations and the action is
// journalled; a cancelled confirmation leaves a "cancelled" record and no
// notice; and a cluster that starts refusing the certificate locks the
// console again. Run by ctest with TARVOLIN_CONSOLE and TARVOLIN_CLUSTER_SIM
// set to the two programs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import {
  PATIENCE_MS, logRecords, privateFolder, programs, startConsoleServing, startSimulator,
  useChromium, waitFor,
} from './console_harness.mjs';
import { control, issueBundle, journal, pushRecorder } from './console_actions_support.mjs';

const browser = useChromium();

const wait = { timeout: PATIENCE_MS };

test('an operator imports a certificate, drains the last serving node, cancels and is locked out',
  async (t) => {
    const root = privateFolder(t);
    // Three calm nodes; an accepted action shows after two seconds, so the
    // busy marker stays long enough to be seen.
    const sim = await startSimulator(t, root,
      ['--nodes', '3', '--calm', '--no-demo-issues', '--action-delay', '2000']);
    const simPort = sim.address.split(':').pop();
    const { bundle, password } = await issueBundle(root, sim, 'operator');
    const config = path.join(root, 'console');
    const served = await startConsoleServing(t, root, config);

    const context = await browser().newContext();
    t.after(() => context.close());
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    const pushes = await pushRecorder(context, page);
    await page.goto(served.url);

    // No profile: the console is locked on the import view.
    await page.locator('.import .banner.info').waitFor(wait);
    assert.equal(await page.locator('.import .banner.info').textContent(),
      'No usable cluster certificate: import one to start.');
    assert.deepEqual(await page.locator('#nav a').allTextContents(), ['Import'],
      'one navigation entry');
    assert.equal(await page.locator('#search').count(), 0, 'no search while locked');
    assert.equal(await page.locator('#conn .conn.locked .title').textContent(), 'No cluster');

    // The pick is an upload of the chosen files.
    const chooser = page.waitForEvent('filechooser', wait);
    await page.locator('button[data-act="hcPick"]').click();
    const files = await chooser;
    assert.ok(files.isMultiple(), 'a certificate comes with its key and authority files');
    await files.setFiles(bundle);
    await page.locator('#picked', { hasText: 'operator.p12' }).waitFor(wait);

    // A wrong password: the import runs on in the console and reports the
    // translated status and the reason; the file stays chosen and the field
    // is emptied.
    await page.locator('#certpw').fill('not the password');
    await page.locator('button[data-act="hcImport"]').click();
    const result = page.locator('#import-result');
    const refusal = 'Unreadable \u2014 cannot open the bundle (wrong password or damaged file)';
    await result.filter({ hasText: refusal }).waitFor(wait);
    assert.equal(await result.textContent(), refusal);
    await waitFor('the refusal notice', () => pushes.toasts().some(
      (x) => x.level === 'error' && x.text === `Error: ${refusal}`));
    assert.equal(await page.locator('#certpw').inputValue(), '', 'the password is not kept');
    assert.equal(await page.locator('#picked').textContent(), 'operator.p12');

    // The right password, typed and sent with Enter, without picking again.
    await page.locator('#certpw').fill(password);
    await page.locator('#certpw').press('Enter');
    const display = `operator@127.0.0.1:${simPort}`;
    await waitFor('the import notice', () => pushes.toasts().some(
      (x) => x.level === 'ok' && x.text === `Certificate imported: ${display}`));
    await page.locator('#conn .conn.ok').waitFor(wait);
    assert.equal(await page.locator('#conn .conn.ok .title').textContent(),
      `sim-cluster (127.0.0.1:${simPort})`);
    // The notice outlives the documents the import and the first identity
    // read bring, once.
    const shown = page.locator('#toasts .toast.ok', { hasText: 'Certificate imported:' });
    await shown.waitFor(wait);
    assert.equal(await shown.count(), 1);

    // The topology, the view the console opens on, with the three nodes
    // drawn and as cards.
    assert.equal(await page.locator('#nav .active').getAttribute('id'), 'nav-topology');
    await page.locator('#r-nodes .card.node').nth(2).waitFor(wait);
    assert.deepEqual(await page.locator('#r-nodes .card.node .name').allTextContents(),
      ['proxy-01', 'proxy-02', 'proxy-03']);
    assert.equal(await page.locator('#r-topo svg.topo g.tnode').count(), 3);

    // The cluster is read every two seconds from here on.
    await page.locator('#refresh').selectOption('2');
    const settingsFile = path.join(config, 'settings.json');
    await waitFor('the refresh setting saved', () => fs.existsSync(settingsFile)
      && JSON.parse(fs.readFileSync(settingsFile, 'utf8')).refresh_seconds === 2);

    // The search dims the cards that do not match and marks the one that does.
    await page.locator('#search').pressSequentially('PROXY-02');
    const classesOf = async () => page.locator('#r-nodes .card.node').evaluateAll(
      (cards) => cards.map((c) => [c.id, c.classList.contains('dim'), c.classList.contains('match')]));
    // Each key searches: "PROXY-0" on the way marks every card, so the
    // final marks are waited for, not the first mark of node-2.
    const searched = [['node-1', true, false], ['node-2', false, true], ['node-3', true, false]];
    await waitFor('the search for PROXY-02 applied', async () =>
      JSON.stringify(await classesOf()) === JSON.stringify(searched));
    assert.deepEqual(await classesOf(), searched);
    await page.locator('#search').clear();
    await waitFor('the search cleared', async () => (await classesOf()).every(
      ([, dim, match]) => !dim && !match));

    // Only node 1 serves once the others are down.
    await control(sim, { nodes: [{ id: 2, state: 'down' }, { id: 3, state: 'down' }] });
    await page.locator('#node-3 .badge', { hasText: 'Down' }).waitFor(wait);
    await page.locator('#node-2 .badge', { hasText: 'Down' }).waitFor(wait);

    // Drain node 1: the plain confirmation, then the distinct cluster-stop one.
    const toastsBefore = pushes.toasts().length;
    await page.locator('#node-1 button[data-act="hcAsk"][data-action="drain"]').click();
    const dialog = page.locator('#modals .modal');
    await dialog.locator('h2', { hasText: 'Drain \u2014 proxy-01' }).waitFor(wait);
    assert.equal(await dialog.locator('.consequence').textContent(),
      'The node accepts no new sessions; sessions already open continue until they end.');
    assert.equal(await dialog.locator('.badge').first().textContent(), 'Up');
    await dialog.locator('button[data-act="hcConfirm"][data-clusterstop="false"]').click();
    await dialog.locator('h2.danger', { hasText: 'The whole cluster would stop serving' })
      .waitFor(wait);
    assert.equal(await dialog.locator('.consequence.crit').textContent(),
      'Every user of the proxy cluster loses web access until a node is enabled again.');
    assert.match(await dialog.textContent(),
      /After this action on proxy-01, no node will receive traffic anymore/);
    assert.equal(await dialog.locator('dl.kv').count(), 0, 'not the plain dialog');
    const stop = dialog.locator('button[data-act="hcConfirm"][data-clusterstop="true"]');
    assert.equal(await stop.textContent(), 'Stop all traffic');
    await stop.click();

    // The busy marker on the card, its buttons disabled, then the outcome.
    await page.locator('#node-1 .busy', { hasText: /Sending…|Verifying…/ }).waitFor(wait);
    assert.equal(await dialog.count(), 0, 'the dialog closed');
    assert.ok(await page.locator('#node-1 .node-actions button').evaluateAll(
      (buttons) => buttons.length > 0 && buttons.every((b) => b.disabled)));
    const outcome = 'Drain of proxy-01: Confirmed (observed state: Draining)';
    await page.locator('#toasts .toast.ok', { hasText: outcome }).waitFor(wait);
    await page.locator('#node-1 .badge', { hasText: 'Draining' }).waitFor(wait);
    await page.locator('#node-1 .busy').waitFor({ state: 'detached', ...wait });
    assert.deepEqual(pushes.toasts().slice(toastsBefore), [{ level: 'ok', text: outcome }],
      'one notice: the outcome');

    // Exactly one record, in the journal view and in its file.
    await page.locator('#nav-actions').click();
    await page.locator('#nav-actions.active').waitFor(wait);
    const rows = page.locator('#content table.dg tbody tr');
    await rows.first().locator('.badge').waitFor(wait);
    const rowTexts = async () => rows.evaluateAll((trs) => trs.map(
      (tr) => [...tr.children].slice(2).map((td) => td.textContent)));
    const [only, ...more] = await rowTexts();
    assert.deepEqual(more, [], 'one record');
    assert.deepEqual([...only.slice(0, 2), ...only.slice(3)],
      ['proxy-01', 'Drain', 'Up', 'Draining', 'Confirmed']);
    assert.match(only[2], / \(operator\)$/, 'the account and the certificate user');
    let records = journal(config);
    assert.equal(records.length, 1);
    assert.deepEqual(
      [records[0].NodeName, records[0].Action, records[0].PreviousState, records[0].ExpectedState,
        records[0].ObservedState, records[0].Outcome, records[0].ClusterName,
        records[0].CertUsername],
      ['proxy-01', 'drain', 'up', 'draining', 'draining', 'confirmed', `127.0.0.1:${simPort}`,
        'operator']);

    // A confirmation cancelled: no notice, and a "cancelled" record.
    await page.locator('#nav-topology').click();
    const disable = page.locator('#node-2 button[data-act="hcAsk"][data-action="disable"]');
    await disable.waitFor(wait);
    const toastsBeforeCancel = pushes.toasts().length;
    await disable.click();
    await dialog.locator('h2', { hasText: 'Disable \u2014 proxy-02' }).waitFor(wait);
    await dialog.locator('button[data-act="hcCancel"]').click();
    await dialog.waitFor({ state: 'detached', ...wait });
    // A round trip: whatever the cancel pushed has reached the page.
    assert.deepEqual(await page.evaluate(() => hcCall('closeNode', [])), { ok: true });
    assert.deepEqual(pushes.toasts().slice(toastsBeforeCancel), [], 'a cancel shows no notice');
    records = journal(config);
    assert.equal(records.length, 2);
    assert.deepEqual([records[1].NodeName, records[1].Action, records[1].Outcome,
      records[1].PreviousState, records[1].ObservedState],
    ['proxy-02', 'disable', 'cancelled', 'down', 'down']);
    await page.locator('#nav-actions').click();
    await rows.nth(1).waitFor(wait);
    assert.deepEqual((await rowTexts()).map((r) => [r[0], r[1], r.at(-1)]),
      [['proxy-02', 'Disable', 'Cancelled'], ['proxy-01', 'Drain', 'Confirmed']]);
    assert.equal(await page.locator('#toasts .toast.info').count(), 0);

    // The cluster refuses the certificate: the console locks itself.
    await page.locator('#nav-topology').click();
    await page.locator('#nav-topology.active').waitFor(wait);
    // Connections already made outlive the switch: one is dropped, so the
    // console connects anew and meets the refusal.
    await control(sim, {
      refuse_certs: true, faults: [{ route: '*', drop: 'before_reply', times: 1 }],
    });
    await page.locator('.import .banner.info').waitFor(wait);
    await page.locator('#toasts .toast.error', {
      hasText: 'Cluster locked: the cluster refused this certificate (revoked, expired, or replaced)',
    }).waitFor(wait);
    assert.equal(await page.locator('#conn .conn.locked .title').textContent(), 'No cluster');
    const row = page.locator('.import table.dg tbody tr').first();
    assert.equal(await row.locator('.badge.st-down').textContent(), 'Rejected by the cluster');
    assert.equal(await row.locator('button[data-act="hcSwitch"]').count(), 0,
      'a refused profile cannot be opened');
    const locked = logRecords(config).filter((r) => r.msg === 'cluster profile locked');
    assert.equal(locked.length, 1);
    assert.deepEqual(errors, []);
  });
