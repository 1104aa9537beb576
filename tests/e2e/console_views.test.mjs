// The console's views in Chromium against the simulated cluster, driven as
// an operator drives them: every navigation entry, the telemetry ranges and
// chart tooltip, the node dialog refreshing in place, clearing the events,
// the IT-charter filter across refreshes, the views of a cluster that lacks
// their feature, and a large cluster's map of sites. The request stream is in
// console_views_requests.test.mjs. Run by ctest with TARVOLIN_CONSOLE and
// TARVOLIN_CLUSTER_SIM set to the two programs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { PATIENCE_MS, programs, useChromium, waitFor } from './console_harness.mjs';
import {
  control, count, isSame, navigate, openConsole, setRefresh, tag, texts,
} from './console_views_support.mjs';

const NODES = 6;
const NODE_NAMES = Array.from({ length: NODES }, (_, i) => `proxy-0${i + 1}`);

const browser = useChromium();

const heading = (page) => page.locator('#content .page-head h1').textContent();

// One journal record as the node action manager writes it.
const JOURNAL_RECORD = {
  ID: '3f2a9c4e-8b1d-4e6f-9a2b-7c5d1e0f3a4b', ProfileID: 'e2e', ClusterName: 'sim-cluster',
  NodeID: 2, NodeName: 'proxy-02', Action: 'drain', WindowsUser: 'alice', CertUsername: 'operator',
  PreviousState: 'up', ExpectedState: 'draining', ObservedState: 'draining', Outcome: 'confirmed',
  StartedAt: '2026-03-02T10:15:00Z', EndedAt: '2026-03-02T10:15:04.5Z',
};

test('every navigation entry opens its view with the cluster\'s data', async (t) => {
  const { page, config, problems } = await openConsole(t, browser(), {
    simArgs: ['--nodes', String(NODES), '--calm'],
    prepare: (sim, cfg) => fs.writeFileSync(path.join(cfg, 'actions.jsonl'),
      `${JSON.stringify(JOURNAL_RECORD)}\n`, { mode: 0o600 }),
  });

  const cases = [
    { view: 'topology', title: 'Topology',
      data: async () => (await count(page, '#r-topo svg g.tnode')) === NODES &&
        (await page.locator('#r-lb .name').textContent()) === 'lb-1' },
    { view: 'nodes', title: 'Nodes',
      data: async () => (await texts(page, '#r-nodegrid .tile .name')).join() === NODE_NAMES.join() },
    { view: 'nodetable', title: 'Node table',
      data: async () => (await texts(page, '#r-nodetable tbody tr .name')).join() === NODE_NAMES.join() },
    { view: 'telemetry', title: 'Telemetry',
      data: async () => (await count(page, '#r-chart svg.chart path.series')) === NODES &&
        (await texts(page, '#r-tiles .tile .val')).length === 4 },
    { view: 'requests', title: 'Requests',
      data: async () => (await count(page, '#req-body tr')) > 0 &&
        /^\d+ lines? shown$/.test(await page.locator('#r-reqstate .muted').textContent()) },
    { view: 'events', title: 'Events',
      data: async () => (await texts(page, '#r-events .ev .badge')).includes('sim_start') },
    { view: 'actions', title: 'Action log',
      data: async () => {
        const cells = await texts(page, '#content table.dg tbody tr td');
        return cells.length === 8 && cells[1] === 'sim-cluster' && cells[2] === 'proxy-02' &&
          cells[3] === 'Drain' && cells[4] === 'alice (operator)' && cells[5] === 'Up' &&
          cells[6] === 'Draining' && cells[7] === 'Confirmed' &&
          (await page.locator('#content .page-head .mono').textContent()) ===
            path.join(config, 'actions.jsonl');
      } },
    { view: 'distribution', title: 'Distribution',
      data: async () => (await count(page, '#r-distribution tr[id^="rule-"]')) > 0 },
    { view: 'itcharter', title: 'IT charter',
      data: async () => (await count(page, '#itc-body tr')) > 0 &&
        (await count(page, '#r-itcharter .itc-card')) > 0 },
    { view: 'settings', title: 'Settings',
      data: async () => (await count(page, '#r-settings .card.settings .set-row')) > 0 },
    { view: 'diagnostics', title: 'Diagnostics',
      data: async () => (await texts(page, '#r-diag dd')).includes('sim-cluster (lb-1.corp.example)') },
  ];
  // The entries in their order, each offered.
  assert.deepEqual(await page.locator('#nav a').evaluateAll((as) => as.map((a) => a.id)),
    cases.map((c) => `nav-${c.view}`));
  assert.equal(await count(page, '#nav a.unavailable'), 0, 'the simulator offers every feature');

  for (const c of cases) {
    await navigate(page, c.view);
    assert.equal(await count(page, '#nav a.active'), 1, c.view);
    await waitFor(`the ${c.view} view with its data`, async () =>
      (await heading(page)) === c.title && c.data());
  }

  // The clusters and certificates view, from the command bar.
  await page.locator('.cmdbar button[data-view="profiles"]').click();
  await waitFor('the clusters view', async () =>
    (await heading(page)) === 'Clusters and certificates');
  const row = page.locator('#content table.dg tbody tr');
  assert.equal(await row.count(), 1);
  assert.equal(await row.locator('td.mono').textContent(), 'operator.p12');
  assert.equal(await row.locator('.badge.st-up').first().textContent(), 'Active');
  assert.equal(await count(page, '#nav a.active'), 0, 'no navigation entry is marked');

  assert.deepEqual(problems(), []);
});

// The minutes between the chart's first two time labels.
async function labelStepMinutes(page) {
  const labels = await page.locator('#r-chart svg.chart g.grid text[y="292.0"]').allTextContents();
  assert.equal(labels.length, 7, `seven time labels: ${labels}`);
  const minutes = (s) => {
    const [h, m] = s.split(':').map(Number);
    return h * 60 + m;
  };
  return (minutes(labels[1]) - minutes(labels[0]) + 1440) % 1440;
}

test('the telemetry ranges reload the chart and hovering it shows every node\'s value', async (t) => {
  const { page, config, problems } = await openConsole(t, browser(),
    { simArgs: ['--nodes', String(NODES), '--calm'] });
  await navigate(page, 'telemetry');
  await page.locator('#r-chart svg.chart').waitFor({ timeout: PATIENCE_MS });
  assert.equal(await page.locator('.seg button.on').getAttribute('data-range'), '1h');
  assert.equal(await labelStepMinutes(page), 10);

  const ranges = [
    { range: '6h', label: '6 h', step: 60 },
    { range: '24h', label: '24 h', step: 240 },
    { range: '1h', label: '60 min', step: 10 },
  ];
  for (const r of ranges) {
    await tag(page, '#r-chart svg.chart', 'before');
    const button = page.locator(`.seg button[data-range="${r.range}"]`);
    assert.equal(await button.textContent(), r.label);
    await button.click();
    await page.locator(`.seg button.on[data-range="${r.range}"]`).waitFor({ timeout: PATIENCE_MS });
    await waitFor(`a new ${r.range} chart`, async () =>
      (await count(page, '#r-chart svg.chart')) === 1 &&
      !(await isSame(page, '#r-chart svg.chart', 'before')) &&
      (await labelStepMinutes(page)) === r.step);
    assert.equal(await count(page, '.seg button.on'), 1, r.range);
    const saved = JSON.parse(fs.readFileSync(path.join(config, 'settings.json'), 'utf8'));
    assert.equal(saved.history_range, r.range, 'the range is kept in the settings');
  }
  assert.equal(await count(page, '#r-chart svg.chart path.series'), NODES);

  // The pointer over the chart: the tooltip reads the sample nearest to it.
  const rect = page.locator('#r-chart rect.hover');
  const record = JSON.parse(await rect.getAttribute('data-tip'));
  assert.deepEqual(record.names, NODE_NAMES);
  const box = await page.locator('#r-chart svg.chart').boundingBox();
  const hoverBox = await rect.boundingBox();
  const hoverAt = async (fraction) => {
    const x = hoverBox.x + hoverBox.width * fraction;
    await page.mouse.move(x, hoverBox.y + hoverBox.height / 2);
    const vx = (x - box.x) * 1000 / box.width;
    let best = 0;
    record.x.forEach((v, i) => { if (Math.abs(v - vx) < Math.abs(record.x[best] - vx)) best = i; });
    await page.locator('#tip:not(.hidden)').waitFor({ timeout: PATIENCE_MS });
    return best;
  };
  const tipRows = () => page.locator('#tip .tip-row').evaluateAll((rows) => rows.map((r) =>
    [r.querySelector('.name').textContent, r.lastElementChild.textContent]));

  for (const fraction of [0.1, 0.5, 0.9]) {
    const i = await hoverAt(fraction);
    await waitFor(`the tooltip at ${fraction}`, async () =>
      (await page.locator('#tip .tip-head').textContent()) === record.labels[i]);
    assert.match(record.labels[i], /^\d{2}:\d{2}$/);
    assert.deepEqual(await tipRows(), NODE_NAMES.map((n, s) => [n, record.values[i][s]]));
    assert.ok(record.values[i].every((v) => /B\/s$/.test(v)), `rates: ${record.values[i]}`);
    const cursor = page.locator('#r-chart line.cursor');
    assert.equal(await cursor.getAttribute('visibility'), 'visible');
    assert.equal(Number(await cursor.getAttribute('x1')), record.x[i]);
  }

  // A series switched off in the legend leaves the tooltip.
  await page.locator('#r-chart .legend input[data-key="n2"]').uncheck();
  assert.equal(await count(page, '#r-chart path.series.off[data-key="n2"]'), 1);
  const i = await hoverAt(0.3);
  await waitFor('the tooltip without proxy-02', async () =>
    (await page.locator('#tip .tip-head').textContent()) === record.labels[i] &&
    (await page.locator('#tip .tip-row').count()) === NODES - 1);
  assert.deepEqual((await tipRows()).map((r) => r[0]), NODE_NAMES.filter((n) => n !== 'proxy-02'));

  // Leaving the chart hides the tooltip and the cursor.
  await page.mouse.move(5, 5);
  await page.locator('#tip.hidden').waitFor({ state: 'attached', timeout: PATIENCE_MS });
  assert.equal(await page.locator('#r-chart line.cursor').getAttribute('visibility'), 'hidden');
  assert.deepEqual(problems(), []);
});

test('the node dialog refreshes in place and keeps the system tab', async (t) => {
  const { page, sim, problems } = await openConsole(t, browser(),
    { simArgs: ['--nodes', String(NODES), '--calm', '--verbose'] });
  await setRefresh(page, 2);
  await navigate(page, 'nodes');
  await page.locator('#tile-4').click();

  const dialog = page.locator('#modals .modal.node-detail');
  const body = page.locator('#node-detail-4');
  await body.waitFor({ timeout: PATIENCE_MS });
  assert.equal(await dialog.getAttribute('data-tab'), 'proxy');
  assert.equal(await body.locator('.name').first().textContent(), 'proxy-04');
  await tag(page, '#modals .modal.node-detail', 'dialog');
  // Every replacement of the body's content, counted by the page.
  await page.evaluate(() => {
    window.__e2eBodies = 0;
    new MutationObserver(() => { window.__e2eBodies += 1; })
      .observe(document.getElementById('node-detail-4'), { childList: true });
  });

  await body.locator('.nd-tabs button[data-tab="system"]').click();
  assert.equal(await dialog.getAttribute('data-tab'), 'system');
  assert.ok(await body.locator('.nd-pane-system').isVisible());
  assert.ok(!(await body.locator('.nd-pane-proxy').isVisible()));

  // The metrics report arrives and the system charts fill with samples,
  // each through a refresh of the body alone.
  const systemRows = async () => Object.fromEntries(await body.locator('.nd-pane-system dl.kv')
    .evaluateAll((dls) => dls.flatMap((dl) => [...dl.querySelectorAll('dt')].map((dt) =>
      [dt.textContent, dt.nextElementSibling.textContent]))));
  const replaced = () => page.evaluate(() => window.__e2eBodies);
  let before;
  let replacedBefore;
  await waitFor('the report and a drawn system chart', async () => {
    const rows = await systemRows();
    if (!rows['System CPU'] || rows['System CPU'] === 'not available') return false;
    if ((await body.locator('.nd-pane-system svg.chart.mini').count()) === 0) return false;
    before = await body.innerHTML();
    replacedBefore = await replaced();
    return true;
  });
  assert.match(await body.locator('.nd-foot .age').textContent(), /^Report collected \d+ s ago$/);
  await waitFor('one more refresh of the body', async () =>
    (await replaced()) > replacedBefore && (await body.innerHTML()) !== before);

  assert.ok(await isSame(page, '#modals .modal.node-detail', 'dialog'), 'the dialog itself stayed');
  assert.equal(await dialog.getAttribute('data-tab'), 'system');
  assert.ok(await body.locator('.nd-pane-system').isVisible());
  assert.ok(!(await body.locator('.nd-pane-proxy').isVisible()));
  assert.match(sim.stderr(), /^GET \/tarvolin\/console\/nodes\/4\/metrics 200$/m,
    'the open node\'s metrics are polled');

  // Its close button takes it away.
  await body.locator('.nd-foot button[data-act="hcCloseNode"]').click();
  assert.equal(await count(page, '#modals .modal'), 0);
  assert.deepEqual(problems(), []);
});

test('clearing the events empties the view until newer events arrive', async (t) => {
  const { page, sim, problems } = await openConsole(t, browser(),
    { simArgs: ['--nodes', String(NODES), '--calm'] });
  await setRefresh(page, 2);
  await navigate(page, 'events');
  const codes = () => texts(page, '#r-events .ev .badge');
  await waitFor('the start event', async () => (await codes()).includes('sim_start'));

  await page.locator('#content .page-head button[data-act="hcClearEvents"]').click();
  await waitFor('an empty events view', async () =>
    (await count(page, '#r-events .ev')) === 0 &&
    (await page.locator('#r-events').textContent()) === 'No events.');

  // A node the cluster drains makes a new event, and only that one shows.
  await control(sim, { nodes: [{ id: 5, state: 'draining' }] });
  await waitFor('the drain event', async () =>
    (await texts(page, '#r-events .ev .ev-node')).includes('proxy-05'));
  const rows = await page.locator('#r-events .ev').evaluateAll((evs) => evs.map((ev) => ({
    code: ev.querySelector('.badge').textContent,
    node: ev.querySelector('.ev-node').textContent,
    message: ev.querySelector('.ev-msg').textContent,
  })));
  assert.ok(!rows.some((r) => r.code === 'sim_start'), 'events seen before the clear stay hidden');
  const drained = rows.find((r) => r.node === 'proxy-05');
  assert.equal(drained.code, 'node_state');
  assert.match(drained.message, /draining/);
  assert.deepEqual(problems(), []);
});

test('the IT-charter filter the operator typed holds across refreshes', async (t) => {
  const { page, problems } = await openConsole(t, browser(),
    { simArgs: ['--nodes', String(NODES), '--calm'] });
  await navigate(page, 'itcharter');
  await page.locator('#itc-body tr').first().waitFor({ timeout: PATIENCE_MS });

  const rows = () => page.locator('#itc-body tr').evaluateAll((trs) => trs.map((tr) =>
    ({ key: tr.getAttribute('data-f'), shown: getComputedStyle(tr).display !== 'none' })));
  const all = await rows();
  assert.ok(all.some((r) => r.key.includes('guest')) && all.some((r) => !r.key.includes('guest')),
    'the acceptances hold both kinds');

  const checkFiltered = async (what) => {
    const now = await rows();
    const shown = now.filter((r) => r.shown);
    assert.ok(shown.length > 0, `${what}: some rows shown`);
    assert.ok(now.every((r) => r.shown === r.key.includes('guest')), `${what}: only matching rows shown`);
    assert.equal(await page.locator('#itc-shown').textContent(), `${shown.length} /`, what);
  };
  await page.locator('#itc-filter').pressSequentially('Guest');
  await checkFiltered('typed');

  // The refresh button fetches the acceptances again: a new list arrives.
  for (let i = 1; i <= 2; i++) {
    await tag(page, '#itc-body', 'old');
    await page.locator('.cmdbar button[data-act="hcRefreshNow"]').click();
    await waitFor(`refreshed acceptances ${i}`, async () =>
      (await count(page, '#itc-body')) === 1 && !(await isSame(page, '#itc-body', 'old')));
    assert.equal(await page.locator('#itc-filter').inputValue(), 'Guest');
    await checkFiltered(`after refresh ${i}`);
  }

  // Clearing the filter shows every row again.
  await page.locator('#itc-filter').fill('');
  assert.ok((await rows()).every((r) => r.shown));
  assert.equal(await page.locator('#itc-shown').textContent(), '');
  assert.deepEqual(problems(), []);
});

test('views whose feature the cluster lacks say so and their entries are dimmed', async (t) => {
  const offered = ['actions', 'node_metrics', 'kerberos_recheck'];
  const { page, sim, problems } = await openConsole(t, browser(), {
    simArgs: ['--nodes', String(NODES), '--calm', '--verbose'],
    prepare: (s) => control(s, { features: offered }),
  });

  const lacking = [
    { view: 'telemetry', region: '#r-chart' },
    { view: 'requests', region: '#req-body' },
    { view: 'events', region: '#r-events' },
    { view: 'distribution', region: '#r-distribution' },
    { view: 'settings', region: '#r-settings' },
  ];
  // Only what the session offers is shown; the IT charter is not offered.
  assert.deepEqual(await page.locator('#nav a').evaluateAll((as) => as.map((a) => a.id)),
    ['topology', 'nodes', 'nodetable', 'telemetry', 'requests', 'events', 'actions',
      'distribution', 'settings', 'diagnostics'].map((v) => `nav-${v}`));
  assert.deepEqual(await page.locator('#nav a.unavailable').evaluateAll((as) => as.map((a) => a.id)),
    lacking.map((c) => `nav-${c.view}`));
  for (const c of lacking) {
    const entry = page.locator(`#nav-${c.view}`);
    assert.equal(await entry.evaluate((a) => getComputedStyle(a).opacity), '0.45', c.view);
    await navigate(page, c.view);
    const banner = page.locator('#content .banner.warn');
    await banner.waitFor({ timeout: PATIENCE_MS });
    assert.equal(await banner.textContent(), 'This view is not available on this cluster version.',
      c.view);
    assert.equal(await count(page, c.region), 0, `${c.view}: no data region`);
    assert.equal(await count(page, '#nav a.unavailable'), lacking.length, c.view);
  }

  // The views the cluster feeds work as before, and the diagnostics name
  // the features in force.
  await navigate(page, 'diagnostics');
  await waitFor('the features line', async () =>
    (await texts(page, '#r-diag dd')).includes(offered.join(', ')));
  await navigate(page, 'nodes');
  await waitFor('the node tiles', async () => (await count(page, '#r-nodegrid .tile')) === NODES);
  assert.equal(await count(page, '#content .banner.warn'), 0);

  for (const route of ['events', 'requests', 'history', 'settings', 'distribution', 'itcharter']) {
    assert.doesNotMatch(sim.stderr(), new RegExp(`^\\S+ /tarvolin/console/${route}\\b`, 'm'),
      `${route} is never asked for`);
  }
  assert.deepEqual(problems(), []);
});

test('a large cluster\'s map shows a box per site and lists a site\'s nodes on demand', async (t) => {
  const { page, sim, problems } = await openConsole(t, browser(),
    { simArgs: ['--nodes', '90', '--sites', '4', '--calm', '--no-demo-issues'] });
  await setRefresh(page, 2);
  const boxes = page.locator('#r-topo svg.topo g.tsite');
  await waitFor('four site boxes', async () => (await boxes.count()) === 4);
  assert.equal(await count(page, '#r-topo svg.topo g.tnode'), 0, 'no box of a node');
  // Every node is counted once, in its site's box.
  const perBox = await boxes.evaluateAll((gs) => gs.map((g) =>
    [...g.querySelectorAll('.snum text')].reduce((sum, el) => sum + Number(el.textContent), 0)));
  assert.equal(perBox.reduce((a, b) => a + b, 0), 90, `counts ${perBox.join(', ')}`);

  // A click lists the site's nodes: the cards whose address line names the
  // site, each with the state its card shows.
  const box = boxes.nth(1);
  const site = await box.getAttribute('data-site');
  await box.click();
  const items = page.locator('#site-nodes li');
  await items.first().waitFor({ timeout: PATIENCE_MS });
  assert.equal(await box.getAttribute('aria-expanded'), 'true');
  const listed = await items.evaluateAll((lis) => lis.map((li) =>
    [li.dataset.node, li.querySelector('.name').textContent, li.querySelector('.cond').textContent]));
  const cards = await page.evaluate((site) => [...document.querySelectorAll('#r-nodes .card.node')]
    .filter((c) => c.querySelector('.node-head .mono').textContent.endsWith(` \u00b7 ${site}`))
    .map((c) => [c.id.slice('node-'.length), c.querySelector('.name').textContent,
      c.querySelector('.node-head .badge').textContent]), site);
  assert.equal(listed.length, perBox[1]);
  assert.deepEqual(listed, cards);

  // The list follows the map: a node of the site goes down, and with the
  // next refresh its entry, the box and its line say so.
  const [id] = listed[0];
  await control(sim, { nodes: [{ id: Number(id), state: 'down' }] });
  await page.locator(`#site-nodes li.down[data-node="${id}"]`).waitFor({ timeout: PATIENCE_MS });
  assert.equal(await box.evaluate((g) => g.classList.contains('down')), true);
  assert.equal(await page.locator('#r-topo svg.topo path.link.down').count(), 1);
  assert.equal(await items.count(), perBox[1], 'the list is the site\'s, made again');

  // An entry opens the node's dialog; Escape closes it, the list stays.
  await items.first().click();
  await page.locator(`#node-detail-${id}`).waitFor({ timeout: PATIENCE_MS });
  await page.keyboard.press('Escape');
  await page.locator('#modals .modal').waitFor({ state: 'detached', timeout: PATIENCE_MS });
  assert.equal(await items.count(), perBox[1]);

  // A second click closes the list; Enter on another box opens that one's.
  await box.click();
  await page.locator('#site-nodes').waitFor({ state: 'detached', timeout: PATIENCE_MS });
  assert.equal(await box.getAttribute('aria-expanded'), null);
  await boxes.nth(2).focus();
  await page.keyboard.press('Enter');
  await waitFor('the third site\'s list', async () => (await items.count()) === perBox[2]);
  await page.locator('#site-nodes button[data-act="hcCloseSite"]').click();
  await page.locator('#site-nodes').waitFor({ state: 'detached', timeout: PATIENCE_MS });
  assert.deepEqual(problems(), []);
});
