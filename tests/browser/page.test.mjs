// The operator's page of orvantide serve in Debian's chromium: layout, picture size, alarm
// summary, plant time, display navigation, trend view, header, keyboard, accessibility, a lost
// server. Screenshots go to docs/ when asked (ORV_SCREENSHOTS=docs), else to the work folder.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, copyFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { readPng } from './png.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '..', '..');
const shots = process.env.ORV_SCREENSHOTS === 'docs' ? join(repo, 'docs') : null;
const cli = process.env.ORV_CLI || join(repo, 'build', 'bin', 'orvantide');
const work = mkdtempSync(join(tmpdir(), 'orv-page-'));
const at = (...f) => join(work, ...f);
const axeSource = readFileSync(join(here, 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');
const ZONE = 'Asia/Shanghai';  // the plant's: eight hours from UTC, so a UTC time shows
const sizes = [{ width: 1366, height: 768 }, { width: 1920, height: 1080 }];

function orv(args, input) {
  const r = spawnSync(cli, args, { cwd: work, input, encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`orvantide ${args.join(' ')} failed: ${r.stderr}${r.stdout}`);
  return r.stdout;
}

function findChromium() {
  if (process.env.ORV_CHROMIUM) return process.env.ORV_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':'))
    for (const name of ['chromium', 'chromium-browser']) if (existsSync(join(dir, name))) return join(dir, name);
  throw new Error('chromium not found on PATH (or set ORV_CHROMIUM)');
}

// A faceplate display: tag number, limits HH (and HI) on, title, unit, decimals, trend button.
function makeDisplay(file, { tag, title, unit, decimals, hh }) {
  orv(['new', file]);
  const actions = [{ do: 'set', control: 3074, text: tag }, { do: 'press', control: 3075 },
    { do: 'check', control: 3086, value: true }, { do: 'check', control: 3087, value: true },
    { do: 'set', control: 3088, text: String(hh) }, { do: 'set', control: 3025, text: unit },
    { do: 'set', control: 3023, text: String(decimals) }, { do: 'check', control: 3094, value: true },
    { do: 'tab', page: 1 }, { do: 'set', control: 3024, text: title }, { do: 'ok' }];
  writeFileSync(file + '.json', JSON.stringify(actions));
  orv(['configure', file, '--actions', file + '.json']);
  orv(['set', file, 'NormalControl=3']);
}

// Display coordinates of faceplate regions, as `run` presses them.
function regionPoints(display, regions) {
  copyFileSync(display, at('regions.orvd'));
  writeFileSync(at('regions.json'), JSON.stringify(regions.map(([region, row]) => ({ do: 'press', region, ...(row ? { row } : {}) }))));
  const out = orv(['run', 'regions.orvd', '--actions', 'regions.json', '--level', '9', '--areas', '*']);
  return out.split('\n').filter((l) => l.includes('"event":"press"')).map((l) => JSON.parse(l).pt);
}

async function startServe(args) {
  const child = spawn(cli, ['serve', ...args, '--listen', '127.0.0.1:0'], { cwd: work, stdio: ['ignore', 'pipe', 'pipe'] });
  let errors = '';
  // The address served comes on stderr; host events on stdout are drained so a full pipe never
  // holds the server up.
  child.stdout.resume();
  const url = await new Promise((ok, fail) => {
    child.stderr.on('data', (d) => {
      errors += d;
      const m = errors.match(/on (http:\/\/127\.0\.0\.1:\d+)\//);
      if (m) ok(m[1]);
    });
    child.on('exit', (code) => fail(new Error(`serve ended with ${code}: ${errors}`)));
  });
  const stop = async () => {
    if (child.exitCode !== null) return child.exitCode;
    const ended = new Promise((ok) => child.on('exit', (code) => ok(code)));
    child.kill('SIGCONT');
    child.kill('SIGTERM');
    return ended;
  };
  return { url, stop, child };
}

let browser, main, points;
const users = { alice: 'alice-pw-1', bob: 'bob-pw-2' };

before(async () => {
  mkdirSync(at('plant'));
  makeDisplay(at('plant', 'A-feed.orvd'), { tag: 'FIC101', title: '进料流量', unit: 'm3/h', decimals: 2, hh: 98 });
  // The display FIC101's trend button names: it exists, so the button opens it.
  makeDisplay(at('plant', 'FIC101_H.drw'), { tag: 'TIC102', title: '反应温度', unit: 'C', decimals: 1, hh: 95 });
  // TIC103's trend button names a display that is not there: the trend view.
  makeDisplay(at('plant', 'C-temp.orvd'), { tag: 'TIC103', title: '出口温度', unit: 'C', decimals: 1, hh: 95 });
  const [left, edit, trendA, cancel] = regionPoints(at('plant', 'A-feed.orvd'),
    [['LeftButtonRect'], ['LimitEditRect', 'MHH'], ['RightButtonRect'], ['CancelRect']]);
  points = { left, edit, trendA, cancel };
  const history = { trend_minutes: 10 };
  // Ten minutes of TIC103 first: the trend has a past to pan into.
  writeFileSync(at('history-profile.json'), JSON.stringify({ user: { name: 'op', level: 1, areas: ['*'] }, tick: 1,
    tags: { 'TIC103_MES.PV': { generator: { kind: 'sine', offset: 60, amplitude: 25, period: 120 } } }, history }));
  writeFileSync(at('history-run.json'), JSON.stringify([{ do: 'tick', count: 600 }]));
  copyFileSync(at('plant', 'C-temp.orvd'), at('history.orvd'));
  orv(['run', 'history.orvd', '--actions', 'history-run.json', '--profile', 'history-profile.json', '--store', 'store.sqlite']);
  // FIC101 stays above HH 98 and HI 90: both active, and `run` draws the same picture.
  writeFileSync(at('profile.json'), JSON.stringify({ user: { name: 'op', level: 1, areas: ['*'] },
    tags: { 'FIC101_MES.PV': 99.2,
      'TIC102_MES.PV': 30, 'TIC103_MES.PV': { generator: { kind: 'sine', offset: 60, amplitude: 25, period: 120 } } },
    audit: at('audit.jsonl'), history }));
  orv(['user', 'add', 'users.json', 'alice', '--level', '5', '--areas', '*', '--password-stdin'], users.alice + '\n');
  orv(['user', 'add', 'users.json', 'bob', '--level', '5', '--areas', 'A1,B2', '--password-stdin'], users.bob + '\n');
  main = await startServe([at('plant'), '--users', 'users.json', '--profile', 'profile.json', '--store', 'store.sqlite',
    '--time-zone', ZONE]);
  browser = await chromium.launch({
    executablePath: findChromium(),
    headless: true,
    args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--no-first-run', '--no-proxy-server', '--autoplay-policy=no-user-gesture-required'],
  });
});

after(async () => {
  if (browser) await browser.close();
  if (main) assert.equal(await main.stop(), 0, 'serve stops cleanly on SIGTERM');
});

async function login(name, password, { url = main.url, viewport = sizes[0], deviceScaleFactor = 1, go = true } = {}) {
  // The page's CSP forbids eval and foreign scripts; the test's probes and axe need them.
  const context = await browser.newContext({ deviceScaleFactor, viewport, bypassCSP: true });
  const page = await context.newPage();
  await page.goto(url + '/');
  await page.waitForSelector('#login', { state: 'visible' });
  if (!go) return { context, page };
  await page.fill('#login-name', name);
  await page.fill('#login-password', password);
  await page.click('#login-button');
  await settle(page);
  return { context, page };
}

async function settle(page) {
  await page.waitForFunction(() => window.orv && window.orv.frames > 0 && window.orv.pending === 0 && window.orv.inputs === 0);
}

// The middle of picture pixel (x, y), at whatever size the page shows the picture.
async function pictureToPage(page, [x, y]) {
  const box = await page.locator('#display').boundingBox();
  const [w, h] = await page.$eval('#display', (c) => [c.width, c.height]);
  return [box.x + (x + 0.5) * box.width / w, box.y + (y + 0.5) * box.height / h];
}
async function clickAt(page, point) {
  const [x, y] = await pictureToPage(page, point);
  await page.mouse.click(x, y);
  await settle(page);
}

async function canvasRgb(page) {
  const b64 = await page.evaluate(() => {
    const c = document.getElementById('display');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let s = '';
    for (let i = 0; i < d.length; i += 4) s += String.fromCharCode(d[i], d[i + 1], d[i + 2]);
    return { w: c.width, h: c.height, data: btoa(s) };
  });
  return { width: b64.w, height: b64.h, rgb: Buffer.from(b64.data, 'base64') };
}
const samePicture = (a, b) => a.width === b.width && a.height === b.height && a.rgb.equals(b.rgb);

// The picture `run` draws of a display after the given presses, with the page's profile.
function runPicture(display, name, actions) {
  copyFileSync(display, at(name + '.orvd'));
  writeFileSync(at(name + '.json'), JSON.stringify([...actions, { do: 'snapshot', file: name + '.png' }]));
  orv(['run', name + '.orvd', '--actions', name + '.json', '--profile', 'profile.json', '--frames', work,
    '--level', '9', '--areas', '*', '--store', name + '.sqlite']);
  return readPng(at(name + '.png'));
}

async function expectPicture(page, expected, what) {
  for (let i = 0; i < 100; ++i) {
    if (samePicture(await canvasRgb(page), expected)) return;
    await page.waitForTimeout(50);
  }
  assert.fail(`${what}: the canvas is not the expected picture`);
}

// No horizontal scrolling, and the alarm summary on screen.
async function checkLayout(page, what) {
  const m = await page.evaluate(() => {
    const alarms = document.getElementById('alarms').getBoundingClientRect();
    const cells = [...document.querySelectorAll('#alarm-list tr > *')].map((c) => c.getBoundingClientRect().right);
    const buttons = [...document.querySelectorAll('#alarm-list button')].map((b) => b.getBoundingClientRect().right);
    return { scroll: document.documentElement.scrollWidth, width: innerWidth, height: innerHeight, alarmsTop: alarms.top,
      alarmsBottom: alarms.bottom, right: Math.max(0, ...cells, ...buttons), bodyScroll: document.body.scrollWidth };
  });
  assert.ok(m.scroll <= m.width && m.bodyScroll <= m.width, `${what}: the page is ${m.scroll} px wide in ${m.width}`);
  assert.ok(m.right <= m.width, `${what}: the alarm table reaches ${m.right} px in ${m.width}`);
  assert.ok(m.alarmsTop < m.height - 40 && m.alarmsBottom <= m.height + 1, `${what}: the alarm summary is on screen (${m.alarmsTop}..${m.alarmsBottom} in ${m.height})`);
}

async function axe(page, what) {
  if (!(await page.evaluate(() => Boolean(window.axe)))) await page.addScriptTag({ content: axeSource });
  const found = await page.evaluate(async () => {
    const r = await window.axe.run(document, { resultTypes: ['violations'] });
    return r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  });
  assert.deepEqual(found, [], `${what}: accessibility violations`);
}

async function shot(page, name) {
  const { width, height } = page.viewportSize();
  await page.screenshot({ path: join(shots ?? work, `page-${name}-${width}x${height}.png`) });
}

// A time as the plant reads it, by node's own time zone data.
function plantTime(ms) {
  const f = new Intl.DateTimeFormat('en-GB', { timeZone: ZONE, year: 'numeric', month: '2-digit', day: '2-digit',
    hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23' });
  const p = Object.fromEntries(f.formatToParts(new Date(ms)).map(({ type, value }) => [type, value]));
  return `${p.year}-${p.month}-${p.day} ${p.hour}:${p.minute}:${p.second}`;
}

const text = async (page, selector) => (await page.textContent(selector)).replace(/\s+/g, ' ').trim();

const alarmRows = (page) => page.$$eval('#alarm-list tbody tr', (rows) => rows.map((r) => ({
  kind: r.dataset.kind, cls: r.className, cells: [...r.cells].map((c) => c.textContent) })));

test('the page fits the screen, shows the plant as an operator reads it, and its states pass an accessibility scan', async (t) => {
  const alice = await login('alice', users.alice);
  const { page } = alice;
  await page.waitForFunction(() => window.orv.alarms && window.orv.alarms.active.length === 2);

  await t.test('the header names the user, level, areas, plant time, connection and last update', async () => {
    assert.equal(await page.textContent('#who'), 'alice · level 5 · areas *');
    assert.equal(await page.textContent('#connection'), 'Connected');
    assert.equal(await page.textContent('#zone'), ZONE);
    const clock = await page.textContent('#clock');
    const now = Date.now();
    assert.ok([plantTime(now), plantTime(now - 1000), plantTime(now - 2000)].includes(clock), `${clock} is the plant's time now`);
    assert.match(await page.textContent('#updated-time'), /^\d\d:\d\d:\d\d$/);
  });

  await t.test('the alarm summary: time, point, condition, value and limit in the point\'s decimals and unit, sorted by priority', async () => {
    const rows = await alarmRows(page);
    assert.deepEqual(rows.map((r) => r.kind), ['HH', 'HI'], 'HH before HI');
    const hh = rows[0].cells;
    const active = await page.evaluate(() => window.orv.alarms.active.find((a) => a.kind === 'HH'));
    assert.equal(hh[0], plantTime(Date.parse(active.since)), 'the time in the plant\'s zone, to the second');
    assert.equal(hh[1], 'FIC101 进料流量');
    assert.equal(hh[2], 'HH');
    assert.equal(hh[3], '99.20 m3/h', 'two decimals and the unit');
    assert.equal(hh[4], '98.00 m3/h');
    assert.equal(hh[5], 'Active, unacknowledged');
    assert.equal(hh[6], '');
    assert.equal(await text(page, '#alarm-banner'),
      `FIC101 进料流量 HH: value 99.20 m3/h, limit 98.00 m3/h, since ${plantTime(Date.parse(active.since))} 2 unacknowledged active alarms`);
    await checkLayout(page, '1366x768 live');
    await shot(page, 'live');
    await axe(page, 'live with alarms');
  });

  await t.test('the picture fits its area or shows at 100 %, and presses land on the pixel at any size', async () => {
    // 1366x768 at device pixel ratio 1: the 340 px picture is shrunk into its area.
    const fit = await page.evaluate(() => ({ scale: window.orv.scale, w: document.getElementById('display').getBoundingClientRect().width,
      areaH: document.getElementById('picture-area').clientHeight, h: document.getElementById('display').getBoundingClientRect().height }));
    assert.ok(fit.h <= fit.areaH + 0.5, `the picture (${fit.h} px) fits its area (${fit.areaH} px)`);
    await page.click('#scale-100');
    assert.equal(await page.evaluate(() => document.getElementById('display').getBoundingClientRect().width), 208);
    assert.equal(await page.getAttribute('#scale-100', 'aria-pressed'), 'true');
    await page.click('#scale-fit');
    assert.equal(await page.evaluate(() => window.orv.scale), fit.scale);
    // A press through the scaled picture is the press `run` makes: the same panel, pixel for pixel.
    await clickAt(page, points.left);
    await expectPicture(page, runPicture(at('plant', 'A-feed.orvd'), 'panel', [{ do: 'press', region: 'LeftButtonRect' }]), 'panel open');
    await shot(page, 'panel');
    await axe(page, 'panel open');
    await clickAt(page, points.cancel);
  });

  await t.test('filters, acknowledge one, acknowledge all shown, shelve with reason and duration', async () => {
    await page.click('#alarm-filters [data-filter="unacked"]');
    await page.locator('#alarm-list tr[data-kind="HH"] button', { hasText: 'Acknowledge' }).click();
    await page.waitForFunction(() => window.orv.alarms.active.some((a) => a.kind === 'HH' && a.state === 'active_acked'));
    assert.deepEqual((await alarmRows(page)).map((r) => r.kind), ['HI'], 'only the unacknowledged one is shown');
    assert.match(await text(page, '#alarm-banner'), /^FIC101 进料流量 HI: value 99\.20 m3\/h, limit 90\.00 m3\/h, .* 1 unacknowledged active alarm$/);
    await page.click('#alarm-filters [data-filter="active"]');
    const rows = await alarmRows(page);
    assert.deepEqual(rows.map((r) => r.kind), ['HH', 'HI']);
    assert.equal(rows[0].cells[6], 'alice', 'acknowledged by');
    await page.click('#ack-visible');
    await page.waitForFunction(() => window.orv.alarms.active.every((a) => a.state === 'active_acked'));
    await page.waitForSelector('#alarm-banner', { state: 'hidden' });
    await page.locator('#alarm-list tr[data-kind="HI"] button', { hasText: 'Shelve' }).click();
    await page.waitForSelector('#shelve', { state: 'visible' });
    await axe(page, 'shelve dialog');
    await page.selectOption('#shelve-minutes', '60');
    await page.fill('#shelve-reason', 'transmitter being replaced');
    await page.click('#shelve-ok');
    await page.waitForFunction(() => window.orv.alarms.active.some((a) => a.kind === 'HI' && a.shelved_until));
    const shelf = await page.evaluate(() => window.orv.alarms.active.find((a) => a.kind === 'HI'));
    const minutes = (Date.parse(shelf.shelved_until) - Date.now()) / 60000;
    assert.ok(minutes > 58 && minutes <= 60, `shelved for an hour (${minutes} min left)`);
    await page.click('#alarm-filters [data-filter="shelved"]');
    const shelved = await alarmRows(page);
    assert.deepEqual(shelved.map((r) => r.kind), ['HI']);
    assert.equal(shelved[0].cells[5], `Shelved until ${plantTime(Date.parse(shelf.shelved_until))}: transmitter being replaced`);
    await page.click('#alarm-filters [data-filter="all"]');
    await checkLayout(page, '1366x768 alarms');
    await shot(page, 'alarms');
    await axe(page, 'alarms');
  });

  await t.test('the summary collapses and opens again', async () => {
    await page.click('#alarms-toggle');
    assert.equal(await page.isVisible('#alarm-list'), false);
    assert.equal(await page.getAttribute('#alarms-toggle', 'aria-expanded'), 'false');
    await axe(page, 'alarms collapsed');
    await page.click('#alarms-toggle');
    assert.equal(await page.isVisible('#alarm-list'), true);
  });

  await t.test('the menu lists the displays; the trend button opens the display of its name, with back', async () => {
    await page.click('#display-menu-button');
    assert.deepEqual(await page.$$eval('#display-menu button', (b) => b.map((x) => x.textContent)),
      ['A-feed.orvd', 'C-temp.orvd', 'FIC101_H.drw']);
    await axe(page, 'display menu');
    await page.keyboard.press('Escape');
    assert.equal(await page.textContent('#display-name'), 'A-feed.orvd');
    assert.equal(await page.isDisabled('#back'), true);
    await clickAt(page, points.trendA);
    await page.waitForFunction(() => document.getElementById('display-name').textContent === 'FIC101_H.drw');
    await settle(page);
    assert.equal(await page.isVisible('#trend'), false, 'a display, not the trend view');
    await expectPicture(page, runPicture(at('plant', 'FIC101_H.drw'), 'second', []), 'the second display');
    await shot(page, 'display');
    await axe(page, 'second display');
    await page.click('#back');
    await page.waitForFunction(() => document.getElementById('display-name').textContent === 'A-feed.orvd');
    assert.equal(await page.isDisabled('#back'), true);
  });

  await t.test('a trend name without a display opens the trend view: title, ranges, pan and cursor', async () => {
    await page.click('#display-menu-button');
    await page.click('#display-menu button:text("C-temp.orvd")');
    await page.waitForFunction(() => document.getElementById('display-name').textContent === 'C-temp.orvd');
    await settle(page);
    await clickAt(page, points.trendA);
    await page.waitForSelector('#trend', { state: 'visible' });
    await page.waitForFunction(() => window.orv.trend);
    assert.equal(await page.textContent('#trend-title'), '出口温度 (TIC103)');
    let d = await page.evaluate(() => window.orv.trend);
    assert.equal(d.end - d.start, 10 * 60000, '10 min');
    assert.ok(d.samples.length > 100, 'the past ten minutes are drawn');
    for (const [label, minutes] of [['1 h', 60], ['8 h', 480], ['24 h', 1440], ['10 min', 10]]) {
      const loads = await page.evaluate(() => window.orv.trendLoads);
      await page.click(`#trend-ranges button:text-is("${label}")`);
      await page.waitForFunction((n) => window.orv.trendLoads > n, loads);
      d = await page.evaluate(() => window.orv.trend);
      assert.equal(d.end - d.start, minutes * 60000, label);
    }
    const live = d.end;
    let loads = await page.evaluate(() => window.orv.trendLoads);
    await page.click('#trend-earlier');
    await page.waitForFunction((n) => window.orv.trendLoads > n, loads);
    d = await page.evaluate(() => window.orv.trend);
    assert.ok(Math.abs(d.end - (live - 5 * 60000)) < 3000, 'half a window earlier');
    assert.equal(await page.isDisabled('#trend-later'), false);
    // The cursor in the middle of the plot reads the time there and the value the point held.
    const box = await page.locator('#trend-chart').boundingBox();
    const left = 64, right = box.width - 12;
    await page.mouse.move(box.x + (left + right) / 2, box.y + box.height / 2);
    const cursor = await page.textContent('#trend-cursor');
    const t0 = d.start + (d.end - d.start) / 2;
    const m = cursor.match(/^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) {2}TIC103 = (-?\d+\.\d) C$/);
    assert.ok(m, `cursor reads "${cursor}"`);
    assert.ok(Math.abs(Date.parse(m[1].replace(' ', 'T') + '+08:00') - t0) <= 2000, `${m[1]} is the middle of the window`);
    // The values the point held within the second the cursor names, to the point's decimal.
    const second = Date.parse(m[1].replace(' ', 'T') + '+08:00');
    const held = d.samples.filter((s) => s[0] <= second).slice(-1).concat(d.samples.filter((s) => s[0] > second && s[0] < second + 1000))
      .map((s) => s[1].toFixed(1));
    assert.ok(held.includes(m[2]), `${m[2]} is a value held at ${m[1]} (${held.join(', ')})`);
    await page.keyboard.press('Tab');  // the page's controls stay reachable with the trend open
    await page.focus('#trend-chart');
    await page.keyboard.press('End');
    assert.match(await page.textContent('#trend-cursor'), new RegExp('^' + plantTime(d.end).replace(/[-:]/g, '.')));
    loads = await page.evaluate(() => window.orv.trendLoads);
    await page.click('#trend-now');
    await page.waitForFunction((n) => window.orv.trendLoads > n, loads);
    assert.ok(Math.abs((await page.evaluate(() => window.orv.trend.end)) - Date.now()) < 5000, 'back to now');
    await checkLayout(page, '1366x768 trend');
    await shot(page, 'trend');
    await axe(page, 'trend');
  });

  for (const viewport of sizes) {
    await t.test(`no horizontal scroll at ${viewport.width}x${viewport.height} with the trend open`, async () => {
      await page.setViewportSize(viewport);
      await page.waitForTimeout(100);
      await checkLayout(page, `${viewport.width}x${viewport.height}`);
      const trend = await page.locator('#trend').boundingBox();
      const picture = await page.locator('#display').boundingBox();
      assert.ok(picture.x + picture.width <= trend.x, 'the trend has its own area beside the picture');
    });
  }
  await page.click('#trend-close');
  await page.waitForSelector('#trend', { state: 'hidden' });
  await alice.context.close();
});

test('screenshots of login, live, panel, alarms, trend and a second display at 1920x1080', async () => {
  const { context, page } = await login('', '', { viewport: sizes[1], go: false });
  await shot(page, 'login');
  await axe(page, 'login');
  await context.close();
  const small = await login('', '', { viewport: sizes[0], go: false });
  await shot(small.page, 'login');
  await small.context.close();
  const alice = await login('alice', users.alice, { viewport: sizes[1] });
  const p = alice.page;
  await p.click('#display-menu-button');
  await p.click('#display-menu button:text("A-feed.orvd")');
  await p.waitForFunction(() => document.getElementById('display-name').textContent === 'A-feed.orvd');
  await settle(p);
  await p.waitForFunction(() => window.orv.alarms);
  await checkLayout(p, '1920x1080');
  await shot(p, 'live');
  await clickAt(p, points.left);
  await shot(p, 'panel');
  await clickAt(p, points.cancel);
  await shot(p, 'alarms');
  await clickAt(p, points.trendA);
  await p.waitForFunction(() => document.getElementById('display-name').textContent === 'FIC101_H.drw');
  await settle(p);
  await shot(p, 'display');
  await p.click('#display-menu-button');
  await p.click('#display-menu button:text("C-temp.orvd")');
  await p.waitForFunction(() => document.getElementById('display-name').textContent === 'C-temp.orvd');
  await settle(p);
  await clickAt(p, points.trendA);
  await p.waitForFunction(() => window.orv.trend);
  await shot(p, 'trend');
  await alice.context.close();
});

test('at device pixel ratio 2 the picture keeps whole device pixels per picture pixel', async () => {
  const alice = await login('alice', users.alice, { viewport: sizes[1], deviceScaleFactor: 2 });
  const { page } = alice;
  await page.click('#display-menu-button');
  await page.click('#display-menu button:text("A-feed.orvd")');
  await page.waitForFunction(() => document.getElementById('display-name').textContent === 'A-feed.orvd');
  await settle(page);
  const m = await page.evaluate(() => {
    const c = document.getElementById('display');
    return { css: c.getBoundingClientRect().width, w: c.width, dpr: devicePixelRatio, smooth: getComputedStyle(c).imageRendering };
  });
  const devicePerPixel = m.css * m.dpr / m.w;
  assert.equal(m.dpr, 2);
  assert.ok(Number.isInteger(devicePerPixel) && devicePerPixel >= 2, `${devicePerPixel} device pixels per picture pixel`);
  assert.equal(m.smooth, 'pixelated', 'no blur between them');
  // Presses land on the same pixel as at ratio 1.
  await clickAt(page, points.left);
  await expectPicture(page, readPng(at('panel.png')), 'panel open at ratio 2');
  await clickAt(page, points.cancel);
  await alice.context.close();
});

test('keys go to a focused limit editor as in run; Tab leaves the picture otherwise; every control takes the keyboard', async () => {
  const alice = await login('alice', users.alice);
  const { page } = alice;
  await page.click('#display-menu-button');
  await page.click('#display-menu button:text("A-feed.orvd")');
  await page.waitForFunction(() => document.getElementById('display-name').textContent === 'A-feed.orvd');
  await settle(page);
  // Without an editor, Tab moves on through the page's controls, each with a visible focus.
  await page.focus('#display');
  const reached = [];
  for (let i = 0; i < 40; ++i) {
    await page.keyboard.press('Tab');
    const f = await page.evaluate(() => {
      const e = document.activeElement;
      if (!e || e === document.body) return null;  // past the last control, before the first again
      return { id: e.id || e.textContent.trim(), outline: getComputedStyle(e).outlineStyle };
    });
    if (!f) continue;
    assert.notEqual(f.outline, 'none', `${f.id} shows its focus`);
    reached.push(f.id);
  }
  for (const id of ['logout', 'alarms-toggle', 'Shelve', 'scale-fit', 'scale-100', 'display-menu-button', 'sound', 'Unacknowledged'])
    assert.ok(reached.includes(id), `${id} is reached by Tab (${reached.join(', ')})`);
  // The menu by keyboard alone.
  await page.focus('#display-menu-button');
  await page.keyboard.press('Enter');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('display-name').textContent === 'C-temp.orvd');
  await page.focus('#back');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('display-name').textContent === 'A-feed.orvd');
  await settle(page);

  // The editor holds 98.00: Ctrl+A selects it, "93" replaces it, Enter confirms.
  await clickAt(page, points.left);
  await clickAt(page, points.edit);
  await clickAt(page, points.edit);
  await page.waitForFunction(() => window.orv.editing);
  await page.keyboard.press('Control+A');
  await page.keyboard.type('93');
  await page.keyboard.press('Enter');
  await settle(page);
  await page.waitForFunction(() => document.getElementById('status').textContent.includes('alice wrote FIC101.HH = 93.00'));
  const audit = readFileSync(at('audit.jsonl'), 'utf8').trim().split('\n').map((l) => JSON.parse(l));
  const hh = audit.filter((a) => a.tag === 'FIC101.HH').pop();
  assert.equal(Number(hh.new), 93, 'the PLC gets 93, not 98.0093');
  assert.match(orv(['show', at('plant', 'A-feed.orvd')]), /MHH="93\.000000"/);
  assert.equal(await page.evaluate(() => window.orv.editing), false, 'the panel closed with Enter');
  await expectPicture(page, runPicture(at('plant', 'A-feed.orvd'), 'after-enter', []), 'the panel is closed');
  await alice.context.close();
});

test('the header lists the user\'s areas', async () => {
  const bob = await login('bob', users.bob);
  assert.equal(await bob.page.textContent('#who'), 'bob · level 5 · areas A1, B2');
  await bob.context.close();
});

// A server whose FIC101 crosses HH again and again, for the sound and for losing the server.
async function cyclingServer(extra = []) {
  writeFileSync(at('cycle-profile.json'), JSON.stringify({ user: { name: 'op', level: 1, areas: ['*'] }, tick: 0.1,
    tags: { 'FIC101_MES.PV': { generator: { kind: 'sine', offset: 95, amplitude: 10, period: 3 } } }, audit: at('cycle-audit.jsonl') }));
  copyFileSync(at('plant', 'A-feed.orvd'), at('cycle.orvd'));
  return startServe(['cycle.orvd', '--users', 'users.json', '--profile', 'cycle-profile.json', '--store', 'cycle.sqlite', ...extra]);
}

test('the alarm sound is off until the operator turns it on, and Silence stops it', async () => {
  const serve = await cyclingServer();
  try {
    const alice = await login('alice', users.alice, { url: serve.url });
    const { page } = alice;
    assert.equal(await page.isChecked('#sound'), false, 'off by default');
    await page.waitForFunction(() => window.orv.alarmLoads > 3);
    assert.equal(await page.evaluate(() => window.orv.beeps), 0, 'no sound while off');
    await page.check('#sound');
    await page.waitForFunction(() => window.orv.beeps > 0, null, { timeout: 10000 });
    await page.waitForSelector('#silence', { state: 'visible' });
    await page.click('#silence');
    const beeps = await page.evaluate(() => window.orv.beeps);
    assert.equal(await page.evaluate(() => window.orv.sound.ringing), false);
    assert.equal(await page.isVisible('#silence'), false);
    // Silenced until the next new alarm rings again.
    await page.waitForFunction((n) => window.orv.beeps > n, beeps, { timeout: 10000 });
    await alice.context.close();
  } finally {
    assert.equal(await serve.stop(), 0);
  }
});

test('within 2 s of a lost server the page says so and greys the picture, and it resumes by itself', async () => {
  const serve = await cyclingServer();
  try {
    const alice = await login('alice', users.alice, { url: serve.url });
    const { page } = alice;
    const lost = () => page.evaluate(() => ({
      text: document.getElementById('connection').textContent,
      grey: getComputedStyle(document.getElementById('display')).filter,
      banner: !document.getElementById('offline').hidden,
    }));
    assert.deepEqual(await lost(), { text: 'Connected', grey: 'none', banner: false });
    serve.child.kill('SIGSTOP');  // the server hangs: the connection stays open, nothing comes
    const since = Date.now();
    await page.waitForFunction(() => !window.orv.connected, null, { timeout: 2500 });
    assert.ok(Date.now() - since <= 2000, `told after ${Date.now() - since} ms`);
    const l = await lost();
    assert.match(l.text, /^Connection lost/);
    assert.match(l.grey, /grayscale/);
    assert.equal(l.banner, true);
    await axe(page, 'connection lost');
    await shot(page, 'lost');
    serve.child.kill('SIGCONT');
    await page.waitForFunction(() => window.orv.connected, null, { timeout: 5000 });
    const frames = await page.evaluate(() => window.orv.frames);
    await page.waitForFunction((n) => window.orv.frames > n, frames);
    assert.deepEqual(await lost(), { text: 'Connected', grey: 'none', banner: false });
    await alice.context.close();
  } finally {
    assert.equal(await serve.stop(), 0);
  }
});

test('the session end is announced a minute ahead (or half the timeout), and Stay logged in keeps it', async () => {
  const serve = await cyclingServer(['--idle-timeout', '6']);
  try {
    const alice = await login('alice', users.alice, { url: serve.url });
    const { page } = alice;
    assert.equal(await page.isVisible('#session-warning'), false);
    await page.waitForSelector('#session-warning', { state: 'visible', timeout: 6000 });
    assert.match(await page.textContent('#session-warning-text'), /^The session ends in [1-3] s without input\.$/);
    await axe(page, 'session warning');
    await page.click('#stay');
    await page.waitForSelector('#session-warning', { state: 'hidden' });
    // Left alone, it ends and says why.
    await page.waitForSelector('#ended', { state: 'visible', timeout: 10000 });
    assert.equal(await page.textContent('#ended-text'), 'The session ended after 6 s without input.');
    await alice.context.close();
  } finally {
    assert.equal(await serve.stop(), 0);
  }
});

test('serve refuses an unknown time zone, a folder without displays and two displays of one name', () => {
  mkdirSync(at('empty'));
  mkdirSync(at('other'));
  copyFileSync(at('plant', 'C-temp.orvd'), at('other', 'A-feed.orvd'));
  writeFileSync(at('zone-profile.json'), JSON.stringify({ user: { name: 'op', level: 1, areas: ['*'] }, time_zone: '../../etc/passwd' }));
  for (const [args, why] of [
    [[at('plant', 'A-feed.orvd'), '--time-zone', 'Atlantis/Capital'], /--time-zone 'Atlantis\/Capital' is not a time zone/],
    [[at('plant', 'A-feed.orvd'), '--profile', 'zone-profile.json'], /time_zone '\.\.\/\.\.\/etc\/passwd' is not a known time zone/],
    [[at('empty')], /holds no display file/],
    [[at('plant'), at('other')], /two displays have the name A-feed\.orvd/],
  ]) {
    const r = spawnSync(cli, ['serve', ...args, '--listen', '127.0.0.1:0'], { cwd: work, encoding: 'utf8', timeout: 20000 });
    assert.equal(r.status, 1, `${args.join(' ')}: ${r.stderr}`);
    assert.match(r.stderr, why);
  }
});
