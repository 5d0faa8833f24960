// A real MQTT broker for a test under node: Debian's mosquitto on a free
// loopback port, its configuration (and password file, access rules) in a
// folder of its own, ended with the test. The build copies this file beside
// each test that starts one, with waiting.mjs.
//
//   const broker = await startBroker({ users: { viewer: 'pw' }, acl: '...' });
//   ... broker.url ... await broker.restart(); ... await broker.stop();
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fail, freePort, until } from './waiting.mjs';

const programIn = (name, dirs) => {
  for (const d of dirs) {
    const p = path.join(d, name);
    try {
      fs.accessSync(p, fs.constants.X_OK);
      return p;
    } catch {}
  }
  return null;
};
const bins = ['/usr/sbin', '/usr/bin', '/usr/local/sbin', '/usr/local/bin'];

// An MQTT 3.1.1 CONNECT: the broker answers it with a CONNACK (refusing an
// anonymous one, where anonymous clients are not let in, still answers).
function answersConnect(port) {
  return new Promise((resolve) => {
    const id = Buffer.from('orv-node-probe');
    const body = Buffer.concat([Buffer.from([0, 4]), Buffer.from('MQTT'), Buffer.from([4, 2, 0, 10, 0, id.length]), id]);
    const s = net.connect(port, '127.0.0.1');
    let got = Buffer.alloc(0);
    const done = (ok) => {
      s.destroy();
      resolve(ok);
    };
    s.setTimeout(3000, () => done(false));
    s.on('error', () => done(false));
    s.on('connect', () => s.write(Buffer.concat([Buffer.from([0x10, body.length]), body])));
    s.on('data', (d) => {
      got = Buffer.concat([got, d]);
      if (got.length >= 4) done(got[0] === 0x20 && got[1] === 2);
    });
  });
}

// options: users ({ name: password }), acl (the text of an access rules
// file), allowAnonymous (true unless users are given), extraConfig (lines).
export async function startBroker(options = {}) {
  const program = programIn('mosquitto', bins);
  if (!program) fail('mosquitto is not installed (scripts/bootstrap installs it)');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orv-broker-'));
  const users = options.users ?? {};
  const conf = [];
  // Started as root, mosquitto would become the user "mosquitto", who cannot
  // read the folder.
  if (process.getuid() === 0) conf.push('user root');
  conf.push('log_dest stderr', 'connection_messages true', 'persistence false', 'set_tcp_nodelay true');
  for (const t of ['error', 'warning', 'notice', 'information', 'subscribe', 'unsubscribe']) conf.push(`log_type ${t}`);
  conf.push(`allow_anonymous ${options.allowAnonymous ?? Object.keys(users).length === 0}`);
  if (Object.keys(users).length) {
    const file = path.join(dir, 'passwd');
    fs.writeFileSync(file, '');
    const passwd = programIn('mosquitto_passwd', bins);
    for (const [u, p] of Object.entries(users)) execFileSync(passwd, ['-b', file, u, p]);
    conf.push(`password_file ${file}`);
  }
  if (options.acl) {
    fs.writeFileSync(path.join(dir, 'acl'), options.acl);
    conf.push(`acl_file ${path.join(dir, 'acl')}`);
  }
  conf.push(...(options.extraConfig ?? []));

  let child = null;
  let log = '';
  const broker = {
    port: 0,
    get url() {
      return `mqtt://127.0.0.1:${this.port}`;
    },
    get log() {
      return log;
    },
    get running() {
      return child !== null && child.exitCode === null && child.signalCode === null;
    },
    dir,
  };

  // One start on broker.port: resolves true once it has opened its listener
  // and answers a CONNECT, false when it ended (a port another took).
  const launch = async () => {
    fs.writeFileSync(path.join(dir, 'mosquitto.conf'), [...conf, `listener ${broker.port} 127.0.0.1`, ''].join('\n'));
    log = '';
    const c = spawn(program, ['-c', path.join(dir, 'mosquitto.conf')], { stdio: ['ignore', 'pipe', 'pipe'] });
    child = c;
    c.stdout.on('data', (d) => (log += d));
    c.stderr.on('data', (d) => (log += d));
    await until('mosquitto running', () => log.includes(' running') || c.exitCode !== null || c.signalCode !== null, 15000);
    if (!broker.running) return false;
    if (!(await answersConnect(broker.port))) fail(`mosquitto does not answer on ${broker.port}: ${log}`);
    return true;
  };
  const end = async (signal) => {
    if (!broker.running) return;
    const c = child;
    const gone = new Promise((r) => c.once('exit', r));
    c.kill(signal);
    await gone;
  };

  // Another test may take the port between the probe and the bind: the
  // broker then ends with "Address already in use" and gets another.
  broker.start = async () => {
    for (let attempt = 0; attempt < 8; ++attempt) {
      broker.port = await freePort();
      if (await launch()) return broker;
      if (!log.includes('Address already in use')) fail(`mosquitto did not start: ${log}`);
    }
    fail(`mosquitto found no free port: ${log}`);
  };
  // SIGTERM: a clean stop, its clients disconnected.
  broker.stop = () => end('SIGTERM');
  // SIGKILL: the connections break as when its machine goes.
  broker.kill = () => end('SIGKILL');
  // The same port again (a broker restart), with nothing retained kept.
  broker.restart = async () => {
    await broker.stop();
    if (!(await launch())) fail(`mosquitto did not start again on ${broker.port}: ${log}`);
    return broker;
  };
  broker.remove = async () => {
    await broker.kill();
    fs.rmSync(dir, { recursive: true, force: true });
  };
  // A broker left running by a failed test goes with node.
  process.once('exit', () => {
    if (broker.running) child.kill('SIGKILL');
  });
  return broker.start();
}
