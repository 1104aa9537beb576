// Regions refreshed in place in Chromium: refresh_fixture prints a console
// page and a run of random cluster changes, each as the patch list the
// controller pushes (mostly edits of what the page shows) and the whole
// regions of a full render. After every list each region must be the very
// DOM that the full render parses to (isEqualNode: elements, attributes and
// text alike). Run by ctest with REFRESH_FIXTURE set to the fixture program.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const CHROMIUM = '/usr/bin/chromium';
const STEPS = 30;
const SEEDS = [1, 2, 3];

let browser;
let dir;

before(async () => {
  assert.ok(process.env.REFRESH_FIXTURE, 'REFRESH_FIXTURE names the fixture program');
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvolin-refresh-'));
  browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  if (browser) await browser.close();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

function fixture(view, seed, steps) {
  const out = execFileSync(process.env.REFRESH_FIXTURE, [view, String(seed), String(steps)],
    { maxBuffer: 256 << 20, env: { ...process.env, TZ: 'UTC' } });
  return JSON.parse(out.toString());
}

// Records the page's bound calls in place of the desktop host.
function stubHost() {
  window.__calls = [];
  window.webkit = {
    messageHandlers: {
      tarvolin: {
        postMessage(msg) {
          const m = JSON.parse(JSON.stringify(msg));
          window.__calls.push(m.name);
          queueMicrotask(() => window.__settle(m.id, JSON.stringify({ ok: true })));
        },
      },
    },
  };
}

async function open(t, document) {
  const context = await browser.newContext();
  t.after(() => context.close());
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.addInitScript(stubHost);
  const file = path.join(dir, `page-${process.hrtime.bigint()}.html`);
  fs.writeFileSync(file, document);
  await page.goto(pathToFileURL(file).href);
  return { page, errors };
}

// Applies one list, then compares each region with its full render: null
// when all are equal, else the first region that differs with both markups.
function applyAndCompare({ list, regions }) {
  __patch(list);
  for (const [selector, html] of Object.entries(regions)) {
    const region = document.querySelector(selector);
    if (!region) return { selector, page: null, full: html };
    const full = region.cloneNode(false);
    full.innerHTML = html;
    if (!region.isEqualNode(full)) return { selector, page: region.innerHTML, full: full.innerHTML };
  }
  return null;
}

for (const view of ['topology', 'nodes', 'nodetable']) {
  test(`${view}: edits in place give what a full render gives, for random changes`, async (t) => {
    let edited = 0;
    let whole = 0;
    for (const seed of SEEDS) {
      const run = fixture(view, seed, STEPS);
      const { page, errors } = await open(t, run.document);
      for (const [i, step] of run.steps.entries()) {
        for (const p of step.list) {
          if (p.ops) edited++;
          else if (p.v !== undefined) whole++;
        }
        const diff = await page.evaluate(applyAndCompare, step);
        assert.equal(diff, null, `seed ${seed}, step ${i}: ${JSON.stringify(diff)?.slice(0, 2000)}`);
      }
      assert.deepEqual(await page.evaluate(() => window.__calls), [], 'no redraw was needed');
      assert.deepEqual(errors, []);
    }
    // The runs took both ways: regions sent whole (each run's first list,
    // then a new node) and edited in place.
    assert.ok(edited > 50 && whole >= SEEDS.length, `edited ${edited}, whole ${whole}`);
  });
}

test('a region that is not at the version its edits start from is left alone and redrawn', async (t) => {
  const run = fixture('topology', 7, 3);
  const { page } = await open(t, run.document);
  await page.evaluate(applyAndCompare, run.steps[0]);
  const edits = run.steps.slice(1).flatMap((s) => s.list).find((p) => p.ops);
  assert.ok(edits, 'a later list edits a region');
  const got = await page.evaluate((p) => {
    const region = document.querySelector(p.selector);
    // As after a content swap the console did not hear of.
    region.hcVersion = p.base - 1;
    const before = region.innerHTML;
    __patch([p]);
    return { unchanged: region.innerHTML === before, calls: window.__calls };
  }, edits);
  assert.deepEqual(got, { unchanged: true, calls: ['redraw'] });
});
