// What the tests run under node (the API conformance test, the browser test)
// need to wait for the service: a pause, a condition polled until it holds,
// and a free loopback port. The build copies this file beside each of them.
import fs from 'node:fs';
import net from 'node:net';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function fail(text) {
  throw new Error(text);
}

// `test()`'s first truthy value, asked for every 50 ms for at most `ms`.
export async function until(what, test, ms = 10000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await test();
    if (v) return v;
    if (Date.now() > end) fail(`timed out: ${what}`);
    await sleep(50);
  }
}

// A port the kernel picks for a listen on port 0 comes from the range it also
// gives the local ends of outgoing connections, so another test's client
// could take it before the service listens: look below that range, from a
// place of this process's own, moving on with each call.
let portCalls = 0;

function listensOn(port) {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.once('error', () => resolve(false));
    s.listen(port, '0.0.0.0', () => s.close(() => resolve(true)));
  });
}

export async function freePort() {
  let low = 32768;
  try {
    low = parseInt(fs.readFileSync('/proc/sys/net/ipv4/ip_local_port_range', 'latin1').trim().split(/\s+/)[0], 10) || low;
  } catch {
    // not Linux: the default
  }
  const first = 10000;
  const span = low - first;
  for (let attempt = 0; span >= 1000 && attempt < 200; ++attempt) {
    const port = first + ((process.pid * 7907 + portCalls++ * 7919) % span);
    if (await listensOn(port)) return port;
  }
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => {
      const p = s.address().port;
      s.close(() => resolve(p));
    });
  });
}
