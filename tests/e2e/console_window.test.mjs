// The whole console in its desktop window: the real tarvolin-console on an
// Xvfb display, connected over mutual TLS to the real simulated cluster. The
// window is found by its title in the display's window tree (xwininfo) and
// the screen is read back with xwd; a second run without any display must
// fail as start-up says. Run by ctest on a display of its own
// (tests/run-on-display) with TARVOLIN_CONSOLE and TARVOLIN_CLUSTER_SIM set
// to the two programs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import zlib from 'node:zlib';

import {
  issueAndImport, logRecords, privateFolder, programs, startConsoleWindow, startSimulator,
  waitFor,
} from './console_harness.mjs';

const run = promisify(execFile);

const TITLE = 'Tarvolin Console';
// Colours of the style sheet that only filled areas of some size give: the
// navigation's background, the badges of serving nodes and the links of the
// cluster map. Each needs at least this many pixels.
const DRAWN = [
  { what: 'the navigation', colour: 0x2f4050, pixels: 20_000 },
  { what: 'the badges of serving nodes', colour: 0xe3f6f1, pixels: 1_000 },
  { what: 'the links of the cluster map', colour: 0x1c84c6, pixels: 300 },
];

// The top-level windows called TITLE: [{id, width, height}].
async function windowsTitled(title) {
  const { stdout } = await run('xwininfo', ['-root', '-children']);
  const found = [];
  for (const line of stdout.split('\n')) {
    const m = /^\s*(0x[0-9a-f]+) "(.*)": \(.*\)\s+(\d+)x(\d+)\+/.exec(line);
    if (m && m[2] === title) found.push({ id: m[1], width: Number(m[3]), height: Number(m[4]) });
  }
  return found;
}

// The root window's pixels from an X window dump: {width, height, pixel(x, y)}
// with pixels as 0xRRGGBB. Only true-colour dumps of 24 or 32 bits a pixel,
// as Xvfb makes them, are read.
async function screenshot() {
  const { stdout } = await run('xwd', ['-root', '-silent'],
    { encoding: 'buffer', maxBuffer: 64 << 20 });
  const field = (i) => stdout.readUInt32BE(i * 4);
  const headerSize = field(0);
  assert.equal(field(1), 7, 'XWD version 7');
  assert.equal(field(2), 2, 'ZPixmap');
  const width = field(4);
  const height = field(5);
  const lsbFirst = field(7) === 0;
  const bitsPerPixel = field(11);
  const bytesPerLine = field(12);
  const masks = [field(14), field(15), field(16)];
  const ncolors = field(19);
  assert.ok(bitsPerPixel === 24 || bitsPerPixel === 32, `true colour (${bitsPerPixel} bits)`);
  const bytes = bitsPerPixel / 8;
  const data = headerSize + ncolors * 12;
  const shift = (mask) => 31 - Math.clz32(mask & -mask);
  const pixel = (x, y) => {
    const at = data + y * bytesPerLine + x * bytes;
    const v = lsbFirst ? stdout.readUIntLE(at, bytes) : stdout.readUIntBE(at, bytes);
    const [r, g, b] = masks.map((m) => ((v & m) >>> shift(m)) & 0xff);
    return (r << 16) | (g << 8) | b;
  };
  return { width, height, pixel };
}

// Pixels by colour.
function coloursOf(shot) {
  const seen = new Map();
  for (let y = 0; y < shot.height; y++) {
    for (let x = 0; x < shot.width; x++) {
      const c = shot.pixel(x, y);
      seen.set(c, (seen.get(c) ?? 0) + 1);
    }
  }
  return seen;
}

// Writes the screenshot as a PNG next to the test's output, so a failure can
// be looked at.
function savePNG(shot, file) {
  const raw = Buffer.alloc((shot.width * 3 + 1) * shot.height);
  for (let y = 0, o = 0; y < shot.height; y++) {
    raw[o++] = 0;
    for (let x = 0; x < shot.width; x++, o += 3) raw.writeUIntBE(shot.pixel(x, y), o, 3);
  }
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, body) => {
    const head = Buffer.alloc(4);
    head.writeUInt32BE(body.length);
    const typed = Buffer.concat([Buffer.from(type, 'latin1'), body]);
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc(typed));
    return Buffer.concat([head, typed, tail]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(shot.width, 0);
  ihdr.writeUInt32BE(shot.height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  fs.writeFileSync(file, Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr), chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0)),
  ]));
}

// Where screenshots of failed runs go: TARVOLIN_E2E_ARTIFACTS, else the
// system's temporary folder.
function artifact(name) {
  const dir = process.env.TARVOLIN_E2E_ARTIFACTS || '/tmp';
  fs.mkdirSync(dir, { recursive: true });
  return path.join(dir, name);
}

test('the console window shows the live cluster on the display and closes on Ctrl-C', async (t) => {
  programs();
  assert.ok(process.env.DISPLAY, 'runs on a display (tests/run-on-display)');
  const root = privateFolder(t);
  const sim = await startSimulator(t, root, ['--nodes', '6', '--verbose']);
  const config = await issueAndImport(root, sim);
  const consoleRun = startConsoleWindow(t, root, config, {});

  const [win] = await waitFor('the console window', async () => {
    const found = await windowsTitled(TITLE);
    return found.length > 0 && found;
  });
  // A window of another size is the console's error box: its reason is on
  // standard error.
  assert.deepEqual([win.width, win.height], [1440, 900],
    `the window at its first size; the console said: ${consoleRun.stderr()}`);

  // The page as drawn once the first summary is in: not blank, and the
  // topology of the cluster on it.
  let shot;
  let colours = new Map();
  const missing = () => DRAWN.filter((d) => (colours.get(d.colour) ?? 0) < d.pixels);
  try {
    await waitFor('the drawn topology', async () => {
      shot = await screenshot();
      colours = coloursOf(shot);
      return colours.size > 200 && missing().length === 0;
    });
  } catch (e) {
    if (shot) {
      const file = artifact(`console-window-${process.pid}.png`);
      savePNG(shot, file);
      e.message += ` (${colours.size} colours; not drawn: ${missing().map((d) => d.what).join(', ')
      }; screenshot in ${file})`;
    }
    throw e;
  }
  if (process.env.TARVOLIN_E2E_ARTIFACTS) savePNG(shot, artifact('console-window.png'));
  assert.match(sim.stderr(), /^GET \/tarvolin\/console\/summary 200$/m,
    'the simulator answered the summary');

  const stopped = await consoleRun.stop('SIGINT');
  assert.deepEqual(stopped, { code: 0, signal: null }, consoleRun.stderr());
  assert.equal(logRecords(config).at(-1)?.msg, 'console stopped');
  assert.deepEqual(await windowsTitled(TITLE), [], 'the window is gone');
  assert.deepEqual(await sim.stop('SIGINT'), { code: 0, signal: null }, sim.stderr());
});

test('without a display the console ends with 1, says why and never starts a session', async (t) => {
  programs();
  const root = privateFolder(t);
  const sim = await startSimulator(t, root, ['--nodes', '2']);
  const config = await issueAndImport(root, sim);
  const consoleRun = startConsoleWindow(t, root, config,
    { DISPLAY: undefined, WAYLAND_DISPLAY: undefined });

  const ended = await consoleRun.exited;
  assert.deepEqual(ended, { code: 1, signal: null }, consoleRun.stderr());
  const failed = logRecords(config).filter((r) => r.msg === 'window failed');
  assert.equal(failed.length, 1, 'one "window failed" record');
  assert.equal(failed[0].level, 'error');
  assert.equal(failed[0].error, 'could not create the WebView2 window (WebView2 Runtime missing?)');
  assert.match(consoleRun.stderr(), /^Tarvolin Console: The Microsoft Edge WebView2 Runtime is missing\./m,
    'the operator is told in the console language');
  // The records of this run, after those of the import.
  const records = logRecords(config);
  const thisRun = records.slice(records.findLastIndex((r) => r.msg === 'console started'));
  assert.ok(thisRun.some((r) => r.msg === 'window failed'));
  assert.ok(!thisRun.some((r) => r.msg === 'call' || r.msg === 'cluster activated'),
    'no session was started');
  assert.equal(thisRun.at(-1)?.msg, 'console stopped');
});
