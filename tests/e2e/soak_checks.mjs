// What the soak run checks once the console has stopped, and the memory
// figures it gathers while it runs: the log folder holds none of the secrets
// the run handled, the vault still opens, the action journal is whole and
// has one record per action started, and the console's resident memory
// stopped growing after the warm-up.
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);

// Resident memory, threads and open files of a process, from /proc.
export function sampleProcess(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const field = (name) => Number((new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(status) ?? [])[1]);
  let fds = NaN;
  try { fds = fs.readdirSync(`/proc/${pid}/fd`).length; } catch { /* gone */ }
  return { rssKiB: field('VmRSS'), hwmKiB: field('VmHWM'), threads: field('Threads'), fds };
}

// Samples a process every `everyMs` until stopped; `at` is milliseconds since
// the watch started.
export class ProcessWatch {
  constructor(pid, everyMs) {
    this.pid = pid;
    this.samples = [];
    this.t0 = Date.now();
    this.take();
    this.timer = setInterval(() => this.take(), everyMs);
  }

  elapsed() { return Date.now() - this.t0; }

  take() {
    try {
      this.samples.push({ at: this.elapsed(), ...sampleProcess(this.pid) });
    } catch {
      // The process has ended.
    }
  }

  stop() {
    clearInterval(this.timer);
    this.take();
    return this.samples;
  }
}

function median(values) {
  if (values.length === 0) return NaN;
  const s = [...values].sort((a, b) => a - b);
  const mid = Math.floor(s.length / 2);
  return s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
}

// The growth of the resident memory after the warm-up, from the medians of
// two windows of `windowMs`. The memory follows the phases (large bodies
// raise it, calm ones let it settle), so the two windows should cover the
// same phases: with two or more rounds of every phase in `roundEnds` (the
// time each round ended), the end of the first round is compared with the
// end of the last. With fewer, the first minute after the warm-up is
// compared with the last minute of the samples, which only catches a
// runaway.
export function memoryGrowth(samples, warmupMs, windowMs = 60_000, roundEnds = []) {
  const within = (endMs) => samples.filter((s) => s.at > endMs - windowMs && s.at <= endMs);
  let first;
  let last;
  let compared;
  if (roundEnds.length >= 2) {
    first = within(roundEnds[0]);
    last = within(roundEnds.at(-1));
    compared = `the ends of rounds 1 and ${roundEnds.length}`;
  } else {
    const end = samples.at(-1)?.at ?? 0;
    first = samples.filter((s) => s.at >= warmupMs && s.at < warmupMs + windowMs);
    last = samples.filter((s) => s.at >= end - windowMs);
    compared = 'the first minute after the warm-up and the last';
  }
  const firstKiB = median(first.map((s) => s.rssKiB));
  const lastKiB = median(last.map((s) => s.rssKiB));
  return {
    firstKiB, lastKiB, firstCount: first.length, lastCount: last.length, compared,
    growthPct: ((lastKiB - firstKiB) / firstKiB) * 100,
    roundKiB: roundEnds.map((end) => median(within(end).map((s) => s.rssKiB))),
  };
}

// Every occurrence of the given secrets in the files of `dir`: a list of
// {secret, file, line}.
export function findSecrets(dir, secrets) {
  const found = [];
  if (!fs.existsSync(dir)) return found;
  for (const name of fs.readdirSync(dir).sort()) {
    const file = path.join(dir, name);
    if (!fs.statSync(file).isFile()) continue;
    const lines = fs.readFileSync(file, 'latin1').split('\n');
    lines.forEach((line, i) => {
      for (const s of secrets) {
        if (s.match(line)) found.push({ secret: s.name, file: name, line: i + 1 });
      }
    });
  }
  return found;
}

export function literal(name, text) {
  return { name, match: (line) => line.includes(text) };
}

export function pattern(name, re) {
  return { name, match: (line) => re.test(line) };
}

// The action journal read line by line: every line must be a JSON object
// and the file must end with a line feed.
export function readJournal(file) {
  const problems = [];
  if (!fs.existsSync(file)) return { records: [], problems };
  const text = fs.readFileSync(file, 'utf8');
  if (text.length > 0 && !text.endsWith('\n')) problems.push('the last line has no line feed');
  const records = [];
  text.split('\n').forEach((line, i) => {
    if (line === '') return;
    try {
      const r = JSON.parse(line);
      if (r === null || typeof r !== 'object' || Array.isArray(r)) throw new Error('not an object');
      records.push(r);
    } catch (e) {
      problems.push(`line ${i + 1}: ${e.message}`);
    }
  });
  return { records, problems };
}

// Matches the actions started against the journal records: each started
// action takes the first unused record of its node and action that ended
// after it was asked for. Unmatched on either side are faults.
export function matchActions(started, records) {
  const used = new Set();
  const missing = [];
  for (const s of started) {
    const i = records.findIndex((r, k) => !used.has(k) && r.NodeID === s.node && r.Action === s.action
      && Date.parse(r.EndedAt) >= s.at - 1000);
    if (i < 0) missing.push(s);
    else used.add(i);
  }
  const extra = records.filter((_, k) => !used.has(k));
  const ids = new Set(records.map((r) => r.ID));
  const outcomes = {};
  for (const r of records) outcomes[r.Outcome] = (outcomes[r.Outcome] ?? 0) + 1;
  return { missing, extra, duplicateIDs: records.length - ids.size, outcomes };
}

// The console's own listing of its profiles (-headless): one row per profile
// with its status.
export async function headlessProfiles(consoleBin, config, env) {
  const { stdout } = await run(consoleBin, ['-config-dir', config, '-headless'], { env, timeout: 30_000 });
  return stdout.split('\n').filter((l) => l !== '').map((l) => {
    const [display, file, status, reason] = l.split('\t');
    return { display, file, status, reason };
  });
}

// A plain text table.
export function table(headers, rows) {
  const all = [headers, ...rows].map((r) => r.map((c) => String(c)));
  const widths = headers.map((_, i) => Math.max(...all.map((r) => r[i].length)));
  const line = (r) => r.map((c, i) => (i === 0 ? c.padEnd(widths[i]) : c.padStart(widths[i]))).join('  ');
  return [line(all[0]), widths.map((w) => '-'.repeat(w)).join('  '), ...all.slice(1).map(line)].join('\n');
}
