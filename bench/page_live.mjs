// The page's side of the console's refreshes, measured on the running
// programs: the simulated cluster (tarvolin-cluster-sim) with 1000 and 5000
// nodes, the console in browser mode (-serve) refreshing every 5 s, and a
// headless Chromium on the console's page. scripts/bench runs it; by hand:
//   TARVOLIN_CONSOLE=build/bench/src/tarvolin-console \
//   TARVOLIN_CLUSTER_SIM=build/bench/tools/cluster-sim/sim/tarvolin-cluster-sim \
//   node bench/page_live.mjs [--nodes 1000,5000] [--churn one,all] [--out FILE.json]
// Each cluster size runs in each churn: "one", a calm cluster whose summaries
// change one figure of every node (its request counter: the simulator's
// --steady-figures), which the goals are set against, and "all", the
// simulator's lively default, where every figure of every node moves and
// nodes flap.
// For each run, once the console holds its first summary:
//  - first load: a fresh browser context opens the page; the figure runs from
//    navigation start (the page's time origin) to the first frame in which
//    the topology view's node cards are in the parsed document, laid out
//    (the last card's box is read) and the frame has run; beside it the
//    main thread's CPU time from navigation to then;
//  - on that page, the topology view and then the nodes view, each over a
//    window of several refreshes: Chromium's own accounting of the page's
//    main thread (Performance.getMetrics in thread time: TaskDuration is the
//    CPU time of every task it ran, LayoutDuration and RecalcStyleDuration
//    its share of layout and style; a second session in wall time gives the
//    same in wall-clock time, which the other programs on the machine
//    inflate) and the event-stream bytes the page received (the server-sent
//    frames as the console writes them), divided by the refreshes the page
//    took up in the window; the size of a full render of the view is the
//    console's document for it, fetched as a page load fetches it;
//  - the console's CPU over the same windows (utime + stime of
//    /proc/PID/stat: every poll, render and push) divided by its summary
//    polls in them, which the simulator's request log counts.
// On these two views only the summary pushes a patch list, one per poll, so
// the page takes up a refresh as one "__patch" message. A page slower than
// the refresh takes them up late and in clumps; a window therefore opens and
// closes once the page has taken up a patch list and gone idle, and counts
// the lists it took up in between. A page that falls more than the console's
// push backlog behind is told to reload: the view it was on is then recorded
// as {reloads: 1}, the views after it as {reloads: 0}, and it is not measured
// further (a page that slow stays behind). It prints the figures and writes
// them as JSON (bench/report.py reads them); it exits 1 when a figure cannot
// be taken, and asserts nothing about their size.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';

import {
  CHROMIUM, CHROMIUM_ARGS, issueAndImport, startConsoleServing, startSimulator,
} from '../tests/e2e/console_harness.mjs';

const REFRESH_S = 5;
// Refreshes per window: fewer on the large cluster, whose refreshes are slow.
const WINDOW_REFRESHES = (nodes) => (nodes > 1000 ? 3 : 4);
// The longest wait for anything that must happen, a 5000-node first load on
// a busy machine included.
const PATIENCE_MS = 300_000;
const VIEWS = [
  { name: 'topology', cards: '#content .card.node' },
  { name: 'nodes', cards: '#content .card.tile' },
];

const { values: opts } = parseArgs({
  options: {
    nodes: { type: 'string', default: '1000,5000' },
    churn: { type: 'string', default: 'one,all' },
    out: { type: 'string' },
  },
});
// The simulator's switches of each churn.
const CHURNS = { one: ['--steady-figures', '--calm'], all: [] };
const sizes = opts.nodes.split(',').filter((s) => s.trim() !== '').map(Number);
const churns = opts.churn.split(',').filter((s) => s.trim() !== '');
if (sizes.length === 0 || sizes.some((n) => !Number.isInteger(n) || n < 1 || n > 5000) ||
    churns.length === 0 || churns.some((c) => !(c in CHURNS))) {
  console.error('usage: node bench/page_live.mjs [--nodes 1000,5000] [--churn one,all] [--out FILE.json]');
  process.exit(2);
}

const began = Date.now();
function progress(text) {
  console.error(`[${((Date.now() - began) / 1000).toFixed(0).padStart(4)} s] ${text}`);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function within(what, ms, promise) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), ms);
  });
  try {
    return await Promise.race([promise, limit]);
  } finally {
    clearTimeout(timer);
  }
}

// What the harness's helpers need of a test: somewhere to leave what stops
// the programs and removes their folder.
class Scope {
  static open = new Set();
  constructor() { this.cleanups = []; Scope.open.add(this); }
  after(fn) { this.cleanups.push(fn); }
  // Every cleanup runs, even after one failed (a browser already gone).
  async close() {
    Scope.open.delete(this);
    while (this.cleanups.length > 0) {
      try {
        await this.cleanups.pop()();
      } catch (e) {
        console.error(`page_live: cleanup: ${e.message.split('\n')[0]}`);
      }
    }
  }
}

// Stopped from outside: the programs stop and their folders go all the same.
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, async () => {
    console.error(`page_live: stopped by ${signal}`);
    for (const scope of Scope.open) await scope.close();
    process.exit(130);
  });
}

const TICKS_PER_S = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim());

// utime + stime of every thread of `pid`, in milliseconds.
function cpuMs(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  // The fields after the command's closing parenthesis, from field 3 (state).
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / TICKS_PER_S;
}

// The console's document for its current view, as a page load gets it.
async function fetchDocument(url) {
  const r = await fetch(url);
  if (!r.ok) throw new Error(`the console answered ${r.status} for its document`);
  return Buffer.from(await r.arrayBuffer());
}

// Waits until the console's document holds the node cards: its first summary
// has come.
async function waitForSummary(url) {
  const end = Date.now() + PATIENCE_MS;
  for (;;) {
    const doc = await fetchDocument(url);
    if (/\bid="node-\d+"/.test(doc.toString('utf8'))) return doc;
    if (Date.now() > end) throw new Error('the console never showed the cluster\'s nodes');
    await sleep(1000);
  }
}

// Runs in the page before its document: calls window.__pageLiveDrawn with
// the time since navigation start once the cards `selector` finds are in the
// parsed document, laid out, and the frame they are in has run.
function drawnProbe(selector) {
  const check = () => {
    const cards = document.querySelectorAll(selector);
    if (document.readyState !== 'loading' && cards.length > 0) {
      cards[cards.length - 1].getBoundingClientRect();
      // A task queued from a frame callback runs after that frame's style,
      // layout and paint.
      setTimeout(() => window.__pageLiveDrawn(performance.now()), 0);
      return;
    }
    requestAnimationFrame(check);
  };
  requestAnimationFrame(check);
}

// Resolves once the page has run everything queued before and drawn a frame.
function idle(page) {
  return page.evaluate(() => new Promise((resolve) => {
    requestAnimationFrame(() => setTimeout(resolve, 0));
  }));
}

const PAGE_CRASHED = 'the page\'s renderer ended (it crashed or was killed)';

// The page loaded its document again: the console told it to, because it fell
// more than the push backlog behind (or the first load took that long).
class Reloaded extends Error {}

// The event stream as the page receives it: bytes, messages, and the patch
// lists among them. CDP reports a message as the page's main thread takes it
// up, in order with the answers of the same session. Counts the page's loads
// too: a wait for a patch list ends with Reloaded when the page reloads.
class Stream {
  constructor(page, cdp) {
    this.bytes = 0;
    this.messages = 0;
    this.patches = 0;
    this.loads = 0;
    this.crashed = false;
    this.waiters = [];
    cdp.on('Network.eventSourceMessageReceived', (e) => this.onMessage(e));
    page.on('crash', () => {
      this.crashed = true;
      for (const w of this.waiters.splice(0)) w.reject(new Error(PAGE_CRASHED));
    });
    page.on('framenavigated', (frame) => {
      if (frame !== page.mainFrame()) return;
      this.loads += 1;
      for (const w of this.waiters.splice(0)) w.reject(new Reloaded('the page reloaded'));
    });
  }

  onMessage(e) {
    // The frame as the console writes it (ui/push_log: FrameEvent).
    const lines = e.data.split('\n').map((l) => `data: ${l}\n`).join('');
    this.bytes += Buffer.byteLength(`id: ${e.eventId}\nevent: ${e.eventName}\n${lines}\n`);
    this.messages += 1;
    if (e.eventName !== '__patch') return;
    this.patches += 1;
    for (const w of this.waiters.splice(0)) w.resolve();
  }

  nextPatch() {
    if (this.crashed) return Promise.reject(new Error(PAGE_CRASHED));
    return within('a refresh to reach the page', PATIENCE_MS,
      new Promise((resolve, reject) => this.waiters.push({ resolve, reject })));
  }

  counts() {
    return { bytes: this.bytes, messages: this.messages, patches: this.patches, loads: this.loads };
  }
}

// The console's refreshes as the simulator answers them: its summary polls.
class Polls {
  constructor(sim) {
    this.summaries = 0;
    readline.createInterface({ input: sim.proc.stderr }).on('line', (line) => {
      if (/^GET \S*\/summary\b/.test(line)) this.summaries += 1;
    });
  }
}

async function metrics(cdp) {
  const { metrics: list } = await cdp.send('Performance.getMetrics');
  return Object.fromEntries(list.map((m) => [m.name, m.value]));
}

// The figures of the page's current view over `refreshes` refreshes at least;
// Reloaded when the page reloads meanwhile.
async function measureWindow({ page, cpu, wall, stream, polls, consolePid }, refreshes) {
  const loads = stream.loads;
  const settle = async () => {
    await stream.nextPatch();
    try {
      await within('the page to go idle', PATIENCE_MS, idle(page));
    } catch (e) {
      // The page's own navigation event may come after the failed call.
      const navigated = stream.loads !== loads || /context was destroyed|navigation/i.test(e.message);
      throw navigated ? new Reloaded('the page reloaded') : e;
    }
  };
  // The stream's counts are read as the thread-time metrics arrive: they
  // hold the messages the page took up before it answered.
  const snapshot = async () => {
    const w = await metrics(wall);
    const c = await metrics(cpu);
    return { cpu: c, wall: w, stream: stream.counts(), console: cpuMs(consolePid), polls: polls.summaries };
  };
  await settle();
  const start = await snapshot();
  for (let i = 1; i < refreshes; i++) await stream.nextPatch();
  await settle();
  const end = await snapshot();
  if (end.stream.loads !== loads) throw new Reloaded('the page reloaded');
  const seen = end.stream.patches - start.stream.patches;
  const polled = end.polls - start.polls;
  if (polled === 0) throw new Error('the simulator saw no summary poll in the window');
  const per = (v) => v / seen;
  const ms = (which, key) => per((end[which][key] - start[which][key]) * 1000);
  return {
    refreshes: seen,
    main_thread_cpu_ms: ms('cpu', 'TaskDuration'),
    layout_cpu_ms: ms('cpu', 'LayoutDuration'),
    style_cpu_ms: ms('cpu', 'RecalcStyleDuration'),
    script_cpu_ms: ms('cpu', 'ScriptDuration'),
    main_thread_wall_ms: ms('wall', 'TaskDuration'),
    layout_wall_ms: ms('wall', 'LayoutDuration'),
    stream_bytes: per(end.stream.bytes - start.stream.bytes),
    stream_messages: per(end.stream.messages - start.stream.messages),
    window_s: end.wall.Timestamp - start.wall.Timestamp,
    summary_polls: polled,
    console_cpu_ms: (end.console - start.console) / polled,
  };
}

// measureWindow, or {reloads: 1} when the page reloaded in the window. No
// second try: a page slower than the refreshes keeps falling behind, and one
// whose load outlasts the backlog reloads on every load.
async function measureView(live, refreshes) {
  try {
    return await measureWindow(live, refreshes);
  } catch (e) {
    if (!(e instanceof Reloaded)) throw e;
    progress('the page reloaded: it fell behind the stream');
    return { reloads: 1 };
  }
}

async function measureCluster(browser, nodes, churn) {
  const scope = new Scope();
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvolin-page-live-'));
  fs.chmodSync(root, 0o700);
  scope.after(() => fs.rmSync(root, { recursive: true, force: true }));
  try {
    const t0 = Date.now();
    // --verbose: a line per request, which counts the console's polls.
    const sim = await startSimulator(scope, root,
      ['--nodes', String(nodes), '--verbose', ...CHURNS[churn]]);
    const polls = new Polls(sim);
    const config = await issueAndImport(root, sim);
    fs.writeFileSync(path.join(config, 'settings.json'),
      JSON.stringify({ refresh_seconds: REFRESH_S, history_range: '1h', language: 'en' }),
      { mode: 0o600 });
    const served = await startConsoleServing(scope, root, config);
    const documents = { topology: (await waitForSummary(served.url)).length };
    const startS = (Date.now() - t0) / 1000;
    progress(`${nodes} nodes, churn ${churn}: the console holds a summary`);

    const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
    scope.after(() => context.close());
    const page = await context.newPage();
    // The first draw reaches here even when the page reloads right after it.
    let drawn;
    const firstDraw = new Promise((resolve, reject) => {
      drawn = resolve;
      page.on('crash', () => reject(new Error(PAGE_CRASHED)));
    });
    await page.exposeFunction('__pageLiveDrawn', (ms) => drawn(ms));
    await page.addInitScript(drawnProbe, VIEWS[0].cards);
    const cpu = await context.newCDPSession(page);
    const wall = await context.newCDPSession(page);
    await cpu.send('Network.enable');
    const live = { page, cpu, wall, stream: new Stream(page, cpu), polls, consolePid: served.proc.pid };
    await cpu.send('Performance.enable', { timeDomain: 'threadTicks' });
    await wall.send('Performance.enable', { timeDomain: 'timeTicks' });
    const before = await metrics(cpu);
    await within('the first load', PATIENCE_MS, page.goto(served.url, { waitUntil: 'commit' }));
    const firstLoadMs = await within('the first load to draw', PATIENCE_MS, firstDraw);
    const firstLoadCpuMs = ((await metrics(cpu)).TaskDuration - before.TaskDuration) * 1000;
    progress(`${nodes} nodes, churn ${churn}: first load drawn in ${firstLoadMs.toFixed(0)} ms ` +
      `(${firstLoadCpuMs.toFixed(0)} ms main-thread CPU)`);

    const views = {};
    for (const view of VIEWS) {
      // A page that reloaded is not measured further: the next view would
      // start on a page that is still catching up.
      if (Object.values(views).some((v) => v.reloads)) {
        views[view.name] = { reloads: 0 };
        continue;
      }
      if (view.name !== 'topology') {
        // As the operator's click reaches the page, without waiting for the
        // page to be idle first.
        await page.locator(`#nav-${view.name}`).dispatchEvent('click');
        await page.locator(`#nav-${view.name}.active`).waitFor({ timeout: PATIENCE_MS });
        await page.locator(view.cards).first().waitFor({ timeout: PATIENCE_MS });
        documents[view.name] = (await fetchDocument(served.url)).length;
      }
      progress(`${nodes} nodes, churn ${churn}: ${view.name} view`);
      const got = await measureView(live, WINDOW_REFRESHES(nodes));
      if (got.reloads) {
        views[view.name] = got;
        continue;
      }
      progress(`${nodes} nodes, churn ${churn}: ${view.name} view: ${got.refreshes} refreshes, ` +
        `${got.main_thread_cpu_ms.toFixed(0)} ms main-thread CPU each`);
      views[view.name] = { ...got, document_bytes: documents[view.name],
        bytes_per_full_render: got.stream_bytes / documents[view.name] };
    }
    return { nodes, churn, start_s: startS, first_load_ms: firstLoadMs, first_load_cpu_ms: firstLoadCpuMs,
      page_loads: live.stream.loads, views };
  } finally {
    await scope.close();
  }
}

function print(run) {
  const f = (v, d = 1) => v.toFixed(d);
  console.log(`${run.nodes} nodes, churn ${run.churn}: programs ready in ${f(run.start_s)} s, first load ${f(run.first_load_ms, 0)} ms, ` +
    `${run.page_loads} page loads`);
  console.log('  view      refreshes  main_cpu_ms  layout_cpu_ms  style_cpu_ms  main_wall_ms  stream_B  document_B  ratio  console_cpu_ms');
  for (const [name, v] of Object.entries(run.views)) {
    if (v.reloads !== undefined) {
      console.log(`  ${name.padEnd(8)}  not measured: the page reloads (it falls behind the stream)`);
      continue;
    }
    console.log(`  ${name.padEnd(8)}  ${String(v.refreshes).padStart(9)}  ${f(v.main_thread_cpu_ms).padStart(11)}  ` +
      `${f(v.layout_cpu_ms).padStart(13)}  ${f(v.style_cpu_ms).padStart(12)}  ${f(v.main_thread_wall_ms).padStart(12)}  ` +
      `${f(v.stream_bytes, 0).padStart(8)}  ${String(v.document_bytes).padStart(10)}  ${f(v.bytes_per_full_render, 3)}  ` +
      `${f(v.console_cpu_ms).padStart(14)}`);
  }
}

// A size whose figures cannot be taken is recorded as {nodes, error}; the
// other sizes are measured all the same.
const browser = await chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_ARGS });
const runs = [];
try {
  for (const churn of churns) {
    for (const nodes of sizes) {
      try {
        const run = await measureCluster(browser, nodes, churn);
        print(run);
        runs.push(run);
      } catch (e) {
        console.error(`page_live: ${nodes} nodes, churn ${churn}: ${e.message}`);
        runs.push({ nodes, churn, error: e.message.split('\n')[0] });
        process.exitCode = 1;
      }
    }
  }
} finally {
  await browser.close();
}
if (opts.out) {
  fs.writeFileSync(opts.out, `${JSON.stringify({ page_live: { refresh_seconds: REFRESH_S, runs } }, null, 2)}\n`);
}
