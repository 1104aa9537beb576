// What the operator sees, measured in Chromium rather than read from the
// markup: colours, gaps and padding as laid out, against the simulated
// cluster in browser mode. Run by ctest with TARVOLIN_CONSOLE and
// TARVOLIN_CLUSTER_SIM set to the two programs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import {
  PATIENCE_MS, privateFolder, startConsoleServing, startSimulator, useChromium, waitFor,
} from './console_harness.mjs';
import { issueBundle } from './console_actions_support.mjs';
import {
  control, isSame, navigate, openConsole, setRefresh, tag,
} from './console_views_support.mjs';

const browser = useChromium();

test('text typed into the title-bar search is dark on its white field', async (t) => {
  const { page } = await openConsole(t, browser(), { simArgs: ['--nodes', '2', '--calm'] });
  const search = page.locator('#search');
  await search.fill('proxy');
  const colours = await search.evaluate((el) => {
    const style = getComputedStyle(el);
    return { text: style.color, field: style.backgroundColor };
  });
  assert.notEqual(colours.text, colours.field, `text ${colours.text} on ${colours.field}`);
  // Dark text: each channel well below white's.
  const channels = colours.text.match(/\d+/g).slice(0, 3).map(Number);
  assert.ok(channels.every((c) => c < 128), `dark text: ${colours.text}`);
});

test('a node tile keeps a gap between its weight and the details link', async (t) => {
  const { page } = await openConsole(t, browser(), { simArgs: ['--nodes', '2', '--calm'] });
  await navigate(page, 'nodes');
  const foot = page.locator('#r-nodegrid .tile .tile-foot').first();
  await foot.waitFor({ timeout: PATIENCE_MS });
  const gap = await foot.evaluate((el) => {
    const weight = el.querySelector('.weight .val').getBoundingClientRect();
    const details = el.querySelector('.details').getBoundingClientRect();
    return details.left - weight.right;
  });
  assert.ok(gap >= 6, `the weight ends ${gap}px before "Details"`);
  assert.match(await foot.innerText(), /\d\s+Details/);
});

test('after clearing the events, "No events." sits inside the card\'s padding', async (t) => {
  const { page } = await openConsole(t, browser(), { simArgs: ['--nodes', '2', '--calm'] });
  await navigate(page, 'events');
  await page.locator('#r-events .ev').first().waitFor({ timeout: PATIENCE_MS });
  await page.locator('#content .page-head button[data-act="hcClearEvents"]').click();
  const none = page.locator('#r-events .ev-none');
  await none.waitFor({ timeout: PATIENCE_MS });
  const inset = await none.evaluate((el) => {
    const card = el.closest('.card').getBoundingClientRect();
    const range = document.createRange();
    range.selectNodeContents(el);
    return range.getBoundingClientRect().left - card.left;
  });
  assert.ok(inset >= 10, `the text starts ${inset}px from the card's edge`);
});

test('a status filter that is no status says what is wrong with the filter', async (t) => {
  const { page } = await openConsole(t, browser(), { simArgs: ['--nodes', '2', '--calm'] });
  await navigate(page, 'requests');
  await page.locator('#f-status').pressSequentially('abc');
  await page.locator('button[data-act="hcFilters"]').click();
  const toast = page.locator('.toast.error').last();
  await toast.waitFor({ timeout: PATIENCE_MS });
  const text = await toast.textContent();
  assert.match(text, /status filter must be a code such as 404 or a class such as 5xx/);
  assert.doesNotMatch(text, /failed on|console:/, 'not worded as a failed request');
});

test('the connection badge keeps its width whatever the round-trip time', async (t) => {
  const { page } = await openConsole(t, browser(), { simArgs: ['--nodes', '2', '--calm'] });
  const widths = await page.evaluate(() => {
    const badge = document.querySelector('#conn .conn');
    const sub = badge.querySelector('.sub');
    return ['1', '45', '1234'].map((rtt) => {
      sub.textContent = `Connected · RTT ${rtt} ms · sync 10:00:00`;
      return badge.getBoundingClientRect().width;
    });
  });
  assert.equal(new Set(widths).size, 1, `widths ${widths.join(', ')}`);
});

test('a disabled rule fades its data but not its working buttons', async (t) => {
  const { page } = await openConsole(t, browser(), { simArgs: ['--nodes', '3', '--calm'] });
  await navigate(page, 'distribution');
  const row = page.locator('#content tr.dim').first();
  await row.waitFor({ timeout: PATIENCE_MS });
  const seen = await row.evaluate((tr) => {
    // The opacity an element is drawn with: the product along its ancestors.
    const drawn = (el) => {
      let o = 1;
      for (let e = el; e; e = e.parentElement) o *= Number(getComputedStyle(e).opacity);
      return o;
    };
    return { buttons: [...tr.querySelectorAll('button:not(:disabled)')].map(drawn), name: drawn(tr.querySelector('b')) };
  });
  assert.ok(seen.buttons.length >= 3, 'toggle, edit and delete');
  assert.ok(seen.buttons.every((o) => o === 1), `buttons drawn at ${seen.buttons.join(', ')}`);
  assert.ok(seen.name < 1, 'the rule\'s data is faded');
});

test('Escape closes a dialog as its own cancel does, and Tab stays inside it', async (t) => {
  const { page } = await openConsole(t, browser(), { simArgs: ['--nodes', '3', '--calm'] });
  await navigate(page, 'distribution');
  // "New rule" is refused until the rules are known: they are shown first.
  await page.locator('#r-distribution table.dist tbody tr').first().waitFor({ timeout: PATIENCE_MS });
  await page.click('.page-head button[data-act="hcNewRule"]');
  const modal = page.locator('#modals .modal');
  await modal.waitFor({ timeout: PATIENCE_MS });
  for (let i = 0; i < 25; i++) {
    await page.keyboard.press(i % 5 === 4 ? 'Shift+Tab' : 'Tab');
    const inside = await page.evaluate(() => !!document.activeElement?.closest('#modals .modal'));
    assert.ok(inside, `focus inside the dialog after ${i + 1} presses`);
  }
  await page.keyboard.press('Escape');
  await modal.waitFor({ state: 'detached', timeout: PATIENCE_MS });

  // A node action's confirmation: Escape cancels it.
  await navigate(page, 'topology');
  await page.locator('#node-1 button[data-act="hcAsk"][data-action="drain"]').click();
  await modal.waitFor({ timeout: PATIENCE_MS });
  await page.keyboard.press('Escape');
  await modal.waitFor({ state: 'detached', timeout: PATIENCE_MS });
  assert.equal(await page.locator('#node-1 .busy').count(), 0, 'nothing was started');
});

test('the four telemetry figures share one row in a 1280 x 720 window', async (t) => {
  const { page } = await openConsole(t, browser(), { simArgs: ['--nodes', '6', '--calm'] });
  await page.setViewportSize({ width: 1280, height: 720 });
  await navigate(page, 'telemetry');
  await page.locator('#r-tiles .tile').nth(3).waitFor({ timeout: PATIENCE_MS });
  const tops = await page.locator('#r-tiles .tile').evaluateAll((tiles) =>
    tiles.map((el) => Math.round(el.getBoundingClientRect().top)));
  assert.equal(tops.length, 4);
  assert.equal(new Set(tops).size, 1, `tile tops ${tops.join(', ')}`);
});

test('a direction override in a cluster text leaves the console\'s own words readable', async (t) => {
  const { page } = await openConsole(t, browser(), { simArgs: ['--hostile', '--nodes', '2', '--calm'] });
  await page.locator('#content .page-head h1').waitFor({ timeout: PATIENCE_MS });
  // "Uptime" after the balancer's algorithm, which carries U+202E.
  const order = await page.evaluate(() => {
    const walker = document.createTreeWalker(document.getElementById('content'), NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const at = n.data.indexOf('Uptime');
      if (at < 0) continue;
      const box = (i) => {
        const r = document.createRange();
        r.setStart(n, i);
        r.setEnd(n, i + 1);
        return r.getBoundingClientRect().left;
      };
      const before = n.parentElement.textContent;
      return { first: box(at), last: box(at + 5), hostile: /\u202e/.test(before) };
    }
    return null;
  });
  assert.ok(order, 'the balancer card shows "Uptime"');
  assert.ok(order.hostile, 'its line carries the override');
  assert.ok(order.first < order.last, `"U" at ${order.first}, "e" at ${order.last}: read left to right`);
});

test('a balancer that is down is drawn as down in the cluster map', async (t) => {
  const { page, sim } = await openConsole(t, browser(), { simArgs: ['--nodes', '3', '--calm'] });
  const box = page.locator('#r-topo svg .lbnode rect');
  await box.waitFor({ timeout: PATIENCE_MS });
  const stroke = () => box.evaluate((el) => getComputedStyle(el).stroke);
  const normal = await stroke();
  await control(sim, { balancer: { available: false } });
  await page.locator('#r-topo svg .lbnode.down').waitFor({ timeout: PATIENCE_MS });
  assert.notEqual(await stroke(), normal, 'the box changes colour');
});

test('the node dialog keeps its action buttons in view in a 1280 x 720 window', async (t) => {
  const { page } = await openConsole(t, browser(), { simArgs: ['--nodes', '3', '--calm'] });
  await page.setViewportSize({ width: 1280, height: 720 });
  await navigate(page, 'nodes');
  await page.locator('#tile-2').click();
  const buttons = page.locator('#node-detail-2 .nd-foot button');
  await buttons.first().waitFor({ timeout: PATIENCE_MS });
  const seen = await buttons.evaluateAll((all) => all.map((b) => {
    const r = b.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return { text: b.textContent.trim(), bottom: r.bottom, reachable: !!hit && b.contains(hit) };
  }));
  assert.ok(seen.length >= 2, 'an action and "Close"');
  for (const b of seen) {
    assert.ok(b.bottom <= 720 && b.reachable, `"${b.text}" in view and not covered (bottom ${b.bottom})`);
  }
});

test('a cluster without rules or node metrics offers no dead ends', async (t) => {
  const { page } = await openConsole(t, browser(), {
    simArgs: ['--nodes', '3', '--calm'],
    prepare: (s) => control(s, { features: ['actions', 'events'] }),
  });
  await navigate(page, 'distribution');
  await page.locator('#content .page-head h1').waitFor({ timeout: PATIENCE_MS });
  assert.equal(await page.locator('#content button[data-act="hcNewRule"]').count(), 0, 'no "New rule"');
  assert.equal(await page.locator('#content button[data-act="hcApplyRules"]').count(), 0, 'no "Apply"');

  await setRefresh(page, 2);
  await navigate(page, 'nodes');
  await page.locator('#tile-2').click();
  const detail = page.locator('#node-detail-2');
  await detail.waitFor({ timeout: PATIENCE_MS });
  // The balancer's charts fill from the summary; none is left collecting
  // samples that never come.
  await waitFor('every chart drawn', async () =>
    (await detail.locator('.nd-pane-proxy .chart-box').count()) > 0 &&
    (await detail.locator('.nd-pane-proxy .chart-box .fa-spinner').count()) === 0);
  assert.equal(await detail.locator('.banner.info').count(), 1, 'one note says why');
});

test('the "updated" note counts on between refreshes', async (t) => {
  const { page } = await openConsole(t, browser(), { simArgs: ['--nodes', '2', '--calm'] });
  const note = page.locator('#content .page-head .age');
  const since = () => note.getAttribute('data-since');
  await waitFor('an "updated" note', async () => (await since()) !== null);
  // A new refresh period polls at once: the note of that summary is the one
  // that must count on.
  const before = await since();
  await setRefresh(page, 60);
  await waitFor('the summary the new period polled', async () => (await since()) !== before);
  const seconds = async () => Number((/Updated (\d+) s ago/.exec(await note.textContent()) || [])[1]);
  await waitFor('an "updated" note', async () => Number.isFinite(await seconds()));
  const first = await seconds();
  await page.waitForTimeout(3500);
  const later = await seconds();
  assert.ok(later >= first + 2, `"${first} s" became "${later} s" after 3.5 s`);
});

test('the cluster map\'s labels never overlap and the map fits the window', async (t) => {
  for (const [nodes, width, height] of [[8, 1280, 720], [24, 1920, 1080], [64, 1280, 720]]) {
    const { page } = await openConsole(t, browser(), { simArgs: ['--nodes', String(nodes)] });
    await page.setViewportSize({ width, height });
    await waitFor(`${nodes} rate labels`,
      async () => (await page.locator('#r-topo svg.topo .lbl').count()) === nodes);
    const map = await page.evaluate(() => {
      const boxes = [...document.querySelectorAll('#r-topo svg.topo .lbl rect, #r-topo svg.topo .nlabel')]
        .map((el) => el.getBoundingClientRect());
      let overlaps = 0;
      for (let i = 0; i < boxes.length; i++) {
        for (let j = i + 1; j < boxes.length; j++) {
          const a = boxes[i], b = boxes[j];
          if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom) overlaps++;
        }
      }
      return { overlaps, height: document.querySelector('#r-topo svg.topo').getBoundingClientRect().height };
    });
    assert.equal(map.overlaps, 0, `${nodes} nodes at ${width} x ${height}`);
    assert.ok(map.height <= height, `${nodes} nodes: a map ${map.height}px tall in a ${height}px window`);
  }
});

// 150 cards are a long list: the page groups them in chunks of whole rows,
// and a chunk out of view is skipped as a whole.
test('node cards and tiles lay out on their own, and only near the view', async (t) => {
  const { page } = await openConsole(t, browser(),
    { simArgs: ['--nodes', '150', '--calm', '--no-demo-issues'] });
  // No refresh replaces the cards while they are measured.
  await setRefresh(page, 60);
  for (const [view, cards] of [['topology', '#r-nodes .card.node'], ['nodes', '#r-nodegrid .card.tile']]) {
    if (view === 'nodes') await navigate(page, 'nodes');
    await waitFor(`${view}: every card`, async () => (await page.locator(cards).count()) === 150);
    // The cards stay: the refresh the new interval brings has been applied.
    await waitFor(`${view}: the cards of the last refresh`, async () => {
      await tag(page, cards, 'settled');
      await page.waitForTimeout(2000);
      return isSame(page, cards, 'settled');
    });
    const seen = await page.evaluate(async (cards) => {
      const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      const content = document.getElementById('content');
      const all = [...document.querySelectorAll(cards)];
      const boxes = () => all.map((el) => JSON.stringify(el.getBoundingClientRect()));
      // Whether a card's content is drawn (a skipped card's is not); the
      // page decides in the frame after a card comes near the view or leaves.
      const drawn = (el) => el.querySelector('.name').checkVisibility({ contentVisibilityAuto: true });
      await frame();
      await frame();
      // Each chunk holds whole rows of the grid: only the last may be short.
      const wholeRows = () => {
        const chunks = [...all[0].parentElement.parentElement.children];
        const columns = getComputedStyle(chunks[0]).gridTemplateColumns.split(' ').length;
        return { columns, chunks: chunks.length,
          whole: chunks.slice(0, -1).every((c) => c.children.length % columns === 0) };
      };
      const seen = { contain: getComputedStyle(all[0]).contain,
        chunk: all[0].parentElement.className,
        visibility: getComputedStyle(all[0].parentElement).contentVisibility,
        rows: wholeRows(), firstDrawn: drawn(all[0]), drawnAtTop: all.filter(drawn).length,
        height: content.scrollHeight };
      // One figure of the first card changes, as a value patch changes it.
      const before = boxes();
      const figure = all[0].querySelector('.node-figs .val');
      figure.textContent = figure.textContent === '0' ? '1' : '0';
      await frame();
      const after = boxes();
      seen.othersStayed = before.slice(1).every((b, i) => b === after[i + 1]);
      // Scrolled to the end, every card drawn once on the way: the scroll
      // height the placeholders gave was the real one, or nearly.
      for (let y = 0; y <= content.scrollHeight; y += 400) {
        content.scrollTop = y;
        await frame();
      }
      content.scrollTop = content.scrollHeight;
      await frame();
      await frame();
      seen.lastDrawn = drawn(all[all.length - 1]);
      seen.realHeight = content.scrollHeight;
      content.scrollTop = 0;
      // The cards, in their order, are those the console sent.
      seen.inOrder = [...document.querySelectorAll(cards)].every((el, i) => el === all[i]);
      return seen;
    }, cards);
    assert.equal(seen.contain, 'content', view);
    assert.equal(seen.chunk, 'hc-chunk', view);
    assert.equal(seen.visibility, 'auto', view);
    assert.ok(seen.rows.chunks > 1 && seen.rows.whole, `${view}: ${JSON.stringify(seen.rows)}`);
    assert.ok(seen.inOrder, view);
    assert.ok(seen.othersStayed, `${view}: a figure changing in one card moved no other`);
    assert.ok(seen.firstDrawn, `${view}: the card in view is drawn`);
    assert.ok(seen.drawnAtTop < 150, `${view}: ${seen.drawnAtTop} of 150 cards drawn at the top`);
    assert.ok(seen.lastDrawn, `${view}: the last card is drawn once scrolled to`);
    assert.ok(Math.abs(seen.realHeight - seen.height) <= 0.03 * seen.realHeight,
      `${view}: ${seen.height}px tall before the cards were drawn, ${seen.realHeight}px after`);
    // A wider window gives the grid more columns: the chunks are grouped
    // again into whole rows of it, the cards still all there and in order.
    const chunking = () => page.evaluate((cards) => {
      const first = document.querySelector(cards).parentElement;
      const chunks = [...first.parentElement.children];
      return { columns: getComputedStyle(first).gridTemplateColumns.split(' ').length,
        sizes: chunks.map((c) => c.children.length), cards: document.querySelectorAll(cards).length };
    }, cards);
    const before = await chunking();
    const size = before.sizes[0];
    const viewport = page.viewportSize();
    await page.setViewportSize({ width: 1900, height: viewport.height });
    const after = await waitFor(`${view}: chunks of the wider grid`, async () => {
      const now = await chunking();
      return now.columns !== before.columns && now.sizes[0] !== size ? now : null;
    });
    assert.ok(after.sizes.slice(0, -1).every((n) => n % after.columns === 0) && after.cards === 150,
      `${view}: ${JSON.stringify(before)} became ${JSON.stringify(after)}`);
    await page.setViewportSize(viewport);
  }
});

test('a 1280 x 720 window shows sixteen whole node tiles with every figure readable', async (t) => {
  const { page } = await openConsole(t, browser(), { simArgs: ['--nodes', '24'] });
  await page.setViewportSize({ width: 1280, height: 720 });
  await navigate(page, 'nodes');
  await waitFor('the node tiles', async () => (await page.locator('#r-nodegrid .tile').count()) === 24);
  const seen = await page.evaluate(() => {
    const inView = (r) => r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth;
    const tiles = [...document.querySelectorAll('#r-nodegrid .tile')];
    const cut = [];
    for (const tile of tiles) {
      const box = tile.getBoundingClientRect();
      // Every text of the tile is there whole: nothing cut short or outside.
      for (const el of tile.querySelectorAll('.name, .badge, .mono, .label, .val, .details')) {
        const r = el.getBoundingClientRect();
        if (el.scrollWidth > el.clientWidth + 1 || r.left < box.left - 1 || r.right > box.right + 1) {
          cut.push(`${tile.id}: ${el.className} "${el.textContent}"`);
        }
      }
    }
    return { whole: tiles.filter((el) => inView(el.getBoundingClientRect())).length,
      height: tiles[0].getBoundingClientRect().height, cut };
  });
  assert.ok(seen.whole >= 16, `${seen.whole} whole tiles of ${seen.height}px in view`);
  assert.deepEqual(seen.cut, []);
});

test('a failing refresh shows on the view, with how old the figures are', async (t) => {
  const { page, sim } = await openConsole(t, browser(), { simArgs: ['--nodes', '2', '--calm'] });
  await setRefresh(page, 2);
  const note = page.locator('#content .page-head .age');
  const alert = page.locator('#content #r-alert .banner.crit');
  await note.filter({ hasText: /^Updated/ }).waitFor({ timeout: PATIENCE_MS });
  assert.equal(await alert.count(), 0);

  await control(sim, { faults: [{ route: 'summary', status: 503 }] });
  // Without navigating: the error on the view, the figures' age in the note.
  await alert.waitFor({ timeout: PATIENCE_MS });
  assert.match(await alert.textContent(), /failed on 127\.0\.0\.1:\d+/);
  const failing = /^Refresh failing: data from (\d+) s ago$/;
  await note.filter({ hasText: failing }).waitFor({ timeout: PATIENCE_MS });
  const age = async () => Number(failing.exec(await note.textContent())[1]);
  const first = await age();
  await page.waitForTimeout(2500);
  assert.ok(await age() >= first + 2, 'the age counts on during the outage');
  assert.ok(await page.locator('#r-nodes .card.node').count() > 0, 'the last figures stay');

  await control(sim, { clear_faults: true });
  await note.filter({ hasText: /^Updated/ }).waitFor({ timeout: PATIENCE_MS });
  await waitFor('the alert to go', async () => (await alert.count()) === 0);
});

test('certificate files dropped on the import view are picked and imported', async (t) => {
  const root = privateFolder(t);
  const sim = await startSimulator(t, root, ['--nodes', '2', '--calm', '--no-demo-issues']);
  const { bundle, password } = await issueBundle(root, sim, 'dropper');
  const served = await startConsoleServing(t, root, path.join(root, 'console'));
  const context = await browser().newContext({ viewport: { width: 1280, height: 720 } });
  t.after(() => context.close());
  const page = await context.newPage();
  await page.goto(served.url);
  const zone = page.locator('#dropzone');
  await zone.waitFor({ timeout: PATIENCE_MS });
  const look = await zone.evaluate((el) => ({
    border: getComputedStyle(el).borderTopStyle, height: el.getBoundingClientRect().height,
  }));
  assert.equal(look.border, 'dashed');
  assert.ok(look.height > 40, `the zone is ${look.height}px tall`);

  // Drops as the browser delivers them: a drag over the target, then the
  // drop, with the files in the event's DataTransfer. Answers whether the
  // page took the drop over (a drop it leaves alone opens the file).
  const drop = (selector, files) => page.evaluate(({ selector, files }) => {
    const dt = new DataTransfer();
    for (const f of files) dt.items.add(new File([new Uint8Array(f.bytes)], f.name));
    const target = document.querySelector(selector);
    const over = new DragEvent('dragover', { dataTransfer: dt, bubbles: true, cancelable: true });
    target.dispatchEvent(over);
    const marked = target.classList.contains('over');
    const ev = new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true });
    target.dispatchEvent(ev);
    return { taken: ev.defaultPrevented, marked };
  }, { selector, files });
  const file = (name, content) => ({ name, bytes: [...Buffer.from(content)] });
  const result = page.locator('#import-result');

  // Outside the zone nothing is picked, and the window does not open the file.
  const outside = await drop('.page-head', [file('dropper.p12', fs.readFileSync(bundle))]);
  assert.deepEqual(outside, { taken: true, marked: false });

  // Files without a certificate: refused in the operator's words.
  const refused = await drop('#dropzone', [file('dropper.key', 'k'), file('notes.txt', 'n')]);
  assert.deepEqual(refused, { taken: true, marked: true });
  await result.filter({ hasText: /\S/ }).waitFor({ timeout: PATIENCE_MS });
  assert.equal(await result.textContent(),
    'None of the dropped files is a certificate file (.p12, .pfx, .crt or .pem).');
  assert.equal(await page.locator('#picked').textContent(), '');

  // The certificate with its authority file: picked, the zone unmarked,
  // the password field ready, and the import works as after a pick.
  await drop('#dropzone', [file('ca.crt', 'authority'), file('dropper.p12', fs.readFileSync(bundle))]);
  await page.locator('#picked', { hasText: 'dropper.p12' }).waitFor({ timeout: PATIENCE_MS });
  assert.equal(await result.textContent(), '', 'the earlier refusal is gone');
  assert.equal(await zone.evaluate((el) => el.classList.contains('over')), false);
  assert.equal(await page.evaluate(() => document.activeElement && document.activeElement.id),
    'certpw');
  await page.locator('#certpw').fill(password);
  await page.locator('#certpw').press('Enter');
  await page.locator('#conn .conn.ok').waitFor({ timeout: PATIENCE_MS });
});
