// The page's share of a refresh: the time Chromium takes to apply the patch
// list of one summary (64 and 1000 nodes, the topology view), next to the
// console's own share that bench_controller measures. The document and the
// patch list are the ones bench_controller rendered and pushed, so both sides
// handle the same bytes. Run by hand; it reports and asserts nothing:
//   TARVOLIN_BENCH_DUMP=/tmp/patches build/bench/bench_controller
//   node bench/page_patch.mjs /tmp/patches
// Each run parses the pushed JSON as the page's event listener does, applies
// it with __patch, then forces style and layout of the changed document.
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const WARMUP = 3;
const RUNS = 20;

const dir = process.argv[2];
if (!dir) {
  console.error('usage: node bench/page_patch.mjs DUMP_FOLDER');
  process.exit(2);
}

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
try {
  console.log('nodes  regions  patch_bytes  parse_ms  patch_ms  layout_ms  total_ms  (means of %d runs)', RUNS);
  for (const nodes of [64, 1000]) {
    const shell = path.join(dir, `shell-${nodes}.html`);
    const patches = fs.readFileSync(path.join(dir, `patches-${nodes}.json`), 'utf8');
    const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
    await page.goto(pathToFileURL(shell).href);
    const got = await page.evaluate(({ text, warmup, runs }) => {
      const parse = [];
      const patch = [];
      const layout = [];
      for (let i = 0; i < warmup + runs; i++) {
        const t0 = performance.now();
        const list = JSON.parse(text);
        const t1 = performance.now();
        window.__patch(list);
        const t2 = performance.now();
        void document.body.offsetHeight;
        const t3 = performance.now();
        if (i < warmup) continue;
        parse.push(t1 - t0);
        patch.push(t2 - t1);
        layout.push(t3 - t2);
      }
      // Every region of the list is on the page: nothing was skipped.
      const list = JSON.parse(text);
      const found = list.filter((p) => document.querySelector(p.selector) !== null).length;
      // Means: the page's clock ticks in 0.1 ms steps, a median would round.
      const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
      return { parse: mean(parse), patch: mean(patch), layout: mean(layout),
               total: mean(parse) + mean(patch) + mean(layout), regions: `${found}/${list.length}` };
    }, { text: patches, warmup: WARMUP, runs: RUNS });
    const f = (ms) => ms.toFixed(3).padStart(8);
    console.log(`${String(nodes).padStart(5)}  ${got.regions.padStart(7)}  ${String(Buffer.byteLength(patches)).padStart(11)}  ${f(got.parse)}  ${f(got.patch)}  ${f(got.layout)}   ${f(got.total)}`);
    await page.close();
  }
} finally {
  await browser.close();
}
