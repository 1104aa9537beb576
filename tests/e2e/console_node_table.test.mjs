// The node table in Chromium against the simulated cluster, as an operator
// uses it: a click on a header sorts the rows (a second click reverses them),
// the search box leaves out the rows that do not match and the count says
// so, and the order and the filter hold across summary refreshes, which
// patch the table in place, and across navigation. Run by ctest with
// TARVOLIN_CONSOLE and TARVOLIN_CLUSTER_SIM set to the two programs.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { PATIENCE_MS, useChromium, waitFor } from './console_harness.mjs';
import { navigate, openConsole, setRefresh, tag, isSame } from './console_views_support.mjs';

const NODES = 6;
const NAMES = Array.from({ length: NODES }, (_, i) => `proxy-0${i + 1}`);

const browser = useChromium();

// The rows as shown, in one read so that no patch falls between two cells.
const rows = (page) => page.locator('#r-nodetable tbody tr').evaluateAll((trs) => trs.map((tr) => ({
  name: tr.querySelector('td.name').textContent,
  load: tr.querySelector('td.load .val').textContent,
})));
const names = async (page) => (await rows(page)).map((r) => r.name);
const header = (page, col) => page.locator(`#r-nodetable th:has(button[data-col="${col}"])`);
const since = (page) => page.locator('#r-age .age').getAttribute('data-since');

// Percent figures as numbers; a missing one ("not available") as null.
const loadOf = (text) => (/^[\d.]+/.test(text) ? Number.parseFloat(text) : null);

// True when each load is at least the next one, missing ones last.
function descendingLoads(list) {
  const loads = list.map((r) => loadOf(r.load));
  for (let i = 1; i < loads.length; i++) {
    if (loads[i - 1] === null && loads[i] !== null) return false;
    if (loads[i] !== null && loads[i - 1] < loads[i]) return false;
  }
  return true;
}

// Waits until the summary has been refreshed `times` more times.
async function refreshes(page, times) {
  for (let i = 0; i < times; i++) {
    const before = await since(page);
    await waitFor(`summary refresh ${i + 1}`, async () => (await since(page)) !== before);
  }
}

test('the node table sorts by a clicked header, filters by the search and keeps both', async (t) => {
  const { page, problems } = await openConsole(t, browser(), { simArgs: ['--nodes', String(NODES), '--calm'] });
  await setRefresh(page, 2);
  await navigate(page, 'nodetable');
  await waitFor('every node in the cluster\'s order', async () =>
    (await names(page)).join() === NAMES.join());
  assert.equal(await page.locator('#r-nodetable .count').textContent(), `${NODES} of ${NODES} nodes shown`);
  assert.equal(await page.locator('#r-nodetable [aria-sort]').count(), 0, 'no column is sorted yet');

  // A click sorts by the name, a second click reverses.
  await header(page, 'name').locator('button').click();
  await waitFor('names ascending', async () =>
    (await header(page, 'name').getAttribute('aria-sort')) === 'ascending');
  assert.deepEqual(await names(page), NAMES);
  await header(page, 'name').locator('button').click();
  await waitFor('names descending', async () =>
    (await names(page)).join() === [...NAMES].reverse().join());
  assert.equal(await header(page, 'name').getAttribute('aria-sort'), 'descending');
  assert.equal(await header(page, 'name').locator('i.fa-sort-down').count(), 1);

  // By the load, busiest first: the figures move at every refresh, and the
  // console sends the rows in the new order each time.
  await header(page, 'load').locator('button').click();
  await header(page, 'load').locator('button').click();
  await waitFor('loads descending', async () =>
    (await header(page, 'load').getAttribute('aria-sort')) === 'descending');
  assert.equal(await page.locator('#r-nodetable [aria-sort]').count(), 1, 'one sorted column');
  await tag(page, '#r-nodetable table', 'table');
  await refreshes(page, 2);
  assert.ok(descendingLoads(await rows(page)), JSON.stringify(await rows(page)));
  assert.ok(await isSame(page, '#r-nodetable table', 'table'), 'refreshes patch the table in place');

  // The search leaves out the other rows, and the count says how many show.
  await page.locator('#search').fill('proxy-0');
  await page.locator('#search').pressSequentially('3');
  await waitFor('one row', async () => (await names(page)).join() === 'proxy-03');
  assert.equal(await page.locator('#r-nodetable .count').textContent(), `1 of ${NODES} nodes shown`);
  await page.locator('#search').fill('');
  await waitFor('every row again', async () => (await names(page)).length === NODES);

  // Sorted by the name again, the order survives refreshes and a visit to
  // another view.
  await header(page, 'name').locator('button').click();
  await waitFor('names ascending again', async () => (await names(page)).join() === NAMES.join());
  await navigate(page, 'events');
  await navigate(page, 'nodetable');
  await page.locator('#r-nodetable tbody tr').first().waitFor({ timeout: PATIENCE_MS });
  assert.equal(await header(page, 'name').getAttribute('aria-sort'), 'ascending');
  assert.deepEqual(await names(page), NAMES);
  await refreshes(page, 1);
  assert.deepEqual(await names(page), NAMES);

  // The name opens the node dialog, as a tile does.
  await page.locator('#nrow-2 td.name button').click();
  await page.locator('#node-detail-2').waitFor({ timeout: PATIENCE_MS });
  assert.deepEqual(problems(), []);
});
