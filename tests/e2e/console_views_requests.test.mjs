// The requests view in Chromium against the simulated cluster: the live
// stream newest first, its filters and pause switch, and the 5000-row bound
// under heavy traffic. Run by ctest with TARVOLIN_CONSOLE and
// TARVOLIN_CLUSTER_SIM set to the two programs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';

import { PATIENCE_MS, programs, useChromium, waitFor } from './console_harness.mjs';
import {
  control, count, navigate, newestFirst, openConsole, setRefresh, tag, texts,
} from './console_views_support.mjs';

const NODES = 6;
const MAX_ROWS = 5000;

const browser = useChromium();

// The request table as the operator reads it.
const requestRows = (page) => page.locator('#req-body tr').evaluateAll((trs) => trs.map((tr) => {
  const td = [...tr.children].map((c) => c.textContent);
  return { time: td[0], client: td[1], user: td[2], method: td[3], site: td[4], node: td[5],
    status: td[6] };
}));

// Where the row tagged `name` now stands in the table (-1: gone).
const rowIndex = (page, name) => page.evaluate((n) => {
  const rows = [...document.getElementById('req-body').children];
  return rows.findIndex((r) => r.dataset.e2eTag === n);
}, name);

// Tags the top row and waits until newer rows arrive above that very row. A
// poll that brings no line redraws the whole table; the new top row is then
// tagged again.
async function newRowsOnTop(page, what) {
  await tag(page, '#req-body tr', 'top');
  await waitFor(what, async () => {
    const at = await rowIndex(page, 'top');
    if (at < 0) await tag(page, '#req-body tr', 'top');
    return at > 0;
  });
}

// Waits for `n` more summaries: the sync time of the connection badge moves.
async function summariesPass(page, n) {
  const sub = page.locator('#conn .conn.ok .sub');
  for (let i = 0; i < n; i++) {
    const was = await sub.textContent();
    await waitFor('a newer summary', async () => (await sub.textContent()) !== was);
  }
}

test('the request stream grows at the top, follows the filters and pauses', async (t) => {
  const { page, sim, problems } = await openConsole(t, browser(),
    { simArgs: ['--nodes', String(NODES), '--calm', '--verbose'] });
  await setRefresh(page, 2);
  await navigate(page, 'requests');
  await page.locator('#req-body tr').first().waitFor({ timeout: PATIENCE_MS });
  assert.equal(await page.locator('#pausebtn').getAttribute('data-paused'), 'false');

  // New lines go on top of those shown; the table reads newest first.
  await newRowsOnTop(page, 'newer lines on top');
  let rows = await requestRows(page);
  assert.ok(newestFirst(rows.map((r) => r.time)), 'newest first');
  assert.ok(new Set(rows.map((r) => r.node)).size > 1, 'lines of several nodes');
  await waitFor('the line count', async () =>
    (await page.locator('#r-reqstate .muted').textContent()) ===
      `${await count(page, '#req-body tr')} lines shown`);

  // Filters typed and applied: only matching lines, old ones gone.
  await page.locator('#f-node').pressSequentially('proxy-02');
  await page.locator('#f-status').pressSequentially('2xx');
  await page.locator('button[data-act="hcFilters"]').click();
  await waitFor('only matching lines', async () => {
    rows = await requestRows(page);
    return rows.length > 0 && rows.every((r) => r.node === 'proxy-02' && /^2\d\d$/.test(r.status));
  });
  await newRowsOnTop(page, 'newer matching lines');
  rows = await requestRows(page);
  assert.ok(rows.every((r) => r.node === 'proxy-02' && /^2\d\d$/.test(r.status)),
    'every line matches the filters');
  assert.ok(newestFirst(rows.map((r) => r.time)), 'newest first under filters');
  assert.equal(await page.locator('#f-node').inputValue(), 'proxy-02');

  // Clearing them brings back the lines of every node.
  await page.locator('button[data-act="hcClearFilters"]').click();
  for (const f of ['node', 'client', 'user', 'site', 'status']) {
    assert.equal(await page.locator(`#f-${f}`).inputValue(), '', f);
  }
  await waitFor('lines of other nodes again', async () =>
    (await requestRows(page)).some((r) => r.node !== 'proxy-02'));

  // Paused: the button turns to "Resume" and nothing new arrives, nor is the
  // cluster asked.
  await page.locator('#pausebtn').click();
  await page.locator('#pausebtn[data-paused="true"]').waitFor({ timeout: PATIENCE_MS });
  assert.equal(await page.locator('#pausebtn').textContent(), 'Resume');
  assert.deepEqual(await texts(page, '#r-reqstate .banner.warn'),
    ['Paused: new requests are not shown.']);
  await summariesPass(page, 1);
  const polls = () => (sim.stderr().match(/^POST \/tarvolin\/console\/requests 200$/gm) ?? []).length;
  const pausedRows = await requestRows(page);
  const pausedPolls = polls();
  await tag(page, '#req-body tr', 'paused-top');
  await summariesPass(page, 2);
  assert.deepEqual(await requestRows(page), pausedRows, 'no new line while paused');
  assert.equal(await rowIndex(page, 'paused-top'), 0);
  assert.equal(polls(), pausedPolls, 'no request poll while paused');

  // Resumed: lines come again.
  await page.locator('#pausebtn').click();
  await page.locator('#pausebtn[data-paused="false"]').waitFor({ timeout: PATIENCE_MS });
  assert.equal(await page.locator('#pausebtn').textContent(), 'Pause');
  assert.equal(await count(page, '#r-reqstate .banner.warn'), 0);
  await newRowsOnTop(page, 'lines after resuming');
  assert.ok(polls() > pausedPolls);
  assert.deepEqual(problems(), []);
});

test('under heavy traffic the table keeps at most 5000 rows, newest first', async (t) => {
  const { page, sim, problems } = await openConsole(t, browser(),
    { simArgs: ['--nodes', String(NODES), '--calm', '--request-rate', '2000', '--verbose'] });
  await navigate(page, 'requests');
  await page.locator('#req-body').waitFor({ timeout: PATIENCE_MS });
  // The page counts the row batches that pushed rows off the bottom and the
  // most rows the table held once a batch was in.
  await page.evaluate(() => {
    const body = document.getElementById('req-body');
    Object.assign(window, { __e2eTrimmed: 0, __e2eMost: body.children.length });
    new MutationObserver((records) => {
      if (records.some((r) => r.removedNodes.length > 0)) window.__e2eTrimmed += 1;
      window.__e2eMost = Math.max(window.__e2eMost, body.children.length);
    }).observe(body, { childList: true });
  });

  // Ten polls of a thousand lines each, then a trickle: every second a
  // whole 5000-row table is laid out again, so the page's work is kept
  // bounded however busy the machine is.
  const polls = () => (sim.stderr().match(/^POST \/tarvolin\/console\/requests 200$/gm) ?? []).length;
  await waitFor('ten polls of the busy stream', () => polls() >= 10);
  await control(sim, { request_rate: 5 });
  await page.waitForFunction(() => window.__e2eTrimmed >= 3, null,
    { timeout: 6 * PATIENCE_MS, polling: 500 });

  assert.equal(await page.evaluate(() => window.__e2eMost), MAX_ROWS, 'never more than 5000 rows');
  assert.equal(await count(page, '#req-body tr'), MAX_ROWS);
  assert.equal(await page.locator('#req-body').getAttribute('data-max'), String(MAX_ROWS));
  assert.ok(newestFirst((await requestRows(page)).map((r) => r.time)), 'newest first');
  assert.equal(await page.locator('#r-reqstate .muted').textContent(), '5000 lines shown');
  assert.deepEqual(await texts(page, '#r-reqstate .banner.info'),
    ['Heavy traffic: some requests were skipped (at most 5000 lines are kept).']);
  assert.deepEqual(problems(), []);
});
