// The soak run: the console in browser mode against a busy simulated cluster
// (64 nodes, 500 request lines a second, the summary every 2 s) for a number
// of minutes, with a Chromium page on it that keeps moving between views and
// starting node actions, while the simulator goes through every fault it
// knows. Afterwards: no secret in the log, the vault and the action journal
// open, one journal record per action started, and the console's memory
// stable after the warm-up. Prints tables of what happened and exits 1 when
// a check failed.
//
//   node tests/e2e/soak.mjs [minutes]     (scripts/soak sets the programs)
//
// TARVOLIN_CONSOLE and TARVOLIN_CLUSTER_SIM name the programs;
// TARVOLIN_SOAK_SEED fixes the page's choices, TARVOLIN_SOAK_KEEP=1 keeps the
// run's folder, TARVOLIN_SOAK_RSS_LIMIT sets the allowed growth in percent,
// TARVOLIN_SOAK_DEBUG=1 prints the clicks the page did not take.
import { execFile } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { chromium } from 'playwright-core';

import {
  CHROMIUM, CHROMIUM_ARGS, consoleEnv, programs, startConsoleServing, startSimulator,
} from './console_harness.mjs';
import {
  ProcessWatch, findSecrets, headlessProfiles, literal, matchActions, memoryGrowth, pattern,
  readJournal, table,
} from './soak_checks.mjs';
import { Operator } from './soak_page.mjs';
import { NODES, PHASES, RESET, control } from './soak_phases.mjs';

const run = promisify(execFile);

const minutes = Number(process.argv[2] ?? 3);
if (!(minutes > 0)) {
  console.error('usage: soak.mjs [minutes]');
  process.exit(2);
}
const totalMs = minutes * 60_000;
// Long runs hold the memory to 5 % once every phase has run; in short ones
// (CI) the allocator is still taking on memory it keeps for reuse (large
// bodies from several threads), so they only catch a runaway.
const longMode = minutes >= 10;
const rssLimitPct = Number(process.env.TARVOLIN_SOAK_RSS_LIMIT ?? (longMode ? 5 : 200));
// One round of every phase in under half the run (phases overrun when the
// page is slow to answer and a lock takes longer), and none shorter than 6 s.
const phaseMs = Math.min(20_000, Math.max(6_000, Math.floor((totalMs * 0.45) / PHASES.length)));
const seed = Number(process.env.TARVOLIN_SOAK_SEED ?? (Date.now() % 1_000_000));
const keep = process.env.TARVOLIN_SOAK_KEEP === '1';
// Node actions running at once at most.
const MAX_PENDING = 3;

// mulberry32: the page's choices repeat with the seed.
function random(s) {
  let a = s >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// What the harness needs from a test: somewhere to leave its cleanups.
class Scope {
  constructor() { this.cleanups = []; }
  after(fn) { this.cleanups.push(fn); }
  async close() { while (this.cleanups.length > 0) await this.cleanups.pop()(); }
}

const say = (text) => console.log(`[soak ${new Date().toISOString().slice(11, 19)}] ${text}`);

// Two operator certificates of the running simulator: a PKCS#12 bundle with
// a password, and a PEM certificate with its key and authority files.
async function issue(simBin, sim, root) {
  const password = crypto.randomBytes(12).toString('hex');
  const p12 = path.join(root, 'operator.p12');
  await run(simBin, ['issue', '--state', sim.state, '--user', 'operator', '--out', p12],
    { env: { ...process.env, TARVOLIN_CERT_PASSWORD: password } });
  const stem = path.join(root, 'operator-pem');
  await run(simBin, ['issue', '--state', sim.state, '--user', 'operator', '--format', 'pem',
    '--out', `${stem}.crt`]);
  return {
    password,
    p12: { name: 'p12', files: [p12], password },
    pem: { name: 'pem', files: [`${stem}.crt`, `${stem}.key`, `${stem}.ca.crt`], password: '' },
    keyLine: fs.readFileSync(`${stem}.key`, 'utf8').split('\n')[1],
  };
}

// Everything the run set up.
async function setUp(scope) {
  const { consoleBin, simBin } = programs();
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvolin-soak-'));
  fs.chmodSync(root, 0o700);
  if (keep) say(`keeping ${root}`);
  else scope.after(() => fs.rmSync(root, { recursive: true, force: true }));

  const sim = await startSimulator(scope, root, ['--nodes', String(NODES), '--request-rate', '500',
    '--failover', '--seed', String((seed % 1000) + 1)]);
  const certs = await issue(simBin, sim, root);
  const config = path.join(root, 'console');
  await run(consoleBin, ['-config-dir', config, '-import', certs.p12.files[0]],
    { env: consoleEnv(root, { TARVOLIN_CERT_PASSWORD: certs.password }) });
  const served = await startConsoleServing(scope, root, config);
  const browser = await chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_ARGS });
  scope.after(() => browser.close());
  const context = await browser.newContext();
  const op = await Operator.open(context, served.url, random(seed));
  if (!(await op.until(() => op.visible('#conn .conn.ok'), 30_000))) {
    throw new Error('the console never showed the cluster');
  }
  const journalFile = path.join(config, 'actions.jsonl');
  return {
    consoleBin, simBin, root, sim, certs, config, served, context, op, journalFile,
    records: () => readJournal(journalFile).records,
  };
}

// The phases, in turn, until the time is up. Returns what the checks and
// the report need.
async function runPhases(s, failures) {
  const { op, sim, simBin, certs } = s;
  const pending = () => op.started.length - s.records().length;
  const finishActions = (ms) => op.until(async () => {
    op.settle(s.records());
    return pending() <= 0;
  }, ms);
  let consoleGone = null;
  s.served.exited.then((e) => { consoleGone = e; });
  // What the vault should say at the end: a certificate the cluster refused
  // stays refused until it is imported again.
  const expectStatus = new Map([['operator.p12', 'ok']]);
  let active = certs.p12;
  const out = { rows: [], locks: 0, importsBack: 0, roundEnds: [], expectStatus };

  const watch = new ProcessWatch(s.served.proc.pid, 3000);
  for (let i = 0; watch.elapsed() < totalMs && consoleGone === null; i++) {
    const phase = PHASES[i % PHASES.length];
    const before = op.counters();
    const started = Date.now();
    let note = '';
    await control(simBin, sim, RESET);
    if (phase.lock) {
      // A lock while a confirmation is open would end its session with the
      // action unanswered; the operator finishes what is running first.
      await finishActions(45_000);
      await control(simBin, sim, phase.control);
      if (await op.locked(30_000)) {
        out.locks += 1;
        expectStatus.set(path.basename(active.files[0]), 'rejected_by_cluster');
      } else {
        note = 'no lock';
        failures.push(`phase "${phase.name}": the console did not lock`);
      }
      await op.idle(Math.max(0, phaseMs - (Date.now() - started)));
      await control(simBin, sim, RESET);
      active = active === certs.p12 ? certs.pem : certs.p12;
      if (await op.importCertificate(active.files, active.password)) {
        out.importsBack += 1;
        expectStatus.set(path.basename(active.files[0]), 'ok');
        // Connected again, the console refreshes the page again. Whether a
        // patch came before the badge turned depends on how fast the new
        // document was drawn, so this waits for one after it.
        const back = op.counters().patchLists;
        if (!(await op.until(async () => op.counters().patchLists > back, 30_000))) {
          note = 'no refresh';
          failures.push(`phase "${phase.name}": the page received no patch after the import`);
        }
      } else {
        expectStatus.clear();  // what the vault holds is no longer known
        note = `${note} no way back`.trim();
        failures.push(`phase "${phase.name}": the ${active.name} certificate did not connect again`);
      }
    } else {
      if (phase.control) await control(simBin, sim, phase.control);
      const end = started + phaseMs;
      while (Date.now() < end && consoleGone === null) {
        op.settle(s.records());
        if (phase.actions && pending() < MAX_PENDING) await op.startAction(phase.prefer);
        await op.visitNextView(Math.min(2000, Math.max(0, end - Date.now())));
      }
      if (phase.after) await control(simBin, sim, phase.after);
    }
    if (i % PHASES.length === PHASES.length - 1) out.roundEnds.push(watch.elapsed());
    const after = op.counters();
    const lists = after.patchLists - before.patchLists;
    if (lists === 0 && !phase.lock) failures.push(`phase "${phase.name}": the page received no patch`);
    const rss = watch.samples.at(-1)?.rssKiB;
    out.rows.push([phase.name, ((Date.now() - started) / 1000).toFixed(1), lists,
      after.patched - before.patched, after.started - before.started,
      after.reloads - before.reloads, rss ? (rss / 1024).toFixed(0) : '-', note]);
  }
  out.samples = watch.stop();
  await control(simBin, sim, RESET);
  if (consoleGone !== null) {
    failures.push(`the console ended during the run: ${JSON.stringify(consoleGone)}`);
  }

  say('settling');
  const liveFrom = op.counters();
  const live = await op.until(async () => {
    const c = op.counters();
    return c.patchLists >= liveFrom.patchLists + 3 && c.patched > liveFrom.patched
      && (await op.visible('#conn .conn.ok'));
  }, 30_000);
  if (!live) failures.push('the page stopped receiving or applying patches');
  await finishActions(60_000);
  out.waiting = await op.page.locator('#r-nodes .busy', { hasText: 'Awaiting' }).count()
    .catch(() => 0);

  say('stopping the console');
  const exit = consoleGone ?? await s.served.stop('SIGINT');
  if (exit.code !== 0) failures.push(`the console ended with ${JSON.stringify(exit)}`);
  await s.context.close();
  return out;
}

// The checks on what the stopped console left behind.
async function checkFiles(s, out, failures) {
  const { certs, config, op } = s;
  const leaks = findSecrets(path.join(config, 'logs'), [
    literal('certificate password', certs.password),
    literal('browser-mode token', s.served.token),
    pattern('PEM private key block', /-----BEGIN [A-Z ]*PRIVATE KEY-----/),
    literal('private key material', certs.keyLine),
    literal('apikey value sent by the cluster', 'sim-0000-not-a-real-key'),
  ]);
  for (const l of leaks) failures.push(`the log holds the ${l.secret}: ${l.file} line ${l.line}`);
  const vault = fs.readFileSync(path.join(config, 'profiles.vault'), 'latin1');
  if (vault.includes(certs.password)) failures.push('the vault holds the certificate password');

  // The vault opens and says what happened to each certificate.
  const profiles = await headlessProfiles(s.consoleBin, config, consoleEnv(s.root));
  const listed = new Map(profiles.map((p) => [p.file, p.status]));
  for (const [file, status] of out.expectStatus) {
    if (listed.get(file) !== status) {
      failures.push(`-headless lists ${file} as ${listed.get(file) ?? 'missing'}, not ${status}`);
    }
  }
  if (out.expectStatus.size > 0 && profiles.length !== out.expectStatus.size) {
    failures.push(`-headless lists ${profiles.length} profiles`);
  }

  // One journal record per action started.
  const journal = readJournal(s.journalFile);
  for (const p of journal.problems) failures.push(`actions.jsonl: ${p}`);
  const matched = matchActions(op.started, journal.records);
  const names = (list) => list.slice(0, 5).map((a) => `${a.action} of node ${a.node}`).join(', ');
  if (matched.missing.length > 0) {
    failures.push(`${matched.missing.length} actions started without a journal record: `
      + names(matched.missing));
  }
  if (matched.extra.length > 0) {
    failures.push(`${matched.extra.length} journal records of no action started: `
      + names(matched.extra.map((r) => ({ node: r.NodeID, action: r.Action }))));
  }
  if (matched.duplicateIDs > 0) failures.push(`${matched.duplicateIDs} journal record IDs repeat`);
  if (op.started.length === 0) failures.push('no node action could be started');
  if (out.waiting > 0) failures.push(`${out.waiting} nodes wait for a confirmation nobody sees`);
  if (op.unexpected.length > 0) {
    failures.push(`confirmations nobody asked for: ${names(op.unexpected)}`);
  }
  if (op.pageErrors.length > 0) failures.push(`page errors: ${op.pageErrors.slice(0, 3).join(' | ')}`);
  return { leaks, profiles, journal, matched };
}

function report(s, out, files, mem, warmupMs) {
  const { op } = s;
  const mib = (kib) => (kib / 1024).toFixed(1);
  const c = op.counters();
  const first = out.samples[0] ?? {};
  const last = out.samples.at(-1) ?? {};
  const outcomes = Object.entries(files.matched.outcomes).map(([k, v]) => `${k} ${v}`).join(', ');
  console.log(`\nPhases\n${table(
    ['phase', 's', 'patch lists', 'regions patched', 'actions', 'reloads', 'RSS MiB', 'note'],
    out.rows)}`);
  console.log(`\nSummary\n${table(['figure', 'value'], [
    ['minutes', minutes],
    ['phases run (kinds)', `${out.rows.length} (${Math.min(out.rows.length, PHASES.length)} of ${PHASES.length})`],
    ['patch lists received', c.patchLists],
    ['regions patched in the page', c.patched],
    ['page reloads (shell changes)', c.reloads],
    ['views visited / node details opened', `${op.viewsVisited} / ${op.detailsOpened}`],
    ['actions asked / started (late) / lost',
      `${op.asks.tried} / ${op.started.length} (${op.asks.late}) / ${op.asks.lost}`],
    ['asks without a dialog (click not taken)', `${op.asks.tried - op.started.length} (${op.asks.missed})`],
    ['confirm clicks (cluster stop, reopened)',
      `${op.clicks.confirm} (${op.clicks.clusterStop}, ${op.clicks.reopened})`],
    ['cancel clicks', op.clicks.cancel],
    ['journal records', files.journal.records.length],
    ['outcomes', outcomes],
    ['locks / imports back', `${out.locks} / ${out.importsBack}`],
    ['toasts received', c.toasts],
    ['page errors / console errors', `${op.pageErrors.length} / ${op.consoleErrors.length}`],
    ['warm-up (s)', (warmupMs / 1000).toFixed(0)],
    ['RSS compared', mem.compared],
    ['RSS then / now (MiB, medians of a minute)',
      `${mib(mem.firstKiB)} (${mem.firstCount} samples) / ${mib(mem.lastKiB)} (${mem.lastCount} samples)`],
    ['RSS growth', `${mem.growthPct.toFixed(1)} % (limit ${rssLimitPct} %)`],
    ['RSS at the end of each round (MiB)', mem.roundKiB.map(mib).join(', ') || '-'],
    ['RSS start / peak (MiB)', `${mib(first.rssKiB)} / ${mib(last.hwmKiB)}`],
    ['threads start / end', `${first.threads} / ${last.threads}`],
    ['open files start / end', `${first.fds} / ${last.fds}`],
    ['secrets found in the log', files.leaks.length],
    ['profiles (-headless)', files.profiles.map((p) => `${p.file} ${p.status}`).join(', ')],
  ])}`);
  if (op.consoleErrors.length > 0) {
    console.log(`\nbrowser console errors (first 5):\n  ${op.consoleErrors.slice(0, 5).join('\n  ')}`);
  }
}

async function main(scope) {
  say(`${minutes} min, phases of ${(phaseMs / 1000).toFixed(1)} s, seed ${seed}`);
  const failures = [];
  const s = await setUp(scope);
  await s.op.page.locator('#refresh').selectOption('2');
  const refreshSaved = await s.op.until(() => {
    try {
      const settings = JSON.parse(fs.readFileSync(path.join(s.config, 'settings.json'), 'utf8'));
      return settings.refresh_seconds === 2;
    } catch {
      return false;
    }
  }, 10_000);
  if (!refreshSaved) failures.push('the refresh of 2 s chosen in the page was not saved');

  const out = await runPhases(s, failures);
  const files = await checkFiles(s, out, failures);
  // The warm-up lasts one round of every phase when the run is long enough,
  // so that every path has run once before the memory is compared.
  const warmupMs = Math.max(60_000, Math.min(out.roundEnds[0] ?? Infinity, totalMs - 120_000));
  const mem = memoryGrowth(out.samples, warmupMs, 60_000, out.roundEnds);
  if (!(mem.growthPct <= rssLimitPct)) {
    failures.push(`resident memory grew ${mem.growthPct.toFixed(1)} % after the warm-up `
      + `(limit ${rssLimitPct} %)`);
  }
  report(s, out, files, mem, warmupMs);
  if (failures.length > 0) {
    console.log(`\nFAILED:\n  ${failures.join('\n  ')}`);
    return 1;
  }
  console.log('\nsoak passed');
  return 0;
}

const scope = new Scope();
let code = 1;
try {
  code = await main(scope);
} catch (e) {
  console.error(`soak failed: ${e.stack ?? e}`);
} finally {
  await scope.close();
}
process.exit(code);
