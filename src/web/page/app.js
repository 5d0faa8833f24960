// The operator page: signs in with a token (the program answers with a
// session cookie the page cannot read), follows /api/v1/events and sends
// the operator's actions to the API. No library, no build step.
'use strict';

const roles = ['monitor', 'operator', 'engineer'];
const page = {
  me: null, state: null, socket: null, retry: 0, retryTimer: 0, focus: [0, 0], commands: new Map(),
  activity: [], salvos: [], recall: null, outcomes: 0,
  // The token's preset: its changes as the program has them, whether clicks
  // select (the Preset toggle), and its take while it runs.
  preset: { changes: [], count: 0, marked: 0, taking: false }, presetMode: false, presetTake: null,
};

const $ = (id) => document.getElementById(id);

function canAct(role) { return page.me && roles.indexOf(page.me.role) >= roles.indexOf(role); }

async function call(method, path, body) {
  const init = { method, headers: {}, credentials: 'same-origin' };
  if (body !== undefined) {
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  const response = await fetch(path, init);
  let data = {};
  try { data = await response.json(); } catch (e) { data = {}; }
  return { status: response.status, data };
}

function showSignIn(message) {
  page.me = null;
  // Another token may sign in here: its preset is its own.
  page.preset = { changes: [], count: 0, marked: 0, taking: false };
  page.presetTake = null;
  $('presetOutcome').hidden = true;
  $('presetTaking').hidden = true;
  if (page.socket) { page.socket.onclose = null; page.socket.close(); page.socket = null; }
  clearTimeout(page.retryTimer);
  $('operator').hidden = true;
  $('signin').hidden = false;
  $('signinError').textContent = message || '';
  setBar('down', 'Not signed in');
  $('token').focus();
}

async function signedIn() {
  const r = await call('GET', '/api/v1/me');
  if (r.status !== 200) { showSignIn(); return; }
  page.me = r.data;
  $('signin').hidden = true;
  $('operator').hidden = false;
  $('who').textContent = `${page.me.name} (${page.me.role})`;
  $('action').disabled = !canAct('operator');
  $('presetMode').disabled = !canAct('operator');
  setPresetMode(false);
  $('zoom').value = localStorage.getItem('orv-zoom') || '';
  page.activity = [];
  $('activity').replaceChildren();
  connect();
}

function setBar(kind, text) {
  const bar = $('linkbar');
  bar.className = 'linkbar ' + kind;
  bar.textContent = text;
}

function showLink() {
  if (!page.state) return;
  const link = page.state.link;
  if (!page.socket || page.socket.readyState !== WebSocket.OPEN) return;
  if (!link.portOpen) {
    setBar('down', 'SWITCHER NOT CONNECTED: the serial port is closed. The map shows the last known state.');
    showLive(false, 'Last known state \u2013 the serial port to the switcher is closed');
  } else if (!link.up) {
    setBar('down', 'SWITCHER NOT ANSWERING: the map shows the last known state.');
    showLive(false, 'Last known state \u2013 the switcher is not answering');
  } else if (!link.mapComplete) {
    setBar('stale', 'Switcher answering: its map is being read again');
    showLive(false, 'Last known state \u2013 receiving the switcher\'s map again');
  } else {
    setBar('up', 'Switcher connected');
    showLive(true, '');
  }
}

// While what the map holds is not live, it is greyed and says so above it,
// as the desk's crosspoint window does.
function showLive(live, caption) {
  $('mapScroll').classList.toggle('notlive', !live);
  $('lastKnown').hidden = live;
  $('lastKnown').textContent = caption;
}

function connect() {
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  const socket = new WebSocket(`${scheme}//${location.host}/api/v1/events`);
  page.socket = socket;
  socket.onopen = () => { page.retry = 0; };
  socket.onmessage = (event) => receive(JSON.parse(event.data));
  socket.onclose = () => {
    if (page.socket !== socket) return;
    page.socket = null;
    page.retry = Math.min(page.retry + 1, 5);
    const delay = 500 * page.retry;
    setBar('reconnecting', `Connection to the program lost: reconnecting in ${(delay / 1000).toFixed(1)} s ...`);
    showLive(false, 'Last known state \u2013 the connection to the program is lost');
    page.retryTimer = setTimeout(async () => {
      const r = await call('GET', '/api/v1/me').catch(() => ({ status: 0 }));
      if (r.status === 401) { showSignIn('The session ended: sign in again.'); return; }
      connect();
    }, delay);
  };
}

function receive(m) {
  switch (m.type) {
  case 'state':
    page.state = m;
    buildMap();
    buildGains();
    showLink();
    loadActivity(m.activitySeq);
    loadSalvos();
    loadPreset();
    break;
  case 'crosspoint': {
    if (!page.state) return;
    const i = m.output - 1;
    const o = page.state.outputs[i];
    if (!o) return;
    Object.assign(o, { mode: m.mode, inputs: m.inputs, inhibited: m.inhibited, pending: m.pending,
      notConfirmed: m.notConfirmed, locked: m.locked, lockedBy: m.lockedBy, lockedByFace: m.lockedByFace,
      lockedAt: m.lockedAt });
    paintRow(m.output);
    break;
  }
  case 'gain': {
    if (!page.state) return;
    const input = page.state.inputs[m.input - 1];
    const known = input && input.gain !== null;
    if (input) input.gain = m.gain;
    const fader = $(`gain${m.input}`);
    // A gain reported for the first time makes its fader usable.
    if (!known) buildGains();
    else if (fader && document.activeElement !== fader) {
      fader.value = m.gain;
      fader.setAttribute('aria-valuetext', gainText(m.gain));
      fader.previousSibling.textContent = gainText(m.gain);
    }
    break;
  }
  case 'link':
    if (page.state) { page.state.link = m.link; showLink(); }
    break;
  case 'lock': {
    if (!page.state) return;
    const o = page.state.outputs[m.output - 1];
    if (!o) return;
    o.locked = m.locked; o.lockedBy = m.by; o.lockedByFace = m.face; o.lockedAt = m.at;
    paintRow(m.output);
    break;
  }
  case 'labels':
    if (!page.state) return;
    m.outputs.forEach((l, k) => { if (page.state.outputs[k]) page.state.outputs[k].label = l; });
    m.inputs.forEach((l, k) => { if (page.state.inputs[k]) page.state.inputs[k].label = l; });
    buildMap();
    buildGains();
    break;
  case 'command':
    showCommand(m);
    break;
  case 'activity':
    addActivity([m]);
    break;
  case 'salvos':
    loadSalvos();
    break;
  case 'salvo-live':
    m.salvos.forEach((changed) => {
      const salvo = page.salvos.find((x) => x.name === changed.name);
      if (salvo) Object.assign(salvo, { live: changed.live, differs: changed.differs });
    });
    paintLiveMarks();
    break;
  case 'preset':
    showPreset(m);
    break;
  case 'preset-take':
    showPresetTake({ done: 0, planned: m.takesPlanned });
    break;
  case 'preset-progress':
    showPresetTake({ done: m.done, planned: m.planned });
    break;
  case 'preset-outcome':
    showPresetTake(null);
    showPresetOutcome(m);
    break;
  case 'salvo-recall':
    showRecall({ salvo: m.salvo, done: 0, planned: m.takesPlanned });
    break;
  case 'salvo-progress':
    showRecall({ salvo: m.salvo, done: m.done, planned: m.planned });
    break;
  case 'salvo-outcome':
    showRecall(null);
    showOutcome(m);
    break;
  default:
    break;
  }
}

// A gain as the desk's level view shows it: the switcher's 0-127, where 100
// is 0 dB, one step a dB.
function gainText(gain) { return `${gain - 100}dB`; }

// Whether this page's token holds the lock of output `o`: its takes go.
function ownsLock(o) {
  return !!o.locked && o.lockedByFace === 'web' && !!page.me && o.lockedBy === page.me.name;
}

function name(list, n) {
  const item = list[n - 1];
  return item && item.label ? `${n} ${item.label}` : `${n}`;
}

function buildMap() {
  const table = $('map');
  const s = page.state;
  const head = document.createElement('thead');
  const hr = document.createElement('tr');
  const corner = document.createElement('th');
  corner.className = 'corner';
  corner.textContent = 'Output \\ Input';
  hr.appendChild(corner);
  s.inputs.forEach((input) => {
    const th = document.createElement('th');
    th.scope = 'col';
    const span = document.createElement('span');
    span.textContent = fitted() ? `${input.number}` : name(s.inputs, input.number);
    th.title = name(s.inputs, input.number);
    th.appendChild(span);
    hr.appendChild(th);
  });
  head.appendChild(hr);
  const body = document.createElement('tbody');
  s.outputs.forEach((output) => {
    const tr = document.createElement('tr');
    tr.id = `out${output.number}`;
    const th = document.createElement('th');
    th.scope = 'row';
    if (canAct('engineer')) {
      const lock = document.createElement('button');
      lock.type = 'button';
      lock.className = 'lock';
      lock.addEventListener('click', () => toggleLock(output.number));
      th.appendChild(lock);
    } else {
      th.appendChild(document.createElement('span'));
    }
    th.appendChild(document.createTextNode(name(s.outputs, output.number)));
    tr.appendChild(th);
    s.inputs.forEach((input) => {
      const td = document.createElement('td');
      const b = document.createElement('button');
      b.type = 'button';
      b.tabIndex = -1;
      b.dataset.output = output.number;
      b.dataset.input = input.number;
      b.addEventListener('click', () => act(output.number, input.number));
      b.addEventListener('keydown', moveFocus);
      td.appendChild(b);
      tr.appendChild(td);
    });
    body.appendChild(tr);
  });
  table.replaceChildren(head, body);
  s.outputs.forEach((o) => paintRow(o.number));
  sizeMap();
  const [fo, fi] = page.focus;
  const first = cellButton(fo || 1, fi || 1);
  if (first) first.tabIndex = 0;
}

function cellButton(output, input) {
  const row = $(`out${output}`);
  return row ? row.cells[input] && row.cells[input].firstChild : null;
}

function paintRow(number) {
  const o = page.state.outputs[number - 1];
  const row = $(`out${number}`);
  if (!o || !row) return;
  const own = ownsLock(o);
  row.classList.toggle('locked', !!o.locked);
  row.classList.toggle('own', own);
  const head = row.cells[0];
  const lock = head.firstChild;
  const lockText = o.locked ? 'Unlock' : 'Lock';
  if (lock.tagName === 'BUTTON') {
    lock.textContent = lockText;
    lock.title = o.locked ? `Locked by ${own ? 'you' : o.lockedBy} at ${(o.lockedAt || '').slice(11, 16)}: click to unlock`
      : 'Lock this output against takes';
    lock.setAttribute('aria-label', lock.title);
  } else {
    lock.textContent = own ? 'YOURS ' : o.locked ? 'LOCKED ' : '';
    lock.className = own ? 'lockmark own' : o.locked ? 'lockmark' : '';
    head.title = own ? 'Locked by you: your takes go' : o.locked ? `Locked by ${o.lockedBy}` : '';
  }
  for (let i = 1; i < row.cells.length; i++) {
    const b = row.cells[i].firstChild;
    const on = o.inputs.includes(i);
    const inhibited = o.inhibited.includes(i);
    const pending = o.pending.includes(i);
    const notConfirmed = o.notConfirmed.includes(i);
    const sel = page.preset.changes.find((c) => c.output === number && c.input === i);
    b.className = [on ? 'on' : '', inhibited ? 'inhibited' : '', pending ? 'pending' : '',
      notConfirmed ? 'notconfirmed' : '', sel ? 'sel' : '', sel ? (makes(sel.mode) ? 'selmake' : 'selbreak') : '',
      sel && sel.refused ? 'selrefused' : ''].join(' ').replace(/ +/g, ' ').trim();
    const words = [on ? 'connected' : 'free'];
    if (sel) words.push(`selected in the preset: ${actionWords(sel.action)}${sel.refused ? ` (would be refused: ${sel.refused})` : ''}`);
    if (inhibited) words.push('inhibited');
    if (pending) words.push('waiting for the switcher');
    if (notConfirmed) words.push('not confirmed by the switcher');
    if (own) words.push('output locked by you');
    else if (o.locked) words.push(`output locked by ${o.lockedBy}`);
    b.setAttribute('aria-label', `Output ${name(page.state.outputs, number)}, input ${name(page.state.inputs, i)}: ${words.join(', ')}`);
    b.title = b.getAttribute('aria-label');
  }
}

function moveFocus(event) {
  const b = event.currentTarget;
  let o = Number(b.dataset.output);
  let i = Number(b.dataset.input);
  const n = page.state.outputs.length;
  const moves = { ArrowUp: [-1, 0], ArrowDown: [1, 0], ArrowLeft: [0, -1], ArrowRight: [0, 1],
    Home: [0, -n], End: [0, n], PageUp: [-8, 0], PageDown: [8, 0] };
  const d = moves[event.key];
  if (!d) return;
  event.preventDefault();
  o = Math.max(1, Math.min(n, o + d[0]));
  i = Math.max(1, Math.min(page.state.inputs.length, i + d[1]));
  const next = cellButton(o, i);
  if (!next) return;
  b.tabIndex = -1;
  next.tabIndex = 0;
  next.focus();
  page.focus = [o, i];
}

async function act(output, input) {
  if (!canAct('operator')) { $('commandState').textContent = 'Your token may only watch.'; return; }
  if (page.presetMode) { select(output, input); return; }
  const o = page.state.outputs[output - 1];
  // The lock's owner takes as ever; everyone else is told before asking.
  if (o.locked && !ownsLock(o)) {
    $('commandState').textContent = `Output ${name(page.state.outputs, output)} is locked by ${o.lockedBy}.`;
    return;
  }
  const chosen = $('action').value;
  const on = o.inputs.includes(input);
  let action = chosen;
  if (chosen !== 'take') action = `${chosen}-${on ? 'off' : 'on'}`;
  else if (on) { $('commandState').textContent = `Input ${input} already feeds output ${output}.`; return; }
  const r = await call('POST', '/api/v1/crosspoints', { output, input, action });
  if (r.status === 401) { showSignIn('The session ended: sign in again.'); return; }
  if (r.status === 202) showCommand(r.data);
  else $('commandState').textContent = r.data.text || r.data.error || `refused (${r.status})`;
}

// The take frame's mode byte makes the crosspoint when its bit 1 is set.
function makes(mode) { return (mode & 2) !== 0; }

function actionWords(action) { return action.replace(/-/g, ' '); }

// The action a click asks for on a crosspoint as the map shows it now.
function actionFor(output, input) {
  const on = page.state.outputs[output - 1].inputs.includes(input);
  const chosen = $('action').value;
  if (chosen === 'take') return on ? null : 'take';
  return `${chosen}-${on ? 'off' : 'on'}`;
}

function setPresetMode(on) {
  page.presetMode = on && canAct('operator');
  $('presetMode').setAttribute('aria-pressed', String(page.presetMode));
  document.body.classList.toggle('presetmode', page.presetMode);
  $('commandState').textContent = page.presetMode ? 'Preset: clicks select changes; Take sends them.' : '';
  paintPresetBox();
}

// In preset mode a click selects the change, or drops the one selected there.
async function select(output, input) {
  const chosen = page.preset.changes.find((c) => c.output === output && c.input === input);
  let r;
  if (chosen) {
    r = await call('DELETE', `/api/v1/preset?output=${output}&input=${input}`);
  } else {
    const action = actionFor(output, input);
    if (!action) { $('commandState').textContent = `Input ${input} already feeds output ${output}.`; return; }
    r = await call('POST', '/api/v1/preset', { output, input, action });
  }
  if (r.status === 401) { showSignIn('The session ended: sign in again.'); return; }
  if (r.status === 200) showPreset(r.data);
  else $('commandState').textContent = r.data.error || `refused (${r.status})`;
}

async function loadPreset() {
  const r = await call('GET', '/api/v1/preset');
  if (r.status === 200) showPreset(r.data);
}

function showPreset(p) {
  const before = new Set(page.preset.changes.map((c) => c.output));
  page.preset = { changes: p.changes, count: p.count, marked: p.marked, taking: p.taking };
  if (page.state) {
    for (const c of p.changes) before.add(c.output);
    before.forEach((output) => paintRow(output));
  }
  paintPresetBox();
}

// The panel: shown in preset mode and while changes are selected, with the
// count, the changes in the order Take sends them, Take and Clear.
function paintPresetBox() {
  const p = page.preset;
  const box = $('presetBox');
  box.hidden = !page.presetMode && !p.count && !page.presetTake && $('presetOutcome').hidden;
  const marked = p.marked ? `, ${p.marked} would be refused` : '';
  $('presetCount').textContent = `${p.count} ${p.count === 1 ? 'change' : 'changes'}${marked}`;
  const list = $('presetList');
  if (!p.count) {
    const li = document.createElement('li');
    li.className = 'empty';
    li.textContent = 'Nothing selected.';
    list.replaceChildren(li);
  } else {
    list.replaceChildren(...p.changes.map((c) => {
      const li = document.createElement('li');
      li.dataset.output = c.output;
      li.dataset.input = c.input;
      if (c.refused) li.className = 'refused';
      const what = document.createElement('span');
      what.className = 'what';
      const outputs = page.state ? page.state.outputs : [];
      const inputs = page.state ? page.state.inputs : [];
      what.textContent = `${name(outputs, c.output)} \u2190 ${name(inputs, c.input)}: ${actionWords(c.action)}`;
      if (c.refused) {
        const why = document.createElement('span');
        why.className = 'why';
        why.textContent = `would be refused: ${c.refused}`;
        what.appendChild(why);
      }
      const drop = document.createElement('button');
      drop.type = 'button';
      drop.textContent = '\u00D7';
      drop.title = 'Drop this change';
      drop.setAttribute('aria-label', `Drop output ${c.output} input ${c.input} from the preset`);
      drop.addEventListener('click', async () => {
        const r = await call('DELETE', `/api/v1/preset?output=${c.output}&input=${c.input}`);
        if (r.status === 200) showPreset(r.data);
      });
      li.append(what, drop);
      return li;
    }));
  }
  const idle = canAct('operator') && !page.presetTake && !p.taking;
  $('presetTake').disabled = !idle || !p.count;
  $('presetClear').disabled = !idle || !p.count;
}

function showPresetTake(take) {
  page.presetTake = take;
  $('presetTaking').hidden = !take;
  if (take) {
    $('presetOutcome').hidden = true;
    $('presetTakingText').textContent = `Taking the preset: ${take.done} of ${take.planned} ${take.planned === 1 ? 'take' : 'takes'}`;
    $('presetProgress').max = Math.max(take.planned, 1);
    $('presetProgress').value = take.done;
  }
  paintPresetBox();
}

function showPresetOutcome(o) {
  const box = $('presetOutcome');
  box.hidden = false;
  box.classList.toggle('missed', !!o.failed || !!o.cancelled || !!(o.missed && o.missed.length));
  box.textContent = o.summary;
  paintPresetBox();
}

function showCommand(c) {
  // The event of a command's end may come before the answer to its POST:
  // a settled command is never shown as pending again.
  const known = page.commands.get(c.id);
  if (known && known.state !== 'pending' && c.state === 'pending') c = known;
  page.commands.set(c.id, c);
  if (page.commands.size > 200) page.commands.delete(page.commands.keys().next().value);
  const words = { pending: 'waiting for the switcher', confirmed: 'confirmed', 'not-confirmed': 'NOT confirmed by the switcher',
    refused: `refused: ${c.text || c.reason}` };
  $('commandState').textContent = `Output ${c.output} \u2190 input ${c.input}: ${words[c.state] || c.state}`;
  $('commandState').dataset.state = c.state;
}

async function toggleLock(output) {
  const o = page.state.outputs[output - 1];
  const r = await call('PUT', `/api/v1/outputs/${output}/lock`, { locked: !o.locked });
  if (r.status !== 200) $('commandState').textContent = r.data.error || `refused (${r.status})`;
}

function buildGains() {
  const box = $('gains');
  box.replaceChildren();
  page.state.inputs.forEach((input) => {
    const wrap = document.createElement('div');
    wrap.className = 'fader';
    const slider = document.createElement('input');
    slider.type = 'range';
    slider.min = 0;
    slider.max = 127;
    // null: the switcher has not reported the gain, so there is nothing to
    // show or to move from.
    const known = input.gain !== null;
    slider.value = known ? input.gain : 0;
    slider.id = `gain${input.number}`;
    slider.disabled = !canAct('operator') || !known;
    slider.setAttribute('aria-label', `Gain of input ${name(page.state.inputs, input.number)}`);
    const value = document.createElement('span');
    value.className = 'gainvalue';
    value.textContent = known ? gainText(input.gain) : '\u2013';
    if (known) slider.setAttribute('aria-valuetext', gainText(input.gain));
    slider.addEventListener('input', () => {
      value.textContent = gainText(Number(slider.value));
      slider.setAttribute('aria-valuetext', value.textContent);
    });
    slider.addEventListener('change', async () => {
      const r = await call('PUT', `/api/v1/inputs/${input.number}/gain`, { gain: Number(slider.value) });
      if (r.status !== 200) $('commandState').textContent = r.data.error || `refused (${r.status})`;
    });
    const label = document.createElement('label');
    label.className = 'name';
    label.htmlFor = slider.id;
    label.textContent = name(page.state.inputs, input.number);
    wrap.append(value, slider, label);
    box.appendChild(wrap);
  });
}

// The activity list, newest first: the history fetched at sign-in and the
// records pushed since, each once whichever came first.
function addActivity(records) {
  const seen = new Set(page.activity.map((r) => r.seq));
  for (const r of records) if (!seen.has(r.seq)) { page.activity.push(r); seen.add(r.seq); }
  page.activity.sort((a, b) => b.seq - a.seq);
  page.activity.length = Math.min(page.activity.length, 200);
  const list = $('activity');
  list.replaceChildren(...page.activity.map((r) => {
    const li = document.createElement('li');
    li.value = r.seq;
    li.textContent = `${r.time.slice(11, 19)} ${r.category}: ${r.text}`;
    return li;
  }));
}

async function loadActivity(last) {
  // The last 200 records: from where this page stopped when it comes back.
  const shown = page.activity.length ? page.activity[0].seq : 0;
  const since = Math.max(shown, (last || 0) - 200, 0);
  const r = await call('GET', `/api/v1/activity?since=${since}`);
  if (r.status === 200) addActivity(r.data.records);
}

// The salvos: the list with a Recall each, the running recall's progress
// with Cancel, and the last outcome.
async function loadSalvos() {
  const r = await call('GET', '/api/v1/salvos');
  const list = $('salvos');
  if (r.status !== 200) {
    const li = document.createElement('li');
    li.className = 'empty';
    li.textContent = r.data.error || `Salvos cannot be read (${r.status})`;
    list.replaceChildren(li);
    return;
  }
  page.salvos = r.data.salvos;
  const recall = r.data.recall;
  // A token's preset being taken is shown in its own page's preset panel.
  showRecall(recall.running && !recall.preset ? { salvo: recall.salvo, done: recall.done, planned: recall.planned } : null);
  if (!recall.running && recall.last && $('recallOutcome').hidden) showOutcome(recall.last);
  if (!page.salvos.length) {
    const li = document.createElement('li');
    li.className = 'empty';
    li.textContent = 'No salvos are saved.';
    list.replaceChildren(li);
    return;
  }
  list.replaceChildren(...page.salvos.map((salvo) => {
    const li = document.createElement('li');
    const text = document.createElement('span');
    text.className = 'salvoname';
    text.textContent = salvo.name;
    const outputs = salvo.outputs.length;
    const note = document.createElement('span');
    note.className = 'salvonote';
    note.textContent = [salvo.note, `${outputs} ${outputs === 1 ? 'output' : 'outputs'}`].filter((t) => t).join(' \u2013 ');
    text.appendChild(note);
    const mark = document.createElement('span');
    mark.className = 'salvolive';
    li.dataset.salvo = salvo.name;
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'recallbutton';
    button.textContent = 'Recall';
    button.dataset.salvo = salvo.name;
    button.disabled = !canAct('operator') || !!page.recall;
    button.setAttribute('aria-label', `Recall ${salvo.name}`);
    button.addEventListener('click', () => recallSalvo(salvo.name));
    li.append(text, mark, button);
    return li;
  }));
  paintLiveMarks();
}

// Each salvo's mark: Live when the live map matches it, else how many of
// its outputs differ; unknown while the switcher's whole map is not (the
// link down, the map still coming), when no salvo is live.
function liveMarkOf(salvo) {
  if (salvo.differs === null || salvo.differs === undefined) {
    return { state: 'unknown', text: 'unknown', title: 'The switcher\'s whole map is not known: no salvo is shown live' };
  }
  if (salvo.live) return { state: 'live', text: '\u25CF Live', title: 'The live map matches this salvo' };
  const n = salvo.differs;
  return { state: 'differs', text: `${n} ${n === 1 ? 'differs' : 'differ'}`,
    title: `${n} of its ${n === 1 ? 'outputs differs' : 'outputs differ'} from the live map` };
}

function paintLiveMarks() {
  for (const li of $('salvos').children) {
    const salvo = page.salvos.find((x) => x.name === li.dataset.salvo);
    const mark = li.querySelector('.salvolive');
    if (!salvo || !mark) continue;
    const m = liveMarkOf(salvo);
    mark.textContent = m.text;
    mark.title = m.title;
    mark.dataset.state = m.state;
    li.classList.toggle('live', m.state === 'live');
  }
}

async function recallSalvo(salvo) {
  const outcomes = page.outcomes;
  const r = await call('POST', `/api/v1/salvos/${encodeURIComponent(salvo)}/recall`);
  if (r.status === 401) { showSignIn('The session ended: sign in again.'); return; }
  if (r.status === 202) {
    // Its events may have come before this answer, its outcome too.
    if (!page.recall && page.outcomes === outcomes) showRecall({ salvo, done: 0, planned: r.data.takesPlanned });
  } else {
    showOutcome({ salvo, summary: `not recalled: ${r.data.error || r.status}`, failed: true });
  }
}

function showRecall(recall) {
  page.recall = recall;
  $('recall').hidden = !recall;
  document.querySelectorAll('.recallbutton').forEach((b) => { b.disabled = !canAct('operator') || !!recall; });
  if (!recall) return;
  $('recallOutcome').hidden = true;
  $('recallText').textContent = `Recalling ${recall.salvo}: ${recall.done} of ${recall.planned} ${recall.planned === 1 ? 'take' : 'takes'}`;
  $('recallProgress').max = Math.max(recall.planned, 1);
  $('recallProgress').value = recall.done;
  $('recallCancel').disabled = !canAct('operator');
}

function showOutcome(o) {
  page.outcomes += 1;
  const box = $('recallOutcome');
  box.hidden = false;
  box.classList.toggle('missed', !!o.failed || !!o.cancelled || !!(o.missed && o.missed.length));
  box.textContent = `${o.salvo}: ${o.summary}`;
}

// The map's size: a chosen cell size, or Fit, where every output and
// input is seen at once within the window.
function fitted() { return $('zoom').value === 'fit'; }

function sizeMap() {
  const table = $('map');
  const box = $('mapScroll');
  const fit = fitted();
  table.classList.toggle('fit', fit);
  ['--cell', '--head', '--colhead'].forEach((v) => table.style.removeProperty(v));
  box.style.removeProperty('max-height');
  box.classList.remove('fit');
  if (!page.state) return;
  if (!fit) {
    if ($('zoom').value) table.style.setProperty('--cell', `${$('zoom').value}px`);
    return;
  }
  const top = box.getBoundingClientRect().top + window.scrollY;
  const height = Math.max(window.innerHeight - top - 8, 120);
  box.style.maxHeight = `${height}px`;
  const head = 96;
  const colhead = 18;
  const outputs = page.state.outputs.length;
  const inputs = page.state.inputs.length;
  const cell = Math.max(4, Math.floor(Math.min((box.clientWidth - head - 2) / inputs, (height - colhead - 2) / outputs)));
  table.style.setProperty('--cell', `${cell}px`);
  table.style.setProperty('--head', `${head}px`);
  table.style.setProperty('--colhead', `${colhead}px`);
  // The box as narrow as the fitted map, not the column's width.
  box.classList.add('fit');
}

$('zoom').addEventListener('change', () => {
  localStorage.setItem('orv-zoom', $('zoom').value);
  if (page.state) buildMap();
});
window.addEventListener('resize', () => { if (page.state && fitted()) sizeMap(); });
$('recallCancel').addEventListener('click', async () => {
  if (!page.recall) return;
  const r = await call('DELETE', `/api/v1/salvos/${encodeURIComponent(page.recall.salvo)}/recall`);
  if (r.status !== 202) $('commandState').textContent = r.data.error || `refused (${r.status})`;
});

$('presetMode').addEventListener('click', () => setPresetMode(!page.presetMode));
$('presetTake').addEventListener('click', async () => {
  $('presetTake').disabled = true;
  const r = await call('POST', '/api/v1/preset/take');
  if (r.status === 401) { showSignIn('The session ended: sign in again.'); return; }
  if (r.status !== 202) showPresetOutcome({ summary: `Not taken: ${r.data.error || r.status}`, failed: true });
  else if (!page.presetTake && $('presetOutcome').hidden) showPresetTake({ done: 0, planned: r.data.takesPlanned });
  paintPresetBox();
});
$('presetClear').addEventListener('click', async () => {
  const r = await call('DELETE', '/api/v1/preset');
  if (r.status === 200) showPreset(r.data);
});

$('signinForm').addEventListener('submit', async (event) => {
  event.preventDefault();
  const r = await call('POST', '/api/v1/signin', { token: $('token').value.trim() });
  $('token').value = '';
  if (r.status !== 200) { $('signinError').textContent = 'That token is not known.'; return; }
  signedIn();
});
$('signout').addEventListener('click', async () => {
  await call('DELETE', '/api/v1/signin');
  showSignIn('Signed out.');
});

signedIn();
