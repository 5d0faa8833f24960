// The node side of the MQTT tests' harness: a broker from broker.mjs and the
// npm mqtt client as a consumer. A retained message reaches a client that
// subscribes later, the broker's restart on the same port is followed by
// the client's reconnect, and the password file and access rules are the
// broker's.
import mqtt from 'mqtt';
import { startBroker } from './broker.mjs';
import { fail, until } from './waiting.mjs';

const check = (ok, text) => {
  if (!ok) fail(text);
};

// A client that keeps what it receives; resolves once connected.
async function client(url, options = {}) {
  const c = mqtt.connect(url, { reconnectPeriod: 100, connectTimeout: 5000, ...options });
  c.received = [];
  c.on('message', (topic, payload, packet) => c.received.push({ topic, payload: payload.toString(), retain: packet.retain }));
  c.on('error', () => {});
  await new Promise((resolve, reject) => {
    c.once('connect', resolve);
    c.once('error', reject);
  });
  return c;
}

const broker = await startBroker();
try {
  const publisher = await client(broker.url);
  await publisher.publishAsync('harness/state', '{"output":1}', { qos: 1, retain: true });

  const later = await client(broker.url);
  await later.subscribeAsync('harness/#', { qos: 1 });
  const retained = await until('the retained message', () => later.received.find((m) => m.topic === 'harness/state'));
  check(retained.retain && retained.payload === '{"output":1}', `retained message as received: ${JSON.stringify(retained)}`);

  // A restart: the client comes back by itself on the same URL.
  let reconnects = 0;
  later.on('connect', () => ++reconnects);
  const port = broker.port;
  await broker.restart();
  check(broker.port === port, 'the broker came back on another port');
  await until('the reconnect', () => reconnects > 0 && later.connected, 15000);
  await later.subscribeAsync('harness/#', { qos: 1 });
  await until('the publisher reconnect', () => publisher.connected, 15000);
  await publisher.publishAsync('harness/again', 'x', { qos: 1 });
  await until('a message after the restart', () => later.received.find((m) => m.topic === 'harness/again'));
  publisher.end(true);
  later.end(true);
} finally {
  await broker.remove();
}

const guarded = await startBroker({
  users: { viewer: 'look-only', operator: 'may-take' },
  acl: 'user viewer\ntopic read site/#\n\nuser operator\ntopic readwrite site/#\n',
});
try {
  let refused = null;
  try {
    const c = await client(guarded.url, { reconnectPeriod: 0 });
    c.end(true);
  } catch (e) {
    refused = e;
  }
  check(refused && /Not authorized/i.test(refused.message), `an anonymous client was not refused: ${refused}`);

  const viewer = await client(guarded.url, { username: 'viewer', password: 'look-only' });
  const operator = await client(guarded.url, { username: 'operator', password: 'may-take' });
  await viewer.subscribeAsync('site/#', { qos: 1 });
  await viewer.publishAsync('site/command', 'from viewer', { qos: 1 });
  await operator.publishAsync('site/command', 'from operator', { qos: 1 });
  await until('the operator\'s message', () => viewer.received.find((m) => m.payload === 'from operator'));
  check(!viewer.received.find((m) => m.payload === 'from viewer'), 'the viewer\'s publish was passed on');
  viewer.end(true);
  operator.end(true);
} finally {
  await guarded.remove();
}
console.log('mqtt harness: the broker, its restart and its access rules as the tests need them');
