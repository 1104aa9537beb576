// What a refresh and a first load of the cluster views cost Chromium's style
// and layout at 1000 and 5000 nodes (64 for scale). Run by hand; it reports
// and asserts nothing.
//
// The page alone, on documents and patch lists the console's view code
// rendered (bench/page_layout_fixture); two or more folders (the fixture of
// two builds, before and after a change) are measured in turns, so that a
// busy machine weighs on each alike:
//   ninja -C build/gcc bench/page_layout_fixture
//   build/gcc/bench/page_layout_fixture /tmp/page-layout
//   node bench/page_layout.mjs [--rounds N] [--nodes 1000,5000] [--views topology,nodes] \
//     /tmp/page-layout [/tmp/page-layout-before ...]
// For each view and node count:
//   load      the document opened in a 1440 x 900 page: milliseconds from the
//             start of the navigation to the first frame drawn after the
//             load, and the style and layout time the load cost
//   replace   the next summary's patch list applied as the page applies it
//             (whole regions), then style and layout forced
//   values    one figure of every card or tile changed in place (what value
//             patches do), then style and layout forced
//   one card  one figure of the first card changed, then style and layout
// "style+layout" is the main thread's own account (Chromium's
// RecalcStyleDuration and LayoutDuration, which take in the frame drawn
// after the step when it comes before the account is read), the wall time is
// performance.now() around the forced update (the load: to the first frame).
// Medians of all runs of all rounds (three rounds unless told).
//
// The whole console, from the navigation to a drawn view, against the
// simulated cluster (the programs of a build, as the end-to-end tests take
// them):
//   TARVOLIN_CONSOLE=build/gcc/src/tarvolin-console \
//   TARVOLIN_CLUSTER_SIM=build/gcc/tools/cluster-sim/sim/tarvolin-cluster-sim \
//   node bench/page_layout.mjs [--nodes 1000,5000] --live
// opens the console on the topology view at 1000 and 5000 nodes and reports
// the milliseconds from the navigation to the first frame that shows every
// node card, and the style and layout time that took.
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

import {
  CHROMIUM, CHROMIUM_ARGS, issueAndImport, startConsoleServing, startSimulator,
} from '../tests/e2e/console_harness.mjs';

const TIMEOUT_MS = 600_000;

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  if (at < 0) return fallback;
  const [, value] = args.splice(at, 2);
  return value;
};
const ROUNDS = Number(option('--rounds', '3'));
const NODES = option('--nodes', '').split(',').filter((n) => n !== '').map(Number);
const VIEWS = option('--views', 'topology,nodes').split(',');
if (args.length === 0) {
  console.error('usage: node bench/page_layout.mjs [--rounds N] [--nodes LIST] [--views LIST] ' +
    'FIXTURE_FOLDER... | --live');
  process.exit(2);
}

const browser = await chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_ARGS });

// The main thread's style and layout time so far, in milliseconds.
async function styleLayoutMs(cdp) {
  const { metrics } = await cdp.send('Performance.getMetrics');
  const get = (name) => metrics.find((m) => m.name === name)?.value ?? 0;
  return 1000 * (get('RecalcStyleDuration') + get('LayoutDuration'));
}

// Resolves in the page after the next frame has been drawn.
function nextFrame() {
  return new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
}

async function openPage() {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  return { page, cdp };
}

// The page's steps, installed once per page: each changes the page as the
// step of its name does. (Evaluated through the debugging protocol, which the
// page's Content-Security-Policy does not govern.)
const STEPS = `window.benchSteps = {
  replace(patches) { window.__patch(JSON.parse(patches)); },
  values(cards) {
    const all = document.querySelectorAll(cards);
    const n = (window.benchTick = (window.benchTick || 0) + 1);
    for (let i = 0; i < all.length; i++) {
      const v = all[i].querySelector('.node-figs .val');
      if (v) v.textContent = String((i * 37 + n * 11) % 997);
    }
  },
  one(cards) {
    const v = document.querySelector(cards).querySelector('.node-figs .val');
    const n = (window.benchTick = (window.benchTick || 0) + 1);
    v.textContent = String(n % 997);
  },
};`;

// Runs the step `name` once to warm up, then `runs` times, each followed by
// a forced style and layout; adds the runs to `into`.
async function measure(page, cdp, name, argument, runs, into) {
  await page.evaluate(STEPS);
  for (let i = 0; i <= runs; i++) {
    const before = await styleLayoutMs(cdp);
    const ms = await page.evaluate(({ name, argument }) => {
      window.benchSteps[name](argument);
      const t0 = performance.now();
      void document.body.offsetHeight;
      return performance.now() - t0;
    }, { name, argument });
    const after = await styleLayoutMs(cdp);
    if (i === 0) continue;
    into.wall.push(ms);
    into.cpu.push(after - before);
  }
}

const STEP_RUNS = { replace: 2, values: 3, one: 5 };

async function pageSide(dirs) {
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const f = (ms) => ms.toFixed(1).padStart(9);
  console.log('view       nodes  step       wall_ms  style+layout_ms  folder   (medians)');
  for (const view of VIEWS) {
    const cards = view === 'topology' ? '#r-nodes .card.node' : '#r-nodegrid .card.tile';
    for (const nodes of NODES.length > 0 ? NODES : [64, 1000, 5000]) {
      const name = `${view}-${nodes}`;
      if (!dirs.every((dir) => fs.existsSync(path.join(dir, `${name}.html`)))) continue;
      const got = dirs.map(() => Object.fromEntries(['load', 'replace', 'values', 'one']
        .map((step) => [step, { wall: [], cpu: [] }])));
      for (let round = 0; round < ROUNDS; round++) {
        for (let d = 0; d < dirs.length; d++) {
          const url = pathToFileURL(path.join(dirs[d], `${name}.html`)).href;
          const patches = fs.readFileSync(path.join(dirs[d], `${name}.json`), 'utf8');
          const { page, cdp } = await openPage();
          page.setDefaultTimeout(TIMEOUT_MS);
          await page.goto(url, { timeout: TIMEOUT_MS });
          got[d].load.wall.push(
            await page.evaluate(`(${nextFrame.toString()})().then(() => performance.now())`));
          got[d].load.cpu.push(await styleLayoutMs(cdp));
          await measure(page, cdp, 'replace', patches, STEP_RUNS.replace, got[d].replace);
          await measure(page, cdp, 'values', cards, STEP_RUNS.values, got[d].values);
          await measure(page, cdp, 'one', cards, STEP_RUNS.one, got[d].one);
          await page.close();
        }
      }
      for (const step of ['load', 'replace', 'values', 'one']) {
        for (let d = 0; d < dirs.length; d++) {
          const r = got[d][step];
          const label = (step === 'one' ? 'one card' : step).padEnd(9);
          console.log(`${view.padEnd(9)} ${String(nodes).padStart(6)}  ${label}` +
            `${f(median(r.wall))} ${f(median(r.cpu))}        ${dirs[d]}`);
        }
      }
    }
  }
}

async function live() {
  console.log('nodes  first_drawn_ms  style+layout_ms  loads');
  for (const nodes of NODES.length > 0 ? NODES : [1000, 5000]) {
    const cleanups = [];
    const t = { after: (fn) => cleanups.push(fn) };
    const root = fs.mkdtempSync(path.join(process.env.TMPDIR || '/tmp', 'tarvolin-bench-'));
    try {
      const sim = await startSimulator(t, root, ['--nodes', String(nodes), '--calm']);
      const config = await issueAndImport(root, sim);
      const served = await startConsoleServing(t, root, config);
      const { page, cdp } = await openPage();
      // A page that falls too far behind the pushed events is told to load
      // again; each such load is counted, and the wait goes on.
      let loads = 0;
      page.on('load', () => { loads += 1; });
      const start = Date.now();
      page.on('crash', () => {
        console.log(`${String(nodes).padStart(5)}  the page crashed after ${Date.now() - start} ms ` +
          `and ${loads} loads`);
      });
      await page.goto(served.url, { timeout: TIMEOUT_MS });
      for (;;) {
        try {
          await page.waitForFunction(
            (n) => document.querySelectorAll('#r-nodes .card.node').length === n,
            nodes, { timeout: TIMEOUT_MS, polling: 100 });
          await page.evaluate(`(${nextFrame.toString()})()`);
          break;
        } catch (e) {
          if (!/destroyed|navigation/.test(String(e)) || Date.now() - start > TIMEOUT_MS) throw e;
        }
      }
      const ms = Date.now() - start;
      const cpu = await styleLayoutMs(cdp);
      console.log(`${String(nodes).padStart(5)}  ${String(ms).padStart(14)}  ` +
        `${cpu.toFixed(1).padStart(15)}  ${String(loads).padStart(5)}`);
      await page.close();
    } finally {
      while (cleanups.length > 0) await cleanups.pop()();
      fs.rmSync(root, { recursive: true, force: true });
    }
  }
}

try {
  if (args[0] === '--live') await live();
  else await pageSide(args);
} finally {
  await browser.close();
}
