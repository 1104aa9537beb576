// The attacks of browser_host_load.test.mjs. Each runs in a worker thread of
// its own, so that the attacker's work (thousands of sockets opening and
// closing) never delays the test's own calls, whose answer times are what
// the test measures. Loaded with workerData {attack, port, token, own, ...},
// the module runs that attack: it posts {ready: true} once the load is on,
// and {done: {...}} with what it saw once it ends (by itself, or after the
// message "stop"). rawRequest is also used by the test directly.
import net from 'node:net';
import { isMainThread, parentPort, workerData } from 'node:worker_threads';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Sends `text` (and then what `more(write, done)` writes) and reads the
// status of the first response, with the number of bytes the socket took
// before the server answered or closed.
export function rawRequest(port, text, more) {
  return new Promise((resolve, reject) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    let data = '';
    let sent = 0;
    let finished = false;
    const finish = () => {
      if (finished) return;
      finished = true;
      socket.destroy();
      const m = /^HTTP\/1\.1 (\d{3}) /.exec(data);
      resolve({ status: m ? Number(m[1]) : 0, sent, data });
    };
    const closed = new Promise((resolve) => socket.once('close', resolve));
    socket.setTimeout(10_000, () => reject(new Error(`no answer to ${text.slice(0, 40)}`)));
    socket.on('error', finish);
    socket.on('close', finish);
    socket.on('data', (c) => {
      data += c;
      const end = data.indexOf('\r\n\r\n');
      if (end < 0) return;
      const length = /\r\ncontent-length: (\d+)/i.exec(data.slice(0, end));
      if (length && data.length >= end + 4 + Number(length[1])) finish();
    });
    socket.on('connect', async () => {
      // Each write lets the event loop turn, so that an answer is read
      // while the rest is still being sent.
      const write = (chunk) => {
        if (finished || socket.destroyed) return Promise.resolve(false);
        sent += chunk.length;
        if (socket.write(chunk)) return new Promise((resolve) => setImmediate(() => resolve(!finished)));
        return Promise.race([new Promise((resolve) => socket.once('drain', () => resolve(!finished))),
          closed.then(() => false)]);
      };
      await write(text);
      if (more) await more(write, () => finished);
    });
  });
}

// `count` connections; `ready` resolves once each is connected (or already
// gone), `allGone` once the server closed every one.
function open(port, count) {
  const sockets = [];
  const connected = [];
  const gone = [];
  for (let i = 0; i < count; ++i) {
    const socket = net.connect({ host: '127.0.0.1', port });
    socket.on('error', () => {});
    const closed = new Promise((resolve) => socket.once('close', resolve));
    connected.push(Promise.race([new Promise((resolve) => socket.once('connect', resolve)), closed]));
    gone.push(closed);
    sockets.push(socket);
  }
  return { sockets, ready: Promise.all(connected), allGone: Promise.all(gone) };
}

// Whether `promise` settled within `ms`.
async function within(promise, ms) {
  return Promise.race([promise.then(() => true), sleep(ms).then(() => false)]);
}

const attacks = {
  // Connections that send their head one byte every half second.
  async slow({ port, count, limitMs }, post) {
    const { sockets, ready, allGone } = open(port, count);
    await ready;
    for (const s of sockets) if (!s.destroyed) s.write('GET / HTTP/1.1\r\nHost: x\r\nX-Slow: ');
    const drip = setInterval(() => { for (const s of sockets) if (!s.destroyed) s.write('X'); }, 500);
    post({ ready: true });
    const closed = await within(allGone, limitMs);
    clearInterval(drip);
    return { allClosed: closed };
  },

  // Connections that never send anything.
  async idle({ port, count, limitMs }, post) {
    const { ready, allGone } = open(port, count);
    await within(ready, 5000);
    post({ ready: true });
    return { allClosed: await within(allGone, limitMs) };
  },

  // Four attackers, each sending 8 KB header lines on one connection after
  // another (up to 64 MiB each) for `ms`.
  async flood({ port, ms }, post) {
    const line = `X-Flood: ${'f'.repeat(8000)}\r\n`;
    const end = Date.now() + ms;
    const cut = [];
    post({ ready: true });
    await Promise.all(Array.from({ length: 4 }, async () => {
      while (Date.now() < end) {
        cut.push(await rawRequest(port, 'GET / HTTP/1.1\r\nHost: x\r\n', async (write, done) => {
          for (let n = 0; n < (64 << 20) && !done(); n += line.length) if (!await write(line)) return;
        }));
      }
    }));
    return { cut: cut.map(({ status, sent }) => ({ status, sent })) };
  },

  // Event streams of the page's own, each opened again as soon as the server
  // ends it (as a browser's EventSource does), until told to stop.
  async streams({ port, token, own, count }, post, stopped) {
    let opened = 0;
    const loops = Array.from({ length: count }, async () => {
      while (!stopped()) {
        const { sockets: [socket], ready, allGone } = open(port, 1);
        await ready;
        socket.on('data', () => {});
        socket.write(`GET /events?token=${token} HTTP/1.1\r\nHost: ${own}\r\n\r\n`);
        opened += 1;
        await Promise.race([allGone, new Promise((resolve) => {
          const poll = setInterval(() => { if (stopped()) { clearInterval(poll); resolve(); } }, 50);
          allGone.then(() => clearInterval(poll));
        })]);
        socket.destroy();
      }
    });
    await sleep(1000);
    post({ ready: true });
    await Promise.all(loops);
    return { opened };
  },
};

if (!isMainThread && workerData?.attack) {
  let stop = false;
  parentPort.on('message', (m) => { if (m === 'stop') stop = true; });
  const post = (m) => parentPort.postMessage(m);
  const done = await attacks[workerData.attack](workerData, post, () => stop);
  post({ done });
  process.exit(0);
}
