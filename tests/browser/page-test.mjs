// The operator page in a real headless Chromium: the service orvtolkd on the
// switcher simulator, a token made on its command line, then sign in, see
// the map, take a crosspoint by clicking and see it confirmed; the switcher
// reads the take frame; a gain the switcher reports shows in dB as the desk
// shows it; a salvo is recalled from its list, with its progress and outcome,
// its mark saying whether it is live or how many outputs differ as the
// switcher, a take and the recall change the map, and another is cancelled
// on its way; an engineer signing in sees the history
// of the activity, locks an output and still takes on it, while the operator
// is told it is locked; the operator's preset selects changes that send
// nothing, marks the one on the locked output, and takes the rest; the legend is there at tablet size and Fit shows all
// 64 x 64 at 1280 x 720; the switcher falls silent and answers again, and the
// bar and the greyed map follow; the bar says when the program is gone.
// Screenshots go to --shots for a person to look at.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { fail, freePort, sleep, until } from './waiting.mjs';

const args = Object.fromEntries(process.argv.slice(2).reduce((pairs, a, i, all) => {
  if (a.startsWith('--')) pairs.push([a.slice(2), all[i + 1]]);
  return pairs;
}, []));
for (const need of ['service', 'sim', 'chromium', 'shots']) {
  if (!args[need]) { console.error(`page-test: --${need} is needed`); process.exit(2); }
}

const home = fs.mkdtempSync(path.join(os.tmpdir(), 'orv-page-'));
const data = path.join(home, 'data');
const link = path.join(home, 'switcher');
const trace = path.join(home, 'trace');
fs.mkdirSync(data);
fs.mkdirSync(args.shots, { recursive: true });
const children = [];
let browser = null;
const problems = [];

function readByTheSwitcher() {
  if (!fs.existsSync(trace)) return '';
  return fs.readFileSync(trace, 'utf8').split('\n').map((l) => l.split(' ')).filter((w) => w[1] === '<').map((w) => w[2]).join('');
}

async function main() {
  const sim = spawn(args.sim, ['--link', link, '--quiet', '--trace', trace], { stdio: ['pipe', 'ignore', 'inherit'] });
  children.push(sim);
  await until('the simulator\'s device', () => fs.existsSync(link));
  fs.writeFileSync(path.join(data, 'Orvtolk.ini'), `[CONFIGURATION]\r\nCOM Device=${link}\r\nSoftpanel Support=No\r\n`);
  const addToken = (name, role) => execFileSync(args.service, ['--data', data, '--add-token', name, role],
    { stdio: ['ignore', 'pipe', 'ignore'] }).toString().trim();
  const token = addToken('desk', 'operator');
  const engineerToken = addToken('eng', 'engineer');
  const port = await freePort();
  const service = spawn(args.service, ['--data', data, '--http-port', String(port)],
    { stdio: ['ignore', 'ignore', 'inherit'], env: { ...process.env, HOME: home, NOTIFY_SOCKET: '' } });
  children.push(service);
  const base = `http://127.0.0.1:${port}`;
  await until('the service', async () => {
    try {
      const r = await fetch(`${base}/api/v1/state`, { headers: { Authorization: `Bearer ${token}` } });
      const s = await r.json();
      return s.link && s.link.up && s.link.mapComplete;
    } catch (e) { return false; }
  }, 20000);

  const flags = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox');
  browser = await puppeteer.launch({
    executablePath: args.chromium, args: flags, userDataDir: fs.mkdtempSync(path.join(os.tmpdir(), 'orv-chromium-')),
    headless: true,
  });
  const page = await browser.newPage();
  page.on('pageerror', (e) => problems.push(String(e)));
  // A refused sign-in and the first look before it answer 401 on purpose.
  page.on('console', (m) => { if (m.type() === 'error' && !m.text().includes('status of 401')) problems.push(m.text()); });
  await page.setViewport({ width: 1280, height: 720 });
  await page.goto(`${base}/`, { waitUntil: 'load' });
  await page.waitForSelector('#token', { visible: true });
  await page.screenshot({ path: path.join(args.shots, '1-sign-in.png') });
  // A wrong token first: refused, still on the form.
  await page.type('#token', 'orv_wrong');
  await page.click('#signinButton');
  await page.waitForFunction(() => document.getElementById('signinError').textContent.length > 0);
  await page.type('#token', token);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelectorAll('#map tbody tr').length === 64, { timeout: 10000 });
  await page.waitForFunction(() => document.getElementById('linkbar').classList.contains('up'));
  const cells = await page.$$eval('#map tbody tr:first-child td button', (b) => b.length);
  if (cells !== 64) fail(`a row has ${cells} cells, not 64`);
  const cookieSeenByPage = await page.evaluate(() => document.cookie);
  if (cookieSeenByPage.includes('orv_session')) fail('the session cookie is readable by the page');
  await page.screenshot({ path: path.join(args.shots, '2-map.png') });

  // Listen on: output 5 <- input 3, by a click.
  await page.select('#action', 'listen');
  const cell = 'button[data-output="5"][data-input="3"]';
  await page.click(cell);
  await page.waitForFunction((c) => document.querySelector(c).classList.contains('on'), { timeout: 5000 }, cell);
  await page.waitForFunction(() => document.getElementById('commandState').dataset.state === 'confirmed', { timeout: 5000 });
  if (!readByTheSwitcher().includes('fd02000400020008ff')) fail('the switcher did not read the take frame');
  await page.screenshot({ path: path.join(args.shots, '3-confirmed.png') });

  // The keyboard: from the cell, one to the right and Enter takes input 4 too.
  await page.focus(cell);
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('button[data-output="5"][data-input="4"]').classList.contains('on'),
    { timeout: 5000 });

  const api = async (method, route, body) => {
    const r = await fetch(`${base}${route}`, { method, headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body) });
    return { status: r.status, data: await r.json().catch(() => ({})) };
  };
  const confirmedTake = async (output, input, action = 'take') => {
    const r = await api('POST', '/api/v1/crosspoints', { output, input, action });
    if (r.status !== 202) fail(`take ${output} <- ${input}: ${r.status} ${JSON.stringify(r.data)}`);
    await until(`take ${output} <- ${input} confirmed`, async () => (await api('GET', `/api/v1/commands/${r.data.id}`)).data.state === 'confirmed');
  };

  // A gain the switcher reports: shown in dB as the desk's level view shows it (100 is 0 dB).
  sim.stdin.write('gain 2 88\n');
  await page.waitForFunction(() => document.querySelector('#gains .fader:nth-child(2) .gainvalue').textContent === '-12dB',
    { timeout: 5000 });
  const valueText = await page.$eval('#gain2', (s) => s.getAttribute('aria-valuetext'));
  if (valueText !== '-12dB') fail(`the fader says ${valueText}, not -12dB`);

  // A salvo of output 5 as it is now (inputs 3 and 4), saved by the API: the
  // page's list follows. Output 5 is then taken to input 7 alone, and the
  // salvo recalled from the page brings 3 and 4 back.
  await page.evaluate(() => {
    window.recallSeen = [];
    new MutationObserver(() => { if (!document.getElementById('recall').hidden) window.recallSeen.push(document.getElementById('recallText').textContent); })
      .observe(document.getElementById('recall'), { attributes: true, childList: true, subtree: true });
  });
  const saved = await api('POST', '/api/v1/salvos', { name: 'Evening news', outputs: [5] });
  if (saved.status !== 201) fail(`the salvo was not saved: ${saved.status} ${JSON.stringify(saved.data)}`);
  await page.waitForSelector('button.recallbutton[data-salvo="Evening news"]', { timeout: 5000 });
  // Its mark follows the live map: Live as saved, how many outputs differ
  // when the switcher changes output 5 on its own, Live again when undone.
  const liveMark = async (name, text) => {
    const shown = () => page.$eval(`#salvos li[data-salvo="${name}"] .salvolive`, (e) => e.textContent).catch(() => '(none)');
    await page.waitForFunction((n, t) => {
      const e = document.querySelector(`#salvos li[data-salvo="${n}"] .salvolive`);
      return e && e.textContent === t;
    }, { timeout: 5000 }, name, text).catch(async () => fail(`the salvo ${name} is marked "${await shown()}", not "${text}"`));
  };
  await liveMark('Evening news', '\u25CF Live');
  sim.stdin.write('xpoint 5 9 on\n');
  await liveMark('Evening news', '1 differs');
  sim.stdin.write('xpoint 5 9 off\n');
  await liveMark('Evening news', '\u25CF Live');
  await confirmedTake(5, 7);
  await liveMark('Evening news', '1 differs');
  await page.screenshot({ path: path.join(args.shots, '4-salvo-differs.png') });
  await page.waitForFunction(() => document.querySelector('button[data-output="5"][data-input="7"]').classList.contains('on') &&
    !document.querySelector('button[data-output="5"][data-input="3"]').classList.contains('on'), { timeout: 5000 });
  await page.click('button.recallbutton[data-salvo="Evening news"]');
  await page.waitForFunction(() => !document.getElementById('recallOutcome').hidden &&
    document.getElementById('recallOutcome').textContent.startsWith('Evening news:'), { timeout: 15000 });
  const onAfter = await page.$$eval('#out5 td button', (b) => b.map((x, k) => x.classList.contains('on') ? k + 1 : 0).filter((k) => k));
  if (onAfter.join(',') !== '3,4') fail(`after the recall output 5 has inputs ${onAfter}, not 3 and 4`);
  const seenRecall = await page.evaluate(() => window.recallSeen);
  if (!seenRecall.some((t) => /^Recalling Evening news: \d+ of \d+ takes?$/.test(t))) fail(`the recall's progress was not shown: ${seenRecall}`);
  const outcome = await page.$eval('#recallOutcome', (e) => e.textContent);
  const last = (await api('GET', '/api/v1/salvos')).data.recall.last;
  if (outcome !== `Evening news: ${last.summary}` || last.missed.length) fail(`the page says "${outcome}", the program ${JSON.stringify(last)}`);
  if (await page.$eval('#recall', (e) => !e.hidden)) fail('the progress stays after the outcome');
  await liveMark('Evening news', '\u25CF Live');
  await page.screenshot({ path: path.join(args.shots, '4-salvo-recalled.png') });

  // A longer recall cancelled from the page: outputs 20 to 59 as they are
  // (free), then each taken to input 1; recalling breaks them one by one.
  // The switcher is silent while the first take is on its way, so that the
  // recall is sure to be running when Cancel is clicked.
  const quiet = await api('POST', '/api/v1/salvos', { name: 'Quiet', outputs: Array.from({ length: 40 }, (_, k) => 20 + k) });
  if (quiet.status !== 201) fail(`the salvo Quiet was not saved: ${quiet.status}`);
  for (let o = 20; o < 60; o++) await confirmedTake(o, 1);
  await page.waitForSelector('button.recallbutton[data-salvo="Quiet"]:not([disabled])', { timeout: 5000 });
  sim.stdin.write('silent on\n');
  await page.click('button.recallbutton[data-salvo="Quiet"]');
  await page.waitForSelector('#recallCancel', { visible: true, timeout: 5000 });
  await page.screenshot({ path: path.join(args.shots, '5-salvo-recalling.png') });
  await page.click('#recallCancel');
  sim.stdin.write('silent off\n');
  await page.waitForFunction(() => !document.getElementById('recallOutcome').hidden &&
    document.getElementById('recallOutcome').textContent.startsWith('Quiet:'), { timeout: 15000 });
  const cancelled = (await api('GET', '/api/v1/salvos')).data.recall.last;
  if (!cancelled.cancelled || cancelled.takesSent >= cancelled.takesPlanned) fail(`the recall was not cancelled: ${JSON.stringify(cancelled)}`);
  if (!(await page.$eval('#recallOutcome', (e) => e.classList.contains('missed')))) fail('a cancelled recall is not marked');
  const stillOn = await page.$$eval('#map tbody tr', (rows) => rows.slice(19, 59).filter((r) => r.cells[1].firstChild.classList.contains('on')).length);
  if (stillOn !== 40 - cancelled.reached.length) fail(`${stillOn} of the outputs still on input 1, ${cancelled.reached.length} reached`);

  // An engineer signs in on a page of its own: the activity before it is
  // there at once, not only what comes after.
  const context = await browser.createBrowserContext();
  const eng = await context.newPage();
  eng.on('pageerror', (e) => problems.push(String(e)));
  await eng.setViewport({ width: 1280, height: 720 });
  await eng.goto(`${base}/`, { waitUntil: 'load' });
  await eng.waitForSelector('#token', { visible: true });
  await eng.type('#token', engineerToken);
  await eng.keyboard.press('Enter');
  await eng.waitForFunction(() => document.querySelectorAll('#map tbody tr').length === 64, { timeout: 10000 });
  await eng.waitForFunction(() => [...document.querySelectorAll('#activity li')].some((li) => li.textContent.includes('token desk')),
    { timeout: 5000 });
  // It locks output 8 and still takes on it: its take goes out and is confirmed.
  await eng.click('#out8 th button.lock');
  await eng.waitForFunction(() => document.getElementById('out8').classList.contains('own'), { timeout: 5000 });
  await page.waitForFunction(() => document.getElementById('out8').classList.contains('locked') &&
    !document.getElementById('out8').classList.contains('own'), { timeout: 5000 });
  await eng.select('#action', 'listen');
  await eng.click('button[data-output="8"][data-input="2"]');
  await eng.waitForFunction(() => document.querySelector('button[data-output="8"][data-input="2"]').classList.contains('on') &&
    document.getElementById('commandState').dataset.state === 'confirmed', { timeout: 5000 });
  if (!readByTheSwitcher().includes('fd0200070001000aff')) fail('the switcher did not read the owner\'s take frame');
  await eng.screenshot({ path: path.join(args.shots, '6-owner-takes.png') });
  // The operator is told without a request.
  await page.click('button[data-output="8"][data-input="5"]');
  await page.waitForFunction(() => document.getElementById('commandState').textContent.includes('is locked by eng'), { timeout: 5000 });
  await eng.close();
  await context.close();

  // The preset: with the toggle on, clicks select changes and nothing goes
  // to the switcher; each is drawn with its own mark and listed with a
  // count; a change on the locked output is marked at once. Take sends them,
  // the break first, and keeps the marked one; Clear drops it.
  const frame = (o, i, m) => {
    const hex = (n, w) => n.toString(16).padStart(w, '0');
    return `fd${hex(m, 2)}${hex(o - 1, 4)}${hex(i - 1, 4)}${hex(m + o - 1 + i - 1, 4)}ff`;
  };
  const presetFrames = [frame(13, 5, 0x00), frame(10, 2, 0x02), frame(11, 4, 0x02)];
  await confirmedTake(13, 5, 'listen-on');
  await page.waitForSelector('button[data-output="13"][data-input="5"].on', { timeout: 5000 });
  await page.click('#presetMode');
  await page.waitForSelector('#presetBox', { visible: true, timeout: 5000 });
  for (const [o, i] of [[10, 2], [13, 5], [8, 6], [11, 4], [12, 9]]) {
    await page.click(`button[data-output="${o}"][data-input="${i}"]`);
    await page.waitForSelector(`button[data-output="${o}"][data-input="${i}"].sel`, { timeout: 5000 });
  }
  // A second click drops its change again.
  await page.click('button[data-output="12"][data-input="9"]');
  await page.waitForFunction(() => !document.querySelector('button[data-output="12"][data-input="9"]').classList.contains('sel'),
    { timeout: 5000 });
  await page.waitForFunction(() => document.querySelectorAll('#presetList li').length === 4, { timeout: 5000 });
  const marks = await page.evaluate(() => ['10/2', '13/5', '8/6', '11/4'].map((k) => {
    const [o, i] = k.split('/');
    const b = document.querySelector(`button[data-output="${o}"][data-input="${i}"]`);
    return `${k}:${['selmake', 'selbreak', 'selrefused', 'pending', 'notconfirmed'].filter((c) => b.classList.contains(c)).join('+')}`;
  }));
  if (marks.join(' ') !== '10/2:selmake 13/5:selbreak 8/6:selmake+selrefused 11/4:selmake') fail(`the preset's marks are ${marks.join(' ')}`);
  const count = await page.$eval('#presetCount', (e) => e.textContent);
  if (count !== '4 changes, 1 would be refused') fail(`the preset's count says "${count}"`);
  const listed = await page.$$eval('#presetList li', (l) => l.map((li) => `${li.dataset.output}/${li.dataset.input}`).join(' '));
  if (listed !== '13/5 10/2 8/6 11/4') fail(`the preset lists ${listed}, not the break first`);
  const sentBefore = readByTheSwitcher();
  if (presetFrames.some((f) => sentBefore.includes(f))) fail('a selected change went to the switcher before Take');
  const style = await page.$eval('button[data-output="10"][data-input="2"]', (b) => getComputedStyle(b).borderTopStyle);
  if (style !== 'dashed') fail(`a selected cell's frame is ${style}, not dashed`);
  await page.screenshot({ path: path.join(args.shots, '14-preset-selected.png') });

  await page.click('#presetTake');
  await page.waitForFunction(() => !document.getElementById('presetOutcome').hidden, { timeout: 15000 });
  const presetOutcome = await page.$eval('#presetOutcome', (e) => e.textContent);
  if (!/^Preset of Web 127\.0\.0\.1 token desk taken: .*3 of 4 outputs reached; not reached: output 8 locked/.test(presetOutcome))
    fail(`the preset's outcome says "${presetOutcome}"`);
  if (await page.$eval('#recall', (e) => !e.hidden)) fail('the preset\'s take shows as a salvo recall');
  const read = readByTheSwitcher();
  const at = presetFrames.map((f) => read.indexOf(f));
  if (at.some((k) => k < 0) || !(at[0] < at[1] && at[1] < at[2])) fail(`the switcher read the preset's takes at ${at}`);
  if (read.includes(frame(8, 6, 0x02))) fail('the change on the locked output went out');
  await page.waitForFunction(() => document.querySelectorAll('#presetList li').length === 1 &&
    document.querySelector('#presetList li').dataset.output === '8', { timeout: 5000 });
  const after = await page.evaluate(() => ['10/2', '13/5', '11/4'].map((k) => {
    const [o, i] = k.split('/');
    const b = document.querySelector(`button[data-output="${o}"][data-input="${i}"]`);
    return `${k}:${b.classList.contains('on') ? 'on' : 'off'}${b.classList.contains('sel') ? '+sel' : ''}`;
  }));
  if (after.join(' ') !== '10/2:on 13/5:off 11/4:on') fail(`after the take the map shows ${after.join(' ')}`);
  await page.screenshot({ path: path.join(args.shots, '15-preset-taken.png') });
  await page.click('#presetClear');
  await page.waitForFunction(() => document.getElementById('presetCount').textContent === '0 changes', { timeout: 5000 });
  if (await page.$eval('button[data-output="8"][data-input="6"]', (b) => b.classList.contains('sel'))) fail('Clear left the mark');
  if (readByTheSwitcher().includes(frame(8, 6, 0x02))) fail('Clear sent the change it dropped');
  await page.click('#presetMode');

  // Fit: every output and input within the window at 1280 x 720.
  await page.select('#zoom', 'fit');
  const fits = async () => page.evaluate(() => {
    const box = document.getElementById('mapScroll');
    const table = document.getElementById('map').getBoundingClientRect();
    return { scroll: box.scrollHeight > box.clientHeight + 1 || box.scrollWidth > box.clientWidth + 1,
      bottom: table.bottom, right: table.right, width: innerWidth, height: innerHeight };
  });
  let fit = await fits();
  if (fit.scroll || fit.bottom > fit.height || fit.right > fit.width) fail(`the fitted map does not fit 1280x720: ${JSON.stringify(fit)}`);
  await page.screenshot({ path: path.join(args.shots, '7-fit-1280x720.png') });

  // A tablet: the legend is there, and Fit fits too.
  await page.setViewport({ width: 768, height: 1024 });
  const legend = await page.$eval('.legend', (l) => { const r = l.getBoundingClientRect(); return r.height > 0 && r.width > 0 && getComputedStyle(l).display !== 'none'; });
  if (!legend) fail('the legend is missing at 768x1024');
  // The page sizes the map again on the window's resize event.
  fit = await page.waitForFunction(() => {
    const box = document.getElementById('mapScroll');
    const table = document.getElementById('map').getBoundingClientRect();
    return box.scrollHeight <= box.clientHeight + 1 && box.scrollWidth <= box.clientWidth + 1 &&
      table.bottom <= innerHeight && table.right <= innerWidth;
  }, { timeout: 5000 }).then(() => null).catch(async () => fits());
  if (fit) fail(`the fitted map does not fit 768x1024: ${JSON.stringify(fit)}`);
  await page.screenshot({ path: path.join(args.shots, '8-tablet-fit.png') });
  await page.select('#zoom', '');
  await page.screenshot({ path: path.join(args.shots, '9-tablet.png') });
  await page.setViewport({ width: 1280, height: 720 });
  await page.screenshot({ path: path.join(args.shots, '10-desk-size.png') });

  // The switcher falls silent: the bar says it is not answering, the map is
  // greyed as the last known state and keeps what it showed. It answers
  // again: the bar goes through the map being read again to connected, and
  // the map is live again. Every class the bar takes is recorded, so that
  // one the page skipped is seen however short it lasted.
  await page.evaluate(() => {
    const bar = document.getElementById('linkbar');
    window.barSeen = [];
    new MutationObserver(() => window.barSeen.push(bar.className.replace('linkbar', '').trim()))
      .observe(bar, { attributes: true, attributeFilter: ['class'] });
    window.mapGreyed = () => document.getElementById('mapScroll').classList.contains('notlive') &&
      !document.getElementById('lastKnown').hidden &&
      document.getElementById('lastKnown').textContent.startsWith('Last known state');
  });
  sim.stdin.write('silent on\n');
  await page.waitForFunction(() => document.getElementById('linkbar').classList.contains('down') && window.mapGreyed(),
    { timeout: 20000 });
  if (!(await page.$eval(cell, (b) => b.classList.contains('on')))) fail('the greyed map lost the crosspoint it showed');
  const filter = await page.$eval(cell, (b) => getComputedStyle(b).filter);
  if (!filter.includes('grayscale')) fail(`the map's cells are not greyed during the loss (filter ${filter})`);
  // No salvo is live against a map the switcher is not giving.
  await liveMark('Evening news', 'unknown');
  await page.screenshot({ path: path.join(args.shots, '11-switcher-silent.png') });
  sim.stdin.write('silent off\n');
  await page.waitForFunction(() => document.getElementById('linkbar').classList.contains('up'), { timeout: 20000 });
  if (await page.evaluate(() => window.mapGreyed())) fail('the map is still greyed with the link up and its map whole');
  const seen = await page.evaluate(() => window.barSeen.filter((c, k, all) => k === 0 || all[k - 1] !== c));
  if (seen.join(' ') !== 'down stale up') fail(`the bar went through ${seen.join(', ')}, not down, stale, up`);
  const state = (await api('GET', '/api/v1/state')).data;
  if (!state.link.up || !state.link.mapComplete) fail(`the state says ${JSON.stringify(state.link)} with the bar up`);
  await liveMark('Evening news', '\u25CF Live');
  await page.screenshot({ path: path.join(args.shots, '12-switcher-back.png') });

  // The program goes away: the page says it is reconnecting. Its tries to
  // reach the program meanwhile are refused, as they must be; anything else
  // the page reports is a fault.
  if (problems.length) fail(`the page reported: ${problems.join('; ')}`);
  service.kill('SIGTERM');
  await page.waitForFunction(() => document.getElementById('linkbar').classList.contains('reconnecting'), { timeout: 10000 });
  await page.screenshot({ path: path.join(args.shots, '13-reconnecting.png') });
  const unexpected = problems.filter((p) => !p.includes('net::ERR_CONNECTION_REFUSED'));
  if (unexpected.length) fail(`the page reported: ${unexpected.join('; ')}`);
  console.log(`page test passed; screenshots in ${args.shots}`);
}

let status = 0;
try {
  await main();
} catch (e) {
  console.error(`page test FAILED: ${e.message}`);
  status = 1;
  const pages = browser ? await browser.pages() : [];
  // A page that no longer answers must not hold the report up.
  const bounded = (promise) => Promise.race([promise, sleep(5000)]);
  for (const [k, p] of pages.entries()) {
    await bounded(p.screenshot({ path: path.join(args.shots, `failure-${k}.png`) })).catch(() => {});
    const said = await bounded(p.evaluate(() => document.getElementById('commandState').textContent)).catch(() => '');
    console.error(`the page said: ${said}`);
  }
  if (problems.length) console.error(`the page reported: ${problems.join('; ')}`);
} finally {
  if (browser) {
    await Promise.race([browser.close().catch(() => {}), sleep(5000)]);
    if (browser.process() && browser.process().exitCode === null) browser.process().kill('SIGKILL');
  }
  for (const c of children) if (c.exitCode === null) c.kill('SIGTERM');
  await sleep(300);
  fs.rmSync(home, { recursive: true, force: true });
}
process.exit(status);
