// The operator page in a real headless Chromium: the service orvtolkd on the
// switcher simulator, a token made on its command line, then sign in, see
// the map, take a crosspoint by clicking and see it confirmed; the switcher
// reads the take frame; the switcher falls silent and answers again, and the
// bar and the greyed map follow; the bar says when the program is gone. Screenshots
// go to --shots for a person to look at.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const args = Object.fromEntries(process.argv.slice(2).reduce((pairs, a, i, all) => {
  if (a.startsWith('--')) pairs.push([a.slice(2), all[i + 1]]);
  return pairs;
}, []));
for (const need of ['service', 'sim', 'chromium', 'shots']) {
  if (!args[need]) { console.error(`page-test: --${need} is needed`); process.exit(2); }
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const home = fs.mkdtempSync(path.join(os.tmpdir(), 'orv-page-'));
const data = path.join(home, 'data');
const link = path.join(home, 'switcher');
const trace = path.join(home, 'trace');
fs.mkdirSync(data);
fs.mkdirSync(args.shots, { recursive: true });
const children = [];
let browser = null;
const problems = [];

function fail(text) { throw new Error(text); }
async function until(what, test, ms = 10000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await test();
    if (v) return v;
    if (Date.now() > end) fail(`timed out: ${what}`);
    await sleep(50);
  }
}
function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); });
  });
}
function readByTheSwitcher() {
  if (!fs.existsSync(trace)) return '';
  return fs.readFileSync(trace, 'utf8').split('\n').map((l) => l.split(' ')).filter((w) => w[1] === '<').map((w) => w[2]).join('');
}

async function main() {
  const sim = spawn(args.sim, ['--link', link, '--quiet', '--trace', trace], { stdio: ['pipe', 'ignore', 'inherit'] });
  children.push(sim);
  await until('the simulator\'s device', () => fs.existsSync(link));
  fs.writeFileSync(path.join(data, 'Orvtolk.ini'), `[CONFIGURATION]\r\nCOM Device=${link}\r\nSoftpanel Support=No\r\n`);
  const token = execFileSync(args.service, ['--data', data, '--add-token', 'desk', 'operator'], { stdio: ['ignore', 'pipe', 'ignore'] })
    .toString().trim();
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

  // A tablet-sized window.
  await page.setViewport({ width: 820, height: 1180 });
  await page.screenshot({ path: path.join(args.shots, '4-tablet.png') });
  await page.setViewport({ width: 1280, height: 720 });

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
  await page.screenshot({ path: path.join(args.shots, '5-switcher-silent.png') });
  sim.stdin.write('silent off\n');
  await page.waitForFunction(() => document.getElementById('linkbar').classList.contains('up'), { timeout: 20000 });
  if (await page.evaluate(() => window.mapGreyed())) fail('the map is still greyed with the link up and its map whole');
  const seen = await page.evaluate(() => window.barSeen.filter((c, k, all) => k === 0 || all[k - 1] !== c));
  if (seen.join(' ') !== 'down stale up') fail(`the bar went through ${seen.join(', ')}, not down, stale, up`);
  const api = await (await fetch(`${base}/api/v1/state`, { headers: { Authorization: `Bearer ${token}` } })).json();
  if (!api.link.up || !api.link.mapComplete) fail(`the state says ${JSON.stringify(api.link)} with the bar up`);
  await page.screenshot({ path: path.join(args.shots, '6-switcher-back.png') });

  // The program goes away: the page says it is reconnecting. Its tries to
  // reach the program meanwhile are refused, as they must be; anything else
  // the page reports is a fault.
  if (problems.length) fail(`the page reported: ${problems.join('; ')}`);
  service.kill('SIGTERM');
  await page.waitForFunction(() => document.getElementById('linkbar').classList.contains('reconnecting'), { timeout: 10000 });
  await page.screenshot({ path: path.join(args.shots, '7-reconnecting.png') });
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
  for (const p of pages) {
    await p.screenshot({ path: path.join(args.shots, 'failure.png') }).catch(() => {});
    const said = await p.evaluate(() => document.getElementById('commandState').textContent).catch(() => '');
    console.error(`the page said: ${said}`);
  }
  if (problems.length) console.error(`the page reported: ${problems.join('; ')}`);
} finally {
  if (browser) await browser.close().catch(() => {});
  for (const c of children) if (c.exitCode === null) c.kill('SIGTERM');
  await sleep(300);
  fs.rmSync(home, { recursive: true, force: true });
}
process.exit(status);
