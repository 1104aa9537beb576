// The soak run's checks, on small made-up inputs: each must catch the fault
// it is there for, so that a passing soak means something.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { findSecrets, literal, matchActions, memoryGrowth, pattern, readJournal } from './soak_checks.mjs';

const T = Date.parse('2026-01-01T10:00:00Z');
const rec = (id, node, action, endedAt, outcome = 'confirmed') => ({
  ID: id, NodeID: node, Action: action, Outcome: outcome, EndedAt: new Date(endedAt).toISOString(),
});

test('every action started is matched to exactly one later record of its node and action', () => {
  const started = [{ node: 1, action: 'drain', at: T }, { node: 2, action: 'enable', at: T }];
  const cases = [
    { name: 'one record each', records: [rec('a', 1, 'drain', T + 5000), rec('b', 2, 'enable', T + 9000)],
      missing: [], extra: [], dup: 0 },
    { name: 'a record missing', records: [rec('a', 1, 'drain', T + 5000)],
      missing: [2], extra: [], dup: 0 },
    { name: 'a record twice', records: [rec('a', 1, 'drain', T + 5000), rec('b', 2, 'enable', T + 9000),
      rec('c', 2, 'enable', T + 9500)], missing: [], extra: ['c'], dup: 0 },
    { name: 'the wrong action', records: [rec('a', 1, 'drain', T + 5000), rec('b', 2, 'drain', T + 9000)],
      missing: [2], extra: ['b'], dup: 0 },
    { name: 'a record from before the ask', records: [rec('a', 1, 'drain', T - 60_000),
      rec('b', 2, 'enable', T + 9000)], missing: [1], extra: ['a'], dup: 0 },
    { name: 'a repeated record ID', records: [rec('a', 1, 'drain', T + 5000), rec('a', 2, 'enable', T + 9000)],
      missing: [], extra: [], dup: 1 },
  ];
  for (const c of cases) {
    const got = matchActions(started, c.records);
    assert.deepEqual(got.missing.map((s) => s.node), c.missing, c.name);
    assert.deepEqual(got.extra.map((r) => r.ID), c.extra, c.name);
    assert.equal(got.duplicateIDs, c.dup, c.name);
  }
});

test('memory growth compares the medians of the first minute after the warm-up and the last', () => {
  // One sample every 3 s for 5 minutes; a spike in each window is ignored.
  const samples = (rss) => Array.from({ length: 101 }, (_, i) => ({ at: i * 3000, rssKiB: rss(i * 3000) }));
  const cases = [
    { name: 'flat', rss: () => 100_000, want: 0 },
    { name: 'flat with spikes', rss: (t) => (t % 30_000 === 0 ? 400_000 : 100_000), want: 0 },
    { name: 'grows by a tenth after the warm-up', rss: (t) => (t < 180_000 ? 100_000 : 110_000), want: 10 },
  ];
  for (const c of cases) {
    const got = memoryGrowth(samples(c.rss), 60_000);
    assert.equal(got.growthPct, c.want, c.name);
    assert.equal(got.firstCount, 20, c.name);
    assert.equal(got.lastCount, 21, c.name);
  }
});

test('with two rounds or more, memory growth compares the ends of the first and the last', () => {
  // Rounds of 100 s; within each, the memory climbs with the large bodies
  // and falls back, so windows at different points of a round disagree.
  const inRound = (t) => ((t % 100_000) < 50_000 ? 300_000 : 100_000);
  const samples = (rss) => Array.from({ length: 101 }, (_, i) => ({ at: i * 3000, rssKiB: rss(i * 3000) }));
  const cases = [
    { name: 'the same each round', rss: inRound, ends: [99_000, 198_000, 297_000], want: 0 },
    { name: 'a tenth more by the last round',
      rss: (t) => inRound(t) * (t > 200_000 ? 1.1 : 1), ends: [99_000, 198_000, 297_000], want: 10 },
    { name: 'one round: the minute after the warm-up against the last',
      rss: (t) => (t < 60_000 ? 300_000 : 100_000), ends: [99_000], want: 0 },
  ];
  for (const c of cases) {
    const got = memoryGrowth(samples(c.rss), 60_000, 30_000, c.ends);
    assert.ok(Math.abs(got.growthPct - c.want) < 1e-9, `${c.name}: ${got.growthPct}`);
    assert.equal(got.roundKiB.length, c.ends.length, c.name);
  }
});

test('a secret anywhere in the log folder is found with its file and line', (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'soak-checks-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  fs.writeFileSync(path.join(dir, 'console.log'), 'msg=call\nmsg=x password=[redacted]\n');
  fs.writeFileSync(path.join(dir, 'console.log.1'),
    'msg=ok\nmsg=bad error="pw 5ec7e7 in text"\n-----BEGIN PRIVATE KEY-----\n');
  const found = findSecrets(dir, [
    literal('password', '5ec7e7'),
    pattern('PEM private key block', /-----BEGIN [A-Z ]*PRIVATE KEY-----/),
  ]);
  assert.deepEqual(found, [
    { secret: 'password', file: 'console.log.1', line: 2 },
    { secret: 'PEM private key block', file: 'console.log.1', line: 3 },
  ]);
  assert.deepEqual(findSecrets(path.join(dir, 'missing'), [literal('password', '5ec7e7')]), []);
});

test('the journal is read line by line and a damaged line is reported', (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'soak-checks-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const file = path.join(dir, 'actions.jsonl');
  const cases = [
    { name: 'whole', text: '{"ID":"a"}\n{"ID":"b"}\n', records: 2, problems: 0 },
    { name: 'half-written last line', text: '{"ID":"a"}\n{"ID":', records: 1, problems: 2 },
    { name: 'not an object', text: '{"ID":"a"}\n[1]\n', records: 1, problems: 1 },
    { name: 'empty', text: '', records: 0, problems: 0 },
  ];
  for (const c of cases) {
    fs.writeFileSync(file, c.text);
    const got = readJournal(file);
    assert.equal(got.records.length, c.records, c.name);
    assert.equal(got.problems.length, c.problems, c.name);
  }
  assert.deepEqual(readJournal(path.join(dir, 'none.jsonl')), { records: [], problems: [] });
});
