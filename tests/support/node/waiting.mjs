// What the tests run under node (the API conformance test, the browser test)
// need to wait for the service: a pause, a condition polled until it holds,
// and a free loopback port. The build copies this file beside each of them.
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

export function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => {
      const p = s.address().port;
      s.close(() => resolve(p));
    });
  });
}
