// orvantide serve in a real browser: Debian's chromium, driven headless by playwright-core.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, readFileSync, readdirSync, copyFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { readPng } from './png.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '..', '..');
// Screenshots for the README go to docs/ only when asked (ORV_SCREENSHOTS=docs); a test run
// leaves the source tree alone.
const shots = process.env.ORV_SCREENSHOTS === 'docs' ? join(repo, 'docs') : null;
const cli = process.env.ORV_CLI || join(repo, 'build', 'bin', 'orvantide');
const work = mkdtempSync(join(tmpdir(), 'orv-serve-'));
const at = (f) => join(work, f);
const REFUSAL = '用户权限不够,无法操作,请重新登陆';

function orv(args, input) {
  const r = spawnSync(cli, args, { cwd: work, input, encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`orvantide ${args.join(' ')} failed: ${r.stderr}${r.stdout}`);
  return r.stdout;
}

function findChromium() {
  if (process.env.ORV_CHROMIUM) return process.env.ORV_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) if (existsSync(join(dir, name))) return join(dir, name);
  }
  throw new Error('chromium not found on PATH (or set ORV_CHROMIUM)');
}

// Centres of layout regions in display coordinates, as `run` computes them for a press.
function regionPoints(regions) {
  copyFileSync(at('d.orvd'), at('regions.orvd'));
  writeFileSync(at('regions.json'), JSON.stringify(regions.map(([region, row]) => ({ do: 'press', region, ...(row ? { row } : {}) }))));
  const out = orv(['run', 'regions.orvd', '--actions', 'regions.json', '--level', '9', '--areas', '*']);
  const points = out.split('\n').filter((l) => l.includes('"event":"press"')).map((l) => JSON.parse(l).pt);
  assert.equal(points.length, regions.length);
  return points;
}

// The picture `run` draws after the given actions, from a copy of the display as it is now.
function runPicture(name, actions, user = ['--level', '9', '--areas', '*']) {
  copyFileSync(at('d.orvd'), at(name + '.orvd'));
  writeFileSync(at(name + '.json'), JSON.stringify([...actions, { do: 'snapshot', file: name + '.png' }]));
  orv(['run', name + '.orvd', '--actions', name + '.json', '--profile', 'profile.json', '--frames', work, ...user]);
  return readPng(at(name + '.png'));
}

function renderPicture(name) {
  orv(['render', 'd.orvd', '--runtime', '--profile', 'profile.json', '-o', name + '.png']);
  return readPng(at(name + '.png'));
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

function differing(a, b) {
  if (a.width !== b.width || a.height !== b.height) return `size ${a.width}x${a.height} vs ${b.width}x${b.height}`;
  let n = 0;
  for (let i = 0; i < a.rgb.length; ++i) if (a.rgb[i] !== b.rgb[i]) ++n;
  return n ? `${n} bytes differ` : '';
}

// Frames arrive asynchronously: wait until the canvas is the expected picture.
async function expectCanvas(page, expected, what) {
  let why = '';
  for (let i = 0; i < 100; ++i) {
    why = differing(await canvasRgb(page), expected);
    if (!why) return;
    await page.waitForTimeout(50);
  }
  assert.fail(`${what}: the canvas is not the expected picture (${why})`);
}

async function settle(page) {
  await page.waitForFunction(() => window.orv && window.orv.frames > 0 && window.orv.pending === 0 && window.orv.inputs === 0);
}

async function clickAt(page, [x, y]) {
  // The middle of the picture pixel, at whatever size the page shows the picture.
  const box = await page.locator('#display').boundingBox();
  const [w, h] = await page.$eval('#display', (c) => [c.width, c.height]);
  await page.mouse.click(box.x + (x + 0.5) * box.width / w, box.y + (y + 0.5) * box.height / h);
  await settle(page);
}

let server, base, browser, points;
const users = { alice: 'alice-pw-1', carol: 'carol-pw-2', bob: 'bob-pw-3' };

before(async () => {
  orv(['new', 'd.orvd']);
  writeFileSync(at('configure.json'), JSON.stringify([
    { do: 'set', control: 3074, text: 'FIC101' }, { do: 'press', control: 3075 },
    { do: 'check', control: 3086, value: true }, { do: 'check', control: 3087, value: true },
    { do: 'set', control: 3088, text: '98' }, { do: 'tab', page: 1 }, { do: 'set', control: 3024, text: '进料流量' },
    { do: 'ok' }]));
  orv(['configure', 'd.orvd', '--actions', 'configure.json']);
  orv(['set', 'd.orvd', 'NormalControl=3']);
  writeFileSync(at('profile.json'), JSON.stringify({ user: { name: 'op', level: 1, areas: ['*'] },
    tags: { 'FIC101_MES.PV': 50, 'FIC101.HH': 98 }, audit: at('audit.jsonl') }));
  orv(['user', 'add', 'users.json', 'alice', '--level', '5', '--areas', '*', '--password-stdin'], users.alice + '\n');
  orv(['user', 'add', 'users.json', 'carol', '--level', '5', '--areas', '*', '--password-stdin'], users.carol + '\n');
  orv(['user', 'add', 'users.json', 'bob', '--level', '1', '--areas', '*', '--password-stdin'], users.bob + '\n');
  const [left, edit, ok, cancel] = regionPoints([['LeftButtonRect'], ['LimitEditRect', 'MHH'], ['OkRect'], ['CancelRect']]);
  points = { left, edit, ok, cancel };

  server = spawn(cli, ['serve', 'd.orvd', '--users', 'users.json', '--profile', 'profile.json',
    '--listen', '127.0.0.1:0', '--record', 'rec'], { cwd: work, stdio: ['ignore', 'pipe', 'pipe'] });
  let errors = '';
  // The address served is a diagnostic: it comes on stderr (host events are the data on stdout,
  // drained so that a full pipe never holds the server up).
  server.stdout.resume();
  base = await new Promise((ok, fail) => {
    server.stderr.on('data', (d) => {
      errors += d;
      const m = errors.match(/on (http:\/\/127\.0\.0\.1:\d+)\//);
      if (m) ok(m[1]);
    });
    server.on('exit', (code) => fail(new Error(`serve ended with ${code}: ${errors}`)));
  });
  browser = await chromium.launch({
    executablePath: findChromium(),
    headless: true,
    args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--no-first-run', '--no-proxy-server', '--force-device-scale-factor=1'],
  });
});

after(async () => {
  if (browser) await browser.close();
  if (server && server.exitCode === null) {
    const ended = new Promise((ok) => server.on('exit', (code, signal) => ok({ code, signal })));
    server.kill('SIGTERM');
    const { code } = await ended;
    assert.equal(code, 0, 'serve stops cleanly on SIGTERM');
  }
});

async function login(name, password, { url = base, viewport = { width: 900, height: 600 } } = {}) {
  // The page's CSP forbids eval; the test's own probes need it.
  const context = await browser.newContext({ deviceScaleFactor: 1, viewport, bypassCSP: true });
  const page = await context.newPage();
  await page.goto(url + '/');
  await page.fill('#login-name', name);
  await page.fill('#login-password', password);
  await page.click('#login-button');
  return { context, page };
}

test('a wrong password is refused', async () => {
  const { context, page } = await login('alice', 'not-her-password');
  await page.waitForFunction(() => document.getElementById('login-error').textContent !== '');
  assert.equal(await page.textContent('#login-error'), 'wrong name or password');
  assert.equal(await page.isVisible('#app'), false);
  await context.close();
});

test('operators see the live display and work with the panel exactly as run does', async (t) => {
  const alice = await login('alice', users.alice);
  await settle(alice.page);
  const carol = await login('carol', users.carol);
  await settle(carol.page);

  await t.test('the canvas is render --runtime, pixel for pixel', async () => {
    await expectCanvas(alice.page, renderPicture('start'), 'first frame');
    await expectCanvas(carol.page, readPng(at('start.png')), 'first frame of the second client');
  });

  await t.test('clicking the open-panel glyph opens the panel', async () => {
    await clickAt(alice.page, points.left);
    await expectCanvas(alice.page, runPicture('panel', [{ do: 'press', region: 'LeftButtonRect' }]), 'panel open');
    await expectCanvas(carol.page, readPng(at('start.png')), 'the other client has no panel');
  });

  await t.test('clicking a limit box and typing shows the text and the caret', async () => {
    const before = await canvasRgb(alice.page);
    await clickAt(alice.page, points.edit);
    await clickAt(alice.page, points.edit);
    for (let i = 0; i < 12; ++i) await alice.page.keyboard.press('Backspace');
    await alice.page.keyboard.type('93');
    await settle(alice.page);
    const expected = runPicture('typed', [
      { do: 'press', region: 'LeftButtonRect' },
      { do: 'press', region: 'LimitEditRect', row: 'MHH' }, { do: 'press', region: 'LimitEditRect', row: 'MHH' },
      { do: 'key', key: 'backspace', count: 12 }, { do: 'type', text: '93' }]);
    await expectCanvas(alice.page, expected, 'typed into the editor');
    assert.notEqual(differing(before, expected), '', 'typing changed the picture');
    // The caret: a run without the focus in the editor draws a different picture.
    const unfocused = runPicture('unfocused', [
      { do: 'press', region: 'LeftButtonRect' },
      { do: 'press', region: 'LimitEditRect', row: 'MHH' }, { do: 'press', region: 'LimitEditRect', row: 'MHH' },
      { do: 'key', key: 'backspace', count: 12 }, { do: 'type', text: '93' }, { do: 'focus', target: 'none' }]);
    assert.notEqual(differing(unfocused, expected), '', 'the caret is drawn');
    await alice.page.screenshot({ path: join(shots ?? work, 'serve.png') });
  });

  await t.test('OK writes the limit under the user name and the other client sees it drawn', async () => {
    await clickAt(alice.page, points.ok);
    await alice.page.waitForFunction(() => document.getElementById('status').textContent.includes('alice wrote'));
    const audit = readFileSync(at('audit.jsonl'), 'utf8');
    assert.match(audit, /"user":"alice","level":5,"tag":"FIC101.HH","old":98(\.0)?,"new":93(\.0)?/);
    // The display file now holds the confirmed limit; a fresh runtime draws it, and so does carol's page.
    assert.match(orv(['show', 'd.orvd']), /MHH="93\.000000"/);
    await expectCanvas(carol.page, renderPicture('after-ok'), 'the other client after OK');
    await expectCanvas(alice.page, readPng(at('after-ok.png')), 'the panel closed after OK');
  });

  await t.test('a request from a foreign Origin is refused', async () => {
    const cookies = await alice.context.cookies(base);
    const session = cookies.find((c) => c.name === 'orv_session');
    assert.ok(session && session.httpOnly && session.sameSite === 'Strict');
    const token = await alice.page.evaluate(async () => (await (await fetch('/api/me')).json()).token);
    const post = (origin) => fetch(base + '/api/input', {
      method: 'POST', body: JSON.stringify({ do: 'press', x: points.left[0], y: points.left[1] }),
      headers: { 'Content-Type': 'application/json', Cookie: `orv_session=${session.value}`, 'X-Orv-Token': token, Origin: origin },
    });
    assert.equal((await post('http://evil.example')).status, 403);
    await alice.page.waitForTimeout(200);
    await expectCanvas(alice.page, readPng(at('after-ok.png')), 'nothing changed');
    assert.equal((await post(base)).status, 200, 'the same request from the page origin is taken');
    await expectCanvas(alice.page, runPicture('panel-again', [{ do: 'press', region: 'LeftButtonRect' }]), 'panel open');
    await clickAt(alice.page, points.cancel);
    await expectCanvas(alice.page, readPng(at('after-ok.png')), 'panel closed by Cancel');
  });

  await t.test('logout ends the session', async () => {
    const cookie = (await alice.context.cookies(base)).find((c) => c.name === 'orv_session').value;
    await alice.page.click('#logout');
    await alice.page.waitForSelector('#ended', { state: 'visible' });
    const r = await fetch(base + '/api/me', { headers: { Cookie: `orv_session=${cookie}` } });
    assert.equal(r.status, 401);
  });

  await t.test('the recorded session replays to the same picture', async () => {
    const folders = readdirSync(at('rec')).filter((f) => f.startsWith('client-'));
    // alice logged in first of the sessions that are over: the lowest number with a live picture.
    const done = folders.filter((f) => existsSync(at(join('rec', f, 'live.png'))));
    assert.equal(done.length, 1, 'only the logged-out session is written: ' + done.join(','));
    const dir = at(join('rec', done[0]));
    orv(['run', join(dir, 'display.orv'), '--actions', join(dir, 'actions.json'), '--profile', join(dir, 'profile.json'),
      '--frames', dir]);
    assert.equal(differing(readPng(join(dir, 'replay.png')), readPng(join(dir, 'live.png'))), '');
  });

  await alice.context.close();

  await t.test('the second client\'s recording replays the limit the first one saved', async () => {
    // Her panel shows the limits of the object's settings: the ones alice saved.
    await clickAt(carol.page, points.left);
    await carol.page.click('#logout');
    await carol.page.waitForSelector('#ended', { state: 'visible' });
    await carol.context.close();
    let dir = '';
    for (let i = 0; i < 100 && !dir; ++i) {
      const done = readdirSync(at('rec')).filter((f) => existsSync(at(join('rec', f, 'live.png'))));
      if (done.length === 2) dir = at(join('rec', done.sort()[1]));
      else await new Promise((ok) => setTimeout(ok, 50));
    }
    assert.ok(dir, 'the second recording is written');
    const actions = JSON.parse(readFileSync(join(dir, 'actions.json'), 'utf8'));
    const reloads = actions.filter((a) => a.do === 'reload');
    assert.equal(reloads.length, 1, 'one reload: the limit alice saved');
    assert.equal(reloads[0].object, 0);
    writeFileSync(join(dir, 'replay2.json'), JSON.stringify(actions.map((a) => (a.do === 'snapshot' ? { ...a, file: 'replay2.png' } : a))));
    const out = orv(['run', join(dir, 'display.orv'), '--actions', join(dir, 'replay2.json'), '--profile', join(dir, 'profile.json'),
      '--frames', dir]).split('\n').filter((l) => l.startsWith('{')).map((l) => JSON.parse(l));
    const live = readPng(join(dir, 'live.png'));
    assert.equal(differing(readPng(join(dir, 'replay2.png')), live), '', 'the replay draws what carol saw');
    assert.notEqual(differing(live, readPng(at('panel.png'))), '', 'carol\'s panel is not the one before OK');
    // Loading the recorded settings writes their limits to the tags again, as it did live: 93.
    const at0 = out.findIndex((e) => e.event === 'reload' && e.object === 0);
    assert.ok(at0 >= 0, 'run performs the reload');
    assert.ok(out.slice(at0 - 20 < 0 ? 0 : at0 - 20, at0).some((e) => e.event === 'write' && e.tag === 'FIC101.HH' && Number(e.new) === 93),
      'the recorded settings hold the limit alice saved');
  });
});

test('a user whose level is too low sees the refusal and no panel', async () => {
  const bob = await login('bob', users.bob);
  await settle(bob.page);
  const expected = renderPicture('bob-start');
  await expectCanvas(bob.page, expected, 'first frame');
  await clickAt(bob.page, points.left);
  await bob.page.waitForSelector('#dialog', { state: 'visible' });
  assert.equal(await bob.page.textContent('#dialog-text'), REFUSAL);
  assert.equal(await bob.page.textContent('#dialog-ok'), 'OK');
  // While the box waits, the session acts on no press: not one from the page, nor one sent past it.
  const press = ([x, y]) => bob.page.evaluate(async ({ x, y }) => {
    const token = (await (await fetch('/api/me')).json()).token;
    const r = await fetch('/api/input', { method: 'POST', body: JSON.stringify({ do: 'press', x, y }),
      headers: { 'Content-Type': 'application/json', 'X-Orv-Token': token } });
    return r.status;
  }, { x, y });
  await clickAt(bob.page, points.left);
  assert.equal(await press(points.left), 409);
  await bob.page.waitForTimeout(200);
  assert.equal(await bob.page.evaluate(() => window.orv.messages.length), 1, 'no second refusal');
  await expectCanvas(bob.page, expected, 'no panel');
  // The answer is a state change: without the token it is refused and the box still waits.
  const answer = await bob.page.evaluate(async () =>
    (await fetch('/api/answer', { method: 'POST', body: '{"box":1,"button":"ok"}', headers: { 'Content-Type': 'application/json' } })).status);
  assert.equal(answer, 403);
  assert.equal(await press(points.left), 409);
  await bob.page.click('#dialog-ok');
  await bob.page.waitForSelector('#dialog', { state: 'hidden' });
  await settle(bob.page);
  // Answered: the next press is acted on again, and refused again by the module.
  await clickAt(bob.page, points.left);
  await bob.page.waitForSelector('#dialog', { state: 'visible' });
  assert.equal(await bob.page.evaluate(() => window.orv.messages.length), 2);
  await bob.page.click('#dialog-ok');
  await bob.page.waitForSelector('#dialog', { state: 'hidden' });
  await settle(bob.page);
  assert.equal(await press(points.left), 200, 'no box waits any more');
  await bob.page.waitForSelector('#dialog', { state: 'visible' });
  await bob.page.click('#dialog-ok');
  await settle(bob.page);
  await expectCanvas(bob.page, expected, 'no panel');
  await bob.context.close();
});

test('requests without a session change nothing', async () => {
  const r = await fetch(base + '/api/input', { method: 'POST', body: '{"do":"press","x":1,"y":1}',
    headers: { 'Content-Type': 'application/json', Origin: base } });
  assert.equal(r.status, 401);
  const events = await fetch(base + '/api/events');
  assert.equal(events.status, 401);
});

// A server of its own: a display with the trend button and a PV that jumps above HI and HH.
async function startServe(args) {
  const child = spawn(cli, ['serve', ...args, '--listen', '127.0.0.1:0'], { cwd: work, stdio: ['ignore', 'pipe', 'pipe'] });
  let errors = '';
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
    child.kill('SIGTERM');
    return ended;
  };
  return { url, stop };
}

test('an alarm shows in the banner, is acknowledged in the list, and the trend button shows the trend', async () => {
  orv(['new', 'alarm.orvd']);
  writeFileSync(at('configure-alarm.json'), JSON.stringify([
    { do: 'set', control: 3074, text: 'FIC101' }, { do: 'press', control: 3075 },
    { do: 'check', control: 3086, value: true }, { do: 'check', control: 3087, value: true },
    { do: 'set', control: 3088, text: '98' }, { do: 'check', control: 3094, value: true }, { do: 'ok' }]));
  orv(['configure', 'alarm.orvd', '--actions', 'configure-alarm.json']);
  orv(['set', 'alarm.orvd', 'NormalControl=3']);
  copyFileSync(at('alarm.orvd'), at('alarm-regions.orvd'));
  writeFileSync(at('alarm-regions.json'), JSON.stringify([{ do: 'press', region: 'RightButtonRect' }]));
  const pressed = orv(['run', 'alarm-regions.orvd', '--actions', 'alarm-regions.json', '--level', '9', '--areas', '*'])
    .split('\n').filter((l) => l.includes('"event":"press"')).map((l) => JSON.parse(l).pt);
  assert.equal(pressed.length, 1);
  // Four minutes of history first: run's store times end now, so the trend has a past to show.
  const history = { trend_minutes: 5 };
  writeFileSync(at('history-profile.json'), JSON.stringify({ user: { name: 'op', level: 1, areas: ['*'] }, tick: 1,
    tags: { 'FIC101_MES.PV': { generator: { kind: 'sine', offset: 60, amplitude: 25, period: 120 } } }, history }));
  writeFileSync(at('history-run.json'), JSON.stringify([{ do: 'tick', count: 240 }]));
  copyFileSync(at('alarm.orvd'), at('alarm-history.orvd'));
  orv(['run', 'alarm-history.orvd', '--actions', 'history-run.json', '--profile', 'history-profile.json',
    '--store', 'alarm.sqlite']);
  // Then from 50 to just above HH 98 at the first tick, and a little noise there: HI and HH stay active.
  writeFileSync(at('alarm-profile.json'), JSON.stringify({ user: { name: 'op', level: 1, areas: ['*'] },
    tags: { 'FIC101_MES.PV': { value: 50, generator: { kind: 'random_walk', step: 0.1, min: 99, max: 99.5 } } },
    audit: at('alarm-audit.jsonl'), history }));
  orv(['user', 'add', 'users.json', 'dave', '--level', '0', '--areas', '*', '--password-stdin'], 'dave-pw-4\n');
  const serve = await startServe(['alarm.orvd', '--users', 'users.json', '--profile', 'alarm-profile.json',
    '--store', 'alarm.sqlite']);
  try {
    const alice = await login('alice', users.alice, { url: serve.url, viewport: { width: 1400, height: 900 } });
    await settle(alice.page);
    await alice.page.waitForSelector('#alarm-banner', { state: 'visible' });
    const banner = await alice.page.textContent('#alarm-banner');
    assert.match(banner.trim(), /^FIC101 Indication HH: value/, 'the most severe of the two');
    assert.match(banner, /2 unacknowledged active alarms/, 'HI and HH are both waiting');

    // A user below the acknowledge level sees the same alarms and no buttons.
    const dave = await login('dave', 'dave-pw-4', { url: serve.url });
    await dave.page.waitForFunction(() => window.orv.alarms && window.orv.alarms.active.length === 2);
    await dave.page.waitForSelector('#alarm-banner', { state: 'visible' });
    assert.equal(await dave.page.locator('#alarm-list button').count(), 0);

    // alice: level 5 may acknowledge and shelve; the rows waiting for her come first.
    await alice.page.waitForFunction(() => window.orv.alarms && window.orv.alarms.active.length === 2);
    const kinds = await alice.page.$$eval('#alarm-list tbody tr', (rows) => rows.map((r) => r.dataset.kind + ' ' + r.className));
    assert.deepEqual(kinds.map((k) => k.split(' ')[1]), ['active_unacked', 'active_unacked'], kinds.join());
    assert.equal(await alice.page.locator('#alarm-list button', { hasText: 'Shelve' }).count(), 2);
    for (const kind of ['HH', 'HI']) {
      await alice.page.locator(`#alarm-list tr[data-kind="${kind}"] button`, { hasText: 'Acknowledge' }).click();
      await alice.page.waitForFunction((k) => window.orv.alarms.active.some((a) => a.kind === k && a.state === 'active_acked'), kind);
    }
    await alice.page.waitForSelector('#alarm-banner', { state: 'hidden' });
    await dave.page.waitForSelector('#alarm-banner', { state: 'hidden' });
    assert.equal(await alice.page.textContent('#alarm-list tr[data-kind="HH"] td:nth-child(7)'), 'alice');
    assert.equal(await alice.page.locator('#alarm-list button', { hasText: 'Acknowledge' }).count(), 0);

    // The trend button: the trend view of the point, refreshed as values arrive, closable.
    await clickAt(alice.page, pressed[0]);
    await alice.page.waitForSelector('#trend', { state: 'visible' });
    await alice.page.waitForFunction(() => window.orv.trendLoads > 0);
    assert.equal(await alice.page.textContent('#trend-title'), 'Indication (FIC101)', 'the point\'s title and tag');
    assert.ok(await alice.page.locator('#trend-chart path.trend-line').count() > 0, 'the line is drawn');
    const loads = await alice.page.evaluate(() => window.orv.trendLoads);
    await alice.page.waitForFunction((n) => window.orv.trendLoads > n, loads);
    await alice.page.screenshot({ path: join(shots ?? work, 'serve-trend.png') });
    assert.equal(await dave.page.isVisible('#trend'), false, 'only the page that pressed the button');
    await alice.page.click('#trend-close');
    await alice.page.waitForSelector('#trend', { state: 'hidden' });
    await alice.context.close();
    await dave.context.close();
  } finally {
    assert.equal(await serve.stop(), 0, 'serve stops cleanly on SIGTERM');
  }
});
