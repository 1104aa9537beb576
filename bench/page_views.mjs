// The page's own time to apply the heavy patches in Chromium: 1000 new
// request rows prepended to a full table (5000 rows, trimmed back to 5000),
// the whole table re-sent (a failed poll, new filters), and the telemetry
// chart of 24 hours of 20 nodes. The documents and patch
// lists are rendered by the console's view code (bench/page_views_fixture).
// Run by hand; it reports and asserts nothing:
//   ninja -C build bench/page_views_fixture
//   build/bench/page_views_fixture /tmp/page-views
//   node bench/page_views.mjs /tmp/page-views
// Each run parses the pushed JSON as the page's event listener does, applies
// it with __patch, then forces style and layout of the changed document. The
// page's clock gives the wall time of each step; a trace of the runs gives
// the CPU time of the page's main thread, which a busy machine inflates far
// less than the wall time.
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const WARMUP = 3;
const RUNS = 20;

const dir = process.argv[2];
if (!dir) {
  console.error('usage: node bench/page_views.mjs FIXTURE_FOLDER');
  process.exit(2);
}

const cases = [
  { name: 'requests +1000 rows', doc: 'requests.html', patch: 'requests-prepend.json', rows: 5000 },
  { name: 'requests reset 5000', doc: 'requests.html', patch: 'requests-reset.json', rows: 5000 },
  { name: 'chart 24h x 20, 900 s', doc: 'telemetry.html', patch: 'telemetry-900.json' },
  { name: 'chart 24h x 20, 60 s', doc: 'telemetry.html', patch: 'telemetry-60.json' },
];

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});

// One run in its own task: parse, apply, force style and layout.
function applyOnce(text) {
  const t0 = performance.now();
  const list = JSON.parse(text);
  const t1 = performance.now();
  window.__patch(list);
  const t2 = performance.now();
  void document.body.offsetHeight;
  const t3 = performance.now();
  const rows = document.getElementById('req-body');
  return { parse: t1 - t0, patch: t2 - t1, layout: t3 - t2, rows: rows ? rows.children.length : null };
}

// CPU time of the page's main thread in a trace, in milliseconds: every task
// it ran (the runs, and the painting that followed them).
function mainThreadCpuMs(trace) {
  const events = JSON.parse(trace.toString()).traceEvents;
  const mains = new Set(events.filter((e) => e.ph === 'M' && e.name === 'thread_name' &&
    e.args.name === 'CrRendererMain').map((e) => `${e.pid}:${e.tid}`));
  const perThread = new Map();
  for (const e of events) {
    const key = `${e.pid}:${e.tid}`;
    if (e.ph !== 'X' || e.name !== 'ThreadControllerImpl::RunTask' || !mains.has(key)) continue;
    perThread.set(key, (perThread.get(key) ?? 0) + (e.tdur ?? 0));
  }
  return Math.max(0, ...perThread.values()) / 1000;
}

try {
  console.log('means of %d runs; wall = performance.now() in the page, cpu = its main thread CPU time', RUNS);
  console.log('case                    patch_bytes  parse_ms  patch_ms  layout_ms  wall_ms   cpu_ms');
  for (const c of cases) {
    const text = fs.readFileSync(path.join(dir, c.patch), 'utf8');
    const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
    await page.goto(pathToFileURL(path.join(dir, c.doc)).href);
    for (let i = 0; i < WARMUP; i++) await page.evaluate(applyOnce, text);
    await browser.startTracing(page, { categories: ['toplevel'] });
    const runs = [];
    for (let i = 0; i < RUNS; i++) runs.push(await page.evaluate(applyOnce, text));
    const cpu = mainThreadCpuMs(await browser.stopTracing()) / RUNS;
    const mean = (k) => runs.reduce((a, r) => a + r[k], 0) / runs.length;
    if (c.rows && runs.some((r) => r.rows !== c.rows)) console.error(`${c.name}: not ${c.rows} rows held`);
    const f = (ms) => ms.toFixed(2).padStart(8);
    const wall = mean('parse') + mean('patch') + mean('layout');
    console.log(`${c.name.padEnd(22)}  ${String(text.length).padStart(11)}  ${f(mean('parse'))}  ${f(mean('patch'))}  ${f(mean('layout'))}  ${f(wall)} ${f(cpu)}`);
    await page.close();
  }
} finally {
  await browser.close();
}
