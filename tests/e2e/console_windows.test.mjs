// The Windows console under Wine, in browser mode, driven by Chromium on this
// machine against the Linux simulator over mutual TLS: an operator uploads
// an access certificate whose file name is not ASCII, sees the topology,
// drains a node and enables it again; the action journal holds both actions
// and "-headless", run under Wine as well, opens the DPAPI-sealed vault.
// Run by scripts/test windows with TARVOLIN_CONSOLE (the .exe),
// TARVOLIN_CONSOLE_RUNNER (wine64) and TARVOLIN_CLUSTER_SIM (Linux's).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';

import {
  PATIENCE_MS, consoleCommand, consoleEnv, consolePath, logRecords, privateFolder,
  startConsoleServing, startSimulator, useChromium, waitFor,
} from './console_harness.mjs';
import { issueBundle, journal, pushRecorder } from './console_actions_support.mjs';

const run = promisify(execFile);
const browser = useChromium();
const wait = { timeout: PATIENCE_MS };

test('the Windows console imports, shows the cluster, drains and enables a node', async (t) => {
  assert.ok(process.env.TARVOLIN_CONSOLE_RUNNER, 'TARVOLIN_CONSOLE_RUNNER names Wine');
  const root = privateFolder(t);
  const sim = await startSimulator(t, root,
    ['--nodes', '3', '--calm', '--no-demo-issues', '--action-delay', '500']);
  const simPort = sim.address.split(':').pop();
  const { bundle, password } = await issueBundle(root, sim, 'operator');
  // A file name and a configuration folder outside ASCII.
  const named = path.join(root, 'opérateur-東京.p12');
  fs.renameSync(bundle, named);
  const config = path.join(root, 'configuración');
  const served = await startConsoleServing(t, root, config);

  const context = await browser().newContext();
  t.after(() => context.close());
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const pushes = await pushRecorder(context, page);
  await page.goto(served.url);

  // No profile yet: the import view; the certificate goes up as an upload.
  await page.locator('.import .banner.info').waitFor(wait);
  const chooser = page.waitForEvent('filechooser', wait);
  await page.locator('button[data-act="hcPick"]').click();
  await (await chooser).setFiles(named);
  await page.locator('#picked', { hasText: 'opérateur-東京.p12' }).waitFor(wait);
  await page.locator('#certpw').fill(password);
  await page.locator('button[data-act="hcImport"]').click();
  await waitFor('the import notice', () => pushes.toasts().some(
    (x) => x.level === 'ok' && x.text === `Certificate imported: operator@127.0.0.1:${simPort}`));

  // The topology of the Linux simulator, reached over mutual TLS.
  await page.locator('#conn .conn.ok').waitFor(wait);
  assert.equal(await page.locator('#conn .conn.ok .title').textContent(),
    `sim-cluster (127.0.0.1:${simPort})`);
  await page.locator('#r-nodes .card.node').nth(2).waitFor(wait);
  assert.deepEqual(await page.locator('#r-nodes .card.node .name').allTextContents(),
    ['proxy-01', 'proxy-02', 'proxy-03']);
  assert.equal(await page.locator('#r-topo svg.topo g.tnode').count(), 3);

  // Drain node 2 through its confirmation, then enable it again.
  const dialog = page.locator('#modals .modal');
  const act = async (action, title, want) => {
    await page.locator(`#node-2 button[data-act="hcAsk"][data-action="${action}"]`).click();
    await dialog.locator('h2', { hasText: `${title} \u2014 proxy-02` }).waitFor(wait);
    await dialog.locator('button[data-act="hcConfirm"][data-clusterstop="false"]').click();
    await page.locator('#toasts .toast.ok', { hasText: `${title} of proxy-02: Confirmed` })
      .waitFor(wait);
    await page.locator('#node-2 .badge', { hasText: want }).waitFor(wait);
    await page.locator('#node-2 .busy').waitFor({ state: 'detached', ...wait });
  };
  await act('drain', 'Drain', 'Draining');
  await act('enable', 'Enable', 'Up');

  // The journal: one record per action, written by the Windows program.
  const records = journal(config);
  assert.deepEqual(records.map((r) => [r.NodeName, r.Action, r.PreviousState, r.ObservedState,
    r.Outcome, r.CertUsername]), [
    ['proxy-02', 'drain', 'up', 'draining', 'confirmed', 'operator'],
    ['proxy-02', 'enable', 'draining', 'up', 'confirmed', 'operator'],
  ]);
  assert.ok(records.every((r) => r.ClusterName === `127.0.0.1:${simPort}`));
  assert.deepEqual(errors, []);

  // Ctrl-C ends the console in order.
  const stopped = await served.stop('SIGINT');
  assert.equal(stopped.code, 0, served.stderr());
  const messages = logRecords(config).map((r) => r.msg);
  assert.equal(messages.at(-1), 'console stopped', 'the App closed last');
  assert.ok(!logRecords(config).some((r) => r.level === 'error'),
    logRecords(config).filter((r) => r.level === 'error').map((r) => r.msg).join(', '));

  // The sealed vault opens again in a new Windows process.
  const headless = await run(...consoleCommand(['-config-dir', consolePath(config), '-headless']),
    { env: consoleEnv(root) });
  assert.match(headless.stdout, new RegExp(`operator@127\\.0\\.0\\.1:${simPort}`));
  assert.match(headless.stdout, /opérateur-東京\.p12/);
});
