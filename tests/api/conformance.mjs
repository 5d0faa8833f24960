// The API against its OpenAPI file, on the running service orvtolkd and the
// switcher simulator: every answer the file documents is brought about by a
// request of the table below, and each answer's status is one the file gives
// for the operation and its body is valid against that status's schema
// (Ajv, draft 7 with formats). An answer the file documents that no request
// brings about fails the test, but for the few named with the reason they
// cannot be brought about against a healthy service. A method the file does
// not give for a path is 405 with the documented ones in Allow, and HEAD
// answers as GET without the body.
import { spawn, execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import Ajv from 'ajv';
import addFormats from 'ajv-formats';
import { fail, freePort, sleep, until } from './waiting.mjs';

const args = Object.fromEntries(process.argv.slice(2).reduce((pairs, a, i, all) => {
  if (a.startsWith('--')) pairs.push([a.slice(2), all[i + 1]]);
  return pairs;
}, []));
for (const need of ['service', 'sim', 'openapi']) {
  if (!args[need]) { console.error(`conformance: --${need} is needed`); process.exit(2); }
}

// Answers that a healthy service cannot be made to give from outside: the
// stores' failures (a full disk, a database that cannot be read) and a run
// without salvos, sends or sessions, which orvtolkd always has.
const cannotBeBroughtAbout = {
  'put /api/v1/outputs/{n}/lock 500': 'the locks file cannot be stored (a full disk)',
  'post /api/v1/locks/confirm 500': 'the locks file cannot be stored (a full disk)',
  'post /api/v1/salvos 500': 'the configuration database cannot be written',
  'get /api/v1/salvos 503': 'the configuration database cannot be read, or the run has no salvos',
  'post /api/v1/salvos 503': 'a run without salvos',
  'post /api/v1/salvos/{name}/recall 503': 'a run without salvos',
  'delete /api/v1/salvos/{name}/recall 503': 'a run without salvos',
  'post /api/v1/sends 503': 'a run without sends',
  'post /api/v1/sessions 503': 'a run without sessions',
  'get /api/v1/preset 503': 'a run without presets',
  'post /api/v1/preset 503': 'a run without presets',
  'delete /api/v1/preset 503': 'a run without presets',
  'post /api/v1/preset/take 503': 'a run without presets',
};

const home = fs.mkdtempSync(path.join(os.tmpdir(), 'orv-api-'));
const data = path.join(home, 'data');
const link = path.join(home, 'switcher');
fs.mkdirSync(data);
const children = [];


// OpenAPI 3.0 writes a nullable type as "nullable"; JSON Schema as a type list.
function jsonSchemaOf(node) {
  if (Array.isArray(node)) return node.map(jsonSchemaOf);
  if (!node || typeof node !== 'object') return node;
  const out = {};
  for (const [k, v] of Object.entries(node)) if (k !== 'nullable') out[k] = jsonSchemaOf(v);
  if (node.nullable === true && typeof node.type === 'string') out.type = [node.type, 'null'];
  return out;
}

let port = 0;
// One request on a connection of its own, from `from` (another loopback
// address keeps the failed-token block away from the others).
function send({ method, route, token, body, headers = {}, from = '127.0.0.1' }) {
  return new Promise((resolve, reject) => {
    const h = { Host: `127.0.0.1:${port}`, Connection: 'close', ...headers };
    if (token) h.Authorization = `Bearer ${token}`;
    const payload = body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body);
    if (payload !== undefined) { h['Content-Type'] = 'application/json'; h['Content-Length'] = Buffer.byteLength(payload); }
    const req = http.request({ host: '127.0.0.1', port, method, path: route, headers: h, localAddress: from }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, text: Buffer.concat(chunks).toString('utf8') }));
    });
    req.on('upgrade', (res, socket) => { socket.destroy(); resolve({ status: res.statusCode, headers: res.headers, text: '' }); });
    req.on('error', reject);
    if (payload !== undefined) req.write(payload);
    req.end();
  });
}

async function main() {
  const doc = JSON.parse(fs.readFileSync(args.openapi, 'utf8'));
  const ajv = new Ajv({ strict: false, allErrors: true });
  addFormats(ajv);
  ajv.addSchema({ $id: 'api', components: jsonSchemaOf(doc.components) });
  const operations = new Map();  // "get /api/v1/state" -> its responses
  for (const [route, methods] of Object.entries(doc.paths))
    for (const [method, op] of Object.entries(methods)) operations.set(`${method} ${route}`, op.responses);
  const validators = new Map();
  function validatorOf(key, status) {
    const id = `${key} ${status}`;
    if (!validators.has(id)) {
      const schema = operations.get(key)[status]?.content?.['application/json']?.schema;
      validators.set(id, schema ? ajv.compile(jsonSchemaOf(JSON.parse(JSON.stringify(schema).replaceAll('"#/components/', '"api#/components/')))) : null);
    }
    return validators.get(id);
  }

  const sim = spawn(args.sim, ['--link', link, '--quiet'], { stdio: ['pipe', 'ignore', 'inherit'] });
  children.push(sim);
  await until('the simulator\'s device', () => fs.existsSync(link));
  fs.writeFileSync(path.join(data, 'Orvtolk.ini'), `[CONFIGURATION]\r\nCOM Device=${link}\r\nSoftpanel Support=No\r\n`);
  const addToken = (name, role) => execFileSync(args.service, ['--data', data, '--add-token', name, role],
    { stdio: ['ignore', 'pipe', 'ignore'] }).toString().trim();
  const monitor = addToken('mon', 'monitor');
  const operator = addToken('op', 'operator');
  const engineer = addToken('eng', 'engineer');
  port = await freePort();
  const service = spawn(args.service, ['--data', data, '--http-port', String(port)],
    { stdio: ['ignore', 'ignore', 'inherit'], env: { ...process.env, HOME: home, NOTIFY_SOCKET: '' } });
  children.push(service);
  await until('the service with the whole map', async () => {
    try {
      const r = await send({ method: 'GET', route: '/api/v1/state', token: monitor });
      const s = JSON.parse(r.text);
      return s.link && s.link.up && s.link.mapComplete;
    } catch (e) { return false; }
  }, 20000);

  const served = await send({ method: 'GET', route: '/openapi.json' });
  if (served.text !== fs.readFileSync(args.openapi, 'utf8')) fail('the service serves another /openapi.json than the file');

  const problems = [];
  const seen = new Set();
  // Sends `request` as the operation `key` and checks its answer against the
  // file; `expect` is the status this request must bring about.
  async function check(key, expect, request) {
    const [method, template] = key.split(' ');
    const responses = operations.get(key);
    if (!responses) fail(`the table names ${key}, which the file does not have`);
    const r = await send({ method: method.toUpperCase(), route: request.route || template, ...request });
    const label = `${key} (${request.what || expect})`;
    if (r.status !== expect) { problems.push(`${label}: ${r.status} where ${expect} was meant: ${r.text}`); return r; }
    if (!responses[String(r.status)]) { problems.push(`${label}: ${r.status} is not documented`); return r; }
    seen.add(`${key} ${r.status}`);
    const validate = validatorOf(key, String(r.status));
    if (r.status === 101) return r;
    if (!validate) {
      // A documented answer without a schema has no body to speak of.
      if (r.text && r.status >= 400) problems.push(`${label}: a body "${r.text}" where the file documents none`);
      return r;
    }
    if (!String(r.headers['content-type']).startsWith('application/json')) problems.push(`${label}: Content-Type ${r.headers['content-type']}`);
    let body;
    try { body = JSON.parse(r.text); } catch (e) { problems.push(`${label}: not JSON: ${r.text}`); return r; }
    if (!validate(body)) problems.push(`${label}: ${r.text} does not match the schema: ${ajv.errorsText(validate.errors)}`);
    r.json = body;
    return r;
  }

  // A crosspoint and a command to look up.
  const made = await check('post /api/v1/crosspoints', 202, { token: operator, body: { output: 6, input: 2, action: 'call-on' } });
  const commandId = made.json ? made.json.id : 'none';
  await until('the take confirmed', async () => JSON.parse((await send({ method: 'GET', route: `/api/v1/commands/${commandId}`, token: monitor })).text).state !== 'pending');
  const origin = { Origin: 'http://elsewhere.example' };
  const table = [
    ['post /api/v1/signin', 200, { body: { token: monitor } }],
    ['post /api/v1/signin', 400, { body: { token: 5 }, what: 'a token of the wrong type' }],
    ['post /api/v1/signin', 401, { body: { token: 'orv_nothing' }, what: 'no such token' }],
    ['post /api/v1/signin', 403, { body: { token: monitor }, headers: origin, what: 'another site\'s page' }],
    ['delete /api/v1/signin', 200, {}],
    ['delete /api/v1/signin', 403, { headers: origin, what: 'another site\'s page' }],
    ['get /api/v1/me', 200, { token: monitor }],
    ['get /api/v1/me', 401, { token: 'orv_nothing', what: 'no such token' }],
    ['get /api/v1/state', 200, { token: monitor }],
    ['get /api/v1/state', 401, {}],
    ['post /api/v1/crosspoints', 400, { token: operator, body: { output: 6, input: 2 }, what: 'no action' }],
    ['post /api/v1/crosspoints', 409, { token: operator, body: { output: 6, input: 2, action: 'call-on' }, what: 'already as asked' }],
    ['post /api/v1/crosspoints', 409, { token: operator, body: { output: 99, input: 2, action: 'take' }, what: 'out of range, a refused command' }],
    ['post /api/v1/crosspoints', 401, { body: { output: 6, input: 2, action: 'take' } }],
    ['post /api/v1/crosspoints', 403, { token: monitor, body: { output: 6, input: 2, action: 'take' } }],
    ['get /api/v1/commands/{id}', 200, { token: monitor, route: `/api/v1/commands/${commandId}` }],
    ['get /api/v1/commands/{id}', 404, { token: monitor, route: '/api/v1/commands/nothing' }],
    ['get /api/v1/commands/{id}', 401, { route: `/api/v1/commands/${commandId}` }],
    ['put /api/v1/inputs/{n}/gain', 200, { token: operator, route: '/api/v1/inputs/3/gain', body: { gain: 90 } }],
    ['put /api/v1/inputs/{n}/gain', 400, { token: operator, route: '/api/v1/inputs/3/gain', body: { gain: 128 } }],
    ['put /api/v1/inputs/{n}/gain', 404, { token: operator, route: '/api/v1/inputs/99/gain', body: { gain: 90 } }],
    ['put /api/v1/inputs/{n}/gain', 401, { route: '/api/v1/inputs/3/gain', body: { gain: 90 } }],
    ['put /api/v1/inputs/{n}/gain', 403, { token: monitor, route: '/api/v1/inputs/3/gain', body: { gain: 90 } }],
    ['get /api/v1/activity', 200, { token: monitor, route: '/api/v1/activity?since=0' }],
    ['get /api/v1/activity', 400, { token: monitor, route: '/api/v1/activity?since=x' }],
    ['get /api/v1/activity', 401, {}],
    ['put /api/v1/outputs/{n}/lock', 200, { token: engineer, route: '/api/v1/outputs/9/lock', body: { locked: true } }],
    ['post /api/v1/crosspoints', 409, { token: operator, body: { output: 9, input: 2, action: 'take' }, what: 'a locked output, a refused command' }],
    ['put /api/v1/outputs/{n}/lock', 200, { token: engineer, route: '/api/v1/outputs/9/lock', body: { locked: false } }],
    ['put /api/v1/outputs/{n}/lock', 400, { token: engineer, route: '/api/v1/outputs/9/lock', body: { locked: 'yes' } }],
    ['put /api/v1/outputs/{n}/lock', 404, { token: engineer, route: '/api/v1/outputs/99/lock', body: { locked: true } }],
    ['put /api/v1/outputs/{n}/lock', 401, { route: '/api/v1/outputs/9/lock', body: { locked: true } }],
    ['put /api/v1/outputs/{n}/lock', 403, { token: operator, route: '/api/v1/outputs/9/lock', body: { locked: true } }],
    ['post /api/v1/locks/confirm', 200, { token: engineer }],
    ['post /api/v1/locks/confirm', 401, {}],
    ['post /api/v1/locks/confirm', 403, { token: operator }],
    ['post /api/v1/sends', 202, { token: engineer, body: { table: 'inhibits' } }],
    ['post /api/v1/sends', 202, { token: engineer, body: { table: 'station', station: 1 }, what: 'a station\'s table' }],
    ['post /api/v1/sends', 400, { token: engineer, body: { table: 'nope' }, what: 'an unknown table' }],
    ['post /api/v1/sends', 401, { body: { table: 'inhibits' } }],
    ['post /api/v1/sends', 403, { token: operator, body: { table: 'inhibits' } }],
    ['post /api/v1/sessions', 400, { token: engineer, body: { kind: 'upload' } }],
    ['post /api/v1/sessions', 401, { body: { kind: 'retrieve' } }],
    ['post /api/v1/sessions', 403, { token: operator, body: { kind: 'retrieve' } }],
    ['get /api/v1/salvos', 200, { token: monitor, what: 'no salvo yet' }],
    ['get /api/v1/salvos', 401, {}],
    ['post /api/v1/salvos', 201, { token: operator, body: { name: 'Show', outputs: [6] } }],
    ['post /api/v1/salvos', 400, { token: operator, body: { name: 'a/b' }, what: 'a name that cannot be' }],
    ['post /api/v1/salvos', 409, { token: operator, body: { name: 'show' }, what: 'the name is taken' }],
    ['post /api/v1/salvos', 401, { body: { name: 'Other' } }],
    ['post /api/v1/salvos', 403, { token: monitor, body: { name: 'Other' } }],
    ['get /api/v1/salvos', 200, { token: monitor, what: 'a salvo' }],
    ['post /api/v1/salvos/{name}/recall', 404, { token: operator, route: '/api/v1/salvos/Nothing/recall' }],
    ['post /api/v1/salvos/{name}/recall', 401, { route: '/api/v1/salvos/Show/recall' }],
    ['post /api/v1/salvos/{name}/recall', 403, { token: monitor, route: '/api/v1/salvos/Show/recall' }],
    ['delete /api/v1/salvos/{name}/recall', 404, { token: operator, route: '/api/v1/salvos/Nothing/recall' }],
    ['delete /api/v1/salvos/{name}/recall', 409, { token: operator, route: '/api/v1/salvos/Show/recall', what: 'no recall runs' }],
    ['delete /api/v1/salvos/{name}/recall', 401, { route: '/api/v1/salvos/Show/recall' }],
    ['delete /api/v1/salvos/{name}/recall', 403, { token: monitor, route: '/api/v1/salvos/Show/recall' }],
    ['get /api/v1/preset', 200, { token: monitor, what: 'none yet' }],
    ['get /api/v1/preset', 401, {}],
    ['post /api/v1/preset', 200, { token: operator, body: { output: 12, input: 4, action: 'listen-on' } }],
    ['post /api/v1/preset', 200, { token: operator, body: { output: 13, input: 4, action: 'take' }, what: 'a second change' }],
    ['put /api/v1/outputs/{n}/lock', 200, { token: engineer, route: '/api/v1/outputs/14/lock', body: { locked: true } }],
    ['post /api/v1/preset', 200, { token: operator, body: { output: 14, input: 4, action: 'listen-on' }, what: 'a locked output, marked' }],
    ['get /api/v1/preset', 200, { token: operator, what: 'three changes, one marked' }],
    ['post /api/v1/preset', 400, { token: operator, body: { output: 12, input: 4, action: 'jump' }, what: 'an unknown action' }],
    ['post /api/v1/preset', 409, { token: operator, body: { output: 99, input: 4, action: 'listen-on' }, what: 'out of range' }],
    ['post /api/v1/preset', 409, { token: operator, body: { output: 6, input: 2, action: 'call-on' }, what: 'already as asked' }],
    ['post /api/v1/preset', 401, { body: { output: 12, input: 4, action: 'listen-on' } }],
    ['post /api/v1/preset', 403, { token: monitor, body: { output: 12, input: 4, action: 'listen-on' } }],
    ['delete /api/v1/preset', 200, { token: operator, route: '/api/v1/preset?output=13&input=4', what: 'one change' }],
    ['delete /api/v1/preset', 404, { token: operator, route: '/api/v1/preset?output=13&input=4', what: 'no such change' }],
    ['delete /api/v1/preset', 400, { token: operator, route: '/api/v1/preset?output=13', what: 'an output without an input' }],
    ['delete /api/v1/preset', 401, {}],
    ['delete /api/v1/preset', 403, { token: monitor }],
    ['post /api/v1/preset/take', 202, { token: operator }],
    ['post /api/v1/preset/take', 409, { token: engineer, what: 'an empty preset' }],
    ['post /api/v1/preset/take', 401, {}],
    ['post /api/v1/preset/take', 403, { token: monitor }],
    ['put /api/v1/outputs/{n}/lock', 200, { token: engineer, route: '/api/v1/outputs/14/lock', body: { locked: false } }],
    ['delete /api/v1/preset', 200, { token: operator, what: 'the marked change cleared' }],
    ['get /api/v1/events', 400, { token: monitor, what: 'asked as plain HTTP' }],
    ['get /api/v1/events', 401, { headers: { Upgrade: 'websocket', Connection: 'Upgrade', 'Sec-WebSocket-Version': '13', 'Sec-WebSocket-Key': crypto.randomBytes(16).toString('base64') } }],
    ['get /api/v1/events', 101, { token: monitor, headers: { Upgrade: 'websocket', Connection: 'Upgrade', 'Sec-WebSocket-Version': '13', 'Sec-WebSocket-Key': crypto.randomBytes(16).toString('base64') } }],
  ];
  for (const [key, status, request] of table) await check(key, status, request);

  // A salvo whose recall runs long enough to be asked again and cancelled:
  // outputs 20 to 59 saved free, then taken to input 1.
  await check('post /api/v1/salvos', 201, { token: operator, body: { name: 'Long', outputs: Array.from({ length: 40 }, (_, k) => 20 + k) }, what: 'a long salvo' });
  for (let o = 20; o < 60; o++)
    await send({ method: 'POST', route: '/api/v1/crosspoints', token: operator, body: { output: o, input: 1, action: 'take' } });
  await until('the takes made', async () => JSON.parse((await send({ method: 'GET', route: '/api/v1/state', token: monitor })).text)
    .outputs.slice(19, 59).every((o) => o.inputs.includes(1) && !o.pending.length));
  await check('post /api/v1/salvos/{name}/recall', 202, { token: operator, route: '/api/v1/salvos/Long/recall' });
  await check('post /api/v1/salvos/{name}/recall', 409, { token: operator, route: '/api/v1/salvos/Show/recall', what: 'a recall runs' });
  await check('delete /api/v1/salvos/{name}/recall', 202, { token: operator, route: '/api/v1/salvos/Long/recall' });
  await until('the recall ended', async () => !JSON.parse((await send({ method: 'GET', route: '/api/v1/salvos', token: monitor })).text).recall.running);
  await check('get /api/v1/salvos', 200, { token: monitor, what: 'with the last outcome' });

  // A session: begun, and while it runs neither another nor a send is taken.
  await check('post /api/v1/sessions', 202, { token: engineer, body: { kind: 'retrieve' } });
  await check('post /api/v1/sessions', 409, { token: engineer, body: { kind: 'download' }, what: 'a session runs' });
  await check('post /api/v1/sends', 409, { token: engineer, body: { table: 'alphas' }, what: 'a session runs' });
  await until('the retrieve ended', async () => {
    const r = await send({ method: 'POST', route: '/api/v1/sends', token: engineer, body: { table: 'optos' } });
    return r.status === 202;
  }, 60000);

  // The switcher falls silent: a gain is refused as not connected.
  sim.stdin.write('silent on\n');
  await until('the link down', async () => !JSON.parse((await send({ method: 'GET', route: '/api/v1/state', token: monitor })).text).link.up, 20000);
  await check('put /api/v1/inputs/{n}/gain', 409, { token: operator, route: '/api/v1/inputs/3/gain', body: { gain: 91 }, what: 'the switcher does not answer' });
  sim.stdin.write('silent off\n');

  // Another address guesses tokens until it is blocked: then every
  // operation answers it 429.
  const guesser = '127.0.0.2';
  await until('the guesser blocked', async () =>
    (await send({ method: 'GET', route: '/api/v1/me', token: 'orv_guess', from: guesser })).status === 429);
  for (const key of operations.keys()) {
    if (!operations.get(key)['429']) continue;
    const [method, template] = key.split(' ');
    const route = template.replace('{id}', commandId).replace('{n}', '1').replace('{name}', 'Show');
    await check(key, 429, { token: monitor, route, from: guesser, body: method === 'get' || method === 'delete' ? undefined : {}, what: 'a blocked address' });
  }

  // Methods and HEAD against what the file gives for each path.
  for (const [template, methods] of Object.entries(doc.paths)) {
    const route = template.replace('{id}', commandId).replace('{n}', '1').replace('{name}', 'Show');
    const documented = Object.keys(methods).map((m) => m.toUpperCase());
    const allow = documented.includes('GET') ? [...documented, 'HEAD'] : documented;
    for (const m of ['GET', 'PUT', 'POST', 'DELETE', 'PATCH']) {
      if (documented.includes(m)) continue;
      const r = await send({ method: m, route, token: engineer, body: m === 'GET' ? undefined : '{}' });
      const said = (r.headers.allow || '').split(',').map((x) => x.trim()).sort();
      if (r.status !== 405) problems.push(`${m} ${template}: ${r.status}, not 405`);
      else if (said.join(',') !== allow.slice().sort().join(',')) problems.push(`${m} ${template}: Allow "${r.headers.allow}" where the file gives ${allow.join(', ')}`);
      let body = null;
      try { body = JSON.parse(r.text); } catch (e) { body = null; }
      if (!body || typeof body.error !== 'string' || Object.keys(body).length !== 1) problems.push(`${m} ${template}: the 405's body is ${r.text}`);
    }
    if (documented.includes('GET') && template !== '/api/v1/events') {
      const get = await send({ method: 'GET', route, token: monitor });
      const head = await send({ method: 'HEAD', route, token: monitor });
      if (head.status !== get.status || head.text !== '' || head.headers['content-type'] !== get.headers['content-type'])
        problems.push(`HEAD ${template}: ${head.status} "${head.text}" where GET gives ${get.status}`);
    }
  }

  const missing = [];
  for (const [key, responses] of operations)
    for (const status of Object.keys(responses)) {
      const id = `${key} ${status}`;
      if (!seen.has(id) && !cannotBeBroughtAbout[id]) missing.push(id);
      if (seen.has(id) && cannotBeBroughtAbout[id]) problems.push(`${id} was brought about: take it off the list of those that cannot be`);
    }
  if (missing.length) problems.push(`documented answers no request brought about: ${missing.join('; ')}`);
  if (problems.length) fail(`\n  ${problems.join('\n  ')}`);
  console.log(`conformance: ${seen.size} documented answers checked against their schemas, ` +
    `${Object.keys(cannotBeBroughtAbout).length} cannot be brought about here`);
}

let status = 0;
try {
  await main();
} catch (e) {
  // A failed connection comes as an AggregateError with no message of its
  // own: its errors and the stack say what failed.
  const inner = (e.errors || []).map((x) => x.message).join('; ');
  console.error(`conformance test FAILED: ${e.message}${inner ? ` (${inner})` : ''}\n${e.stack}`);
  status = 1;
} finally {
  for (const c of children) if (c.exitCode === null) c.kill('SIGTERM');
  await Promise.all(children.map((c) => (c.exitCode === null ? new Promise((r) => c.on('exit', r)) : null)));
  fs.rmSync(home, { recursive: true, force: true });
}
process.exit(status);
