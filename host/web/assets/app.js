'use strict';
// The live display: frames arrive as PNG rectangles over an event stream and are drawn in
// order; pointer presses and keys go to the server as inputs, one after the other.
(() => {
  const $ = (id) => document.getElementById(id);
  const canvas = $('display');
  const ctx = canvas.getContext('2d');
  let token = null;
  let stream = null;
  let drawing = Promise.resolve();
  let sending = Promise.resolve();
  // For tests: how many frames have been drawn, how many wait, and the last message shown.
  const orv = { frames: 0, pending: 0, inputs: 0, messages: [], displays: [] };
  window.orv = orv;

  function show(which) {
    $('login').hidden = which !== 'login';
    $('app').hidden = which !== 'app';
    $('ended').hidden = which !== 'ended';
  }

  async function post(path, body) {
    const headers = { 'Content-Type': 'application/json' };
    if (token) headers['X-Orv-Token'] = token;
    return fetch(path, { method: 'POST', headers, body: JSON.stringify(body || {}), credentials: 'same-origin' });
  }

  function bytesOf(b64) {
    const text = atob(b64);
    const out = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) out[i] = text.charCodeAt(i);
    return out;
  }

  async function apply(frame) {
    if (frame.full && (canvas.width !== frame.w || canvas.height !== frame.h)) {
      canvas.width = frame.w;
      canvas.height = frame.h;
    }
    for (const r of frame.rects) {
      const blob = new Blob([bytesOf(r.png)], { type: 'image/png' });
      const bitmap = await createImageBitmap(blob, { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
      ctx.drawImage(bitmap, r.x, r.y);
      bitmap.close();
    }
    orv.frames += 1;
  }

  // The module's message boxes, oldest first; the session takes no input until each is answered.
  const boxes = [];
  function showBox() {
    const data = boxes[0];
    if (!data) {
      $('dialog').hidden = true;
      canvas.focus();
      return;
    }
    $('dialog-caption').textContent = data.caption || '';
    $('dialog-text').textContent = data.text;
    $('dialog').hidden = false;
    $('dialog-ok').focus();
  }

  function message(data) {
    if (boxes.some((b) => b.box === data.box)) return;  // shown again to a new event stream
    orv.messages.push(data.text);
    boxes.push(data);
    if (boxes.length === 1) showBox();
  }

  function opened(data) {
    orv.displays.push(data.name);
    const panel = document.createElement('div');
    panel.className = 'opened';
    panel.textContent = 'Opened display: ' + data.name;
    $('displays').appendChild(panel);
  }

  // --- alarms: the banner, the list of the display and its history -------------------------
  // Every text from the server goes in with textContent: names and reasons are operators' input.
  const alarmState = { loading: null, again: false, shelving: null };
  orv.alarms = null;
  orv.alarmLoads = 0;
  const stateOrder = { active_unacked: 0, returned_unacked: 1, active_acked: 2 };
  const stateWords = {
    active_unacked: 'active, unacknowledged', returned_unacked: 'returned, unacknowledged',
    active_acked: 'active, acknowledged', normal: 'normal',
  };
  const unacked = (a) => a.state === 'active_unacked' || a.state === 'returned_unacked';
  const shown = (v) => (v === null || v === undefined ? '' : String(v));

  function cell(row, text) {
    const td = document.createElement('td');
    td.textContent = text;
    row.appendChild(td);
    return td;
  }

  function button(label, onClick) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = label;
    b.addEventListener('click', onClick);
    return b;
  }

  function renderBanner(active) {
    const waiting = active.filter((a) => unacked(a) && !a.shelved_until);
    waiting.sort((a, b) => (a.since < b.since ? 1 : a.since > b.since ? -1 : 0));
    const banner = $('alarm-banner');
    if (!waiting.length) {
      banner.hidden = true;
      return;
    }
    const a = waiting[0];
    banner.classList.toggle('returned', a.state === 'returned_unacked');
    $('alarm-banner-text').textContent = `${a.point} ${a.kind}: ${stateWords[a.state] || a.state}` +
      ` (value ${shown(a.value)}, limit ${shown(a.limit)}, since ${a.since})`;
    $('alarm-banner-more').textContent = waiting.length > 1 ? `+${waiting.length - 1} more unacknowledged` : '';
    banner.hidden = false;
  }

  function renderAlarms(list) {
    const active = list.active.slice();
    // Active and unacknowledged first, shelved last; the newest first within each.
    const rank = (a) => (a.shelved_until ? 9 : (stateOrder[a.state] ?? 5));
    active.sort((a, b) => rank(a) - rank(b) || (a.since < b.since ? 1 : a.since > b.since ? -1 : 0));
    const body = $('alarm-list').tBodies[0];
    body.replaceChildren();
    for (const a of active) {
      const row = document.createElement('tr');
      row.className = a.shelved_until ? 'shelved' : a.state;
      row.dataset.point = a.point;
      row.dataset.kind = a.kind;
      cell(row, a.point);
      cell(row, a.kind);
      cell(row, a.shelved_until ? `shelved until ${a.shelved_until} (${a.shelve_reason || ''})` : (stateWords[a.state] || a.state));
      cell(row, shown(a.value));
      cell(row, shown(a.limit));
      cell(row, a.since);
      const actions = cell(row, '');
      if (list.ack && unacked(a)) actions.appendChild(button('Acknowledge', () => alarmAction({ do: 'ack', point: a.point, kind: a.kind })));
      if (list.shelve && !a.shelved_until) actions.appendChild(button('Shelve', () => askShelve(a)));
      body.appendChild(row);
    }
    $('alarm-list').hidden = active.length === 0;
    $('alarm-none').hidden = active.length !== 0;
    const history = $('alarm-history');
    history.replaceChildren();
    for (const e of list.history) {
      const item = document.createElement('li');
      let text = `${e.time} ${e.point} ${e.kind} ${e.event} (${e.state})`;
      if (e.value !== null && e.value !== undefined) text += ` value ${e.value}`;
      if (e.limit !== null && e.limit !== undefined) text += ` limit ${e.limit}`;
      if (e.user) text += ` by ${e.user}`;
      if (e.reason) text += `: ${e.reason}`;
      item.textContent = text;
      history.appendChild(item);
    }
    renderBanner(active);
  }

  async function get(path) {
    return fetch(path, { headers: token ? { 'X-Orv-Token': token } : {}, credentials: 'same-origin' });
  }

  // One load at a time; events that come meanwhile ask for one more.
  function loadAlarms() {
    if (alarmState.loading) {
      alarmState.again = true;
      return;
    }
    alarmState.loading = (async () => {
      do {
        alarmState.again = false;
        const r = await get('/api/alarms');
        if (r.status === 401) return ended();
        if (!r.ok) {
          $('alarm-error').textContent = (await r.json().catch(() => ({}))).error || 'the alarms cannot be read';
          continue;
        }
        orv.alarms = await r.json();
        orv.alarmLoads += 1;
        renderAlarms(orv.alarms);
      } while (alarmState.again && token);
    })().catch((err) => console.error(err)).finally(() => { alarmState.loading = null; });
  }

  async function alarmAction(action) {
    $('alarm-error').textContent = '';
    const r = await post('/api/alarm', action);
    if (r.status === 401) return ended();
    if (!r.ok) $('alarm-error').textContent = (await r.json().catch(() => ({}))).error || 'refused';
    loadAlarms();
  }

  function askShelve(a) {
    alarmState.shelving = { point: a.point, kind: a.kind };
    $('shelve-what').textContent = `Shelve ${a.point} ${a.kind}`;
    $('shelve-reason').value = '';
    $('shelve-form').hidden = false;
    $('shelve-reason').focus();
  }

  $('shelve-form').addEventListener('submit', async (e) => {
    e.preventDefault();
    const what = alarmState.shelving;
    if (!what) return;
    const minutes = Number($('shelve-minutes').value);
    $('shelve-form').hidden = true;
    alarmState.shelving = null;
    await alarmAction({ do: 'shelve', point: what.point, kind: what.kind, minutes, reason: $('shelve-reason').value });
  });

  $('shelve-cancel').addEventListener('click', () => {
    $('shelve-form').hidden = true;
    alarmState.shelving = null;
  });

  // --- the trend view of a point, opened by the faceplate's trend button ------------------
  const trend = { object: null, loading: false, again: false, url: null, timer: null };
  orv.trendLoads = 0;

  async function loadTrend() {
    if (trend.object === null) return;
    if (trend.loading) {
      trend.again = true;
      return;
    }
    trend.loading = true;
    try {
      do {
        trend.again = false;
        const object = trend.object;
        const r = await get('/api/trend?object=' + encodeURIComponent(object));
        if (r.status === 401) return ended();
        if (trend.object !== object) continue;  // closed or another one opened meanwhile
        if (!r.ok) {
          $('trend-error').textContent = (await r.json().catch(() => ({}))).error || 'the trend cannot be drawn';
          continue;
        }
        const url = URL.createObjectURL(await r.blob());
        await new Promise((ok) => {
          const img = $('trend-image');
          img.onload = ok;
          img.onerror = ok;
          img.src = url;
        });
        if (trend.url) URL.revokeObjectURL(trend.url);
        trend.url = url;
        $('trend-error').textContent = '';
        orv.trendLoads += 1;
      } while (trend.again && trend.object !== null);
    } catch (err) {
      console.error(err);
    } finally {
      trend.loading = false;
    }
  }

  function openTrend(data) {
    trend.object = Number(data.object);
    $('trend-title').textContent = 'Trend: ' + (data.name || ('object ' + data.object));
    $('trend').hidden = false;
    // Time moves on even while values stand still.
    clearInterval(trend.timer);
    trend.timer = setInterval(loadTrend, 2000);
    loadTrend();
  }

  function closeTrend() {
    trend.object = null;
    clearInterval(trend.timer);
    trend.timer = null;
    $('trend').hidden = true;
    if (trend.url) URL.revokeObjectURL(trend.url);
    trend.url = null;
    $('trend-image').removeAttribute('src');
    canvas.focus();
  }

  $('trend-close').addEventListener('click', closeTrend);

  function start(info) {
    token = info.token;
    canvas.width = info.width;
    canvas.height = info.height;
    $('who').textContent = info.user + ' (level ' + info.level + ')';
    show('app');
    stream = new EventSource('/api/events');
    stream.addEventListener('frame', (e) => {
      const frame = JSON.parse(e.data);
      orv.pending += 1;
      drawing = drawing.then(() => apply(frame)).catch((err) => console.error(err)).finally(() => { orv.pending -= 1; });
    });
    stream.addEventListener('message', (e) => message(JSON.parse(e.data)));
    stream.addEventListener('display', (e) => opened(JSON.parse(e.data)));
    // New values redraw the faceplate: the open trend follows them.
    stream.addEventListener('frame', () => { if (trend.object !== null) loadTrend(); });
    stream.addEventListener('trend', (e) => openTrend(JSON.parse(e.data)));
    stream.addEventListener('alarm', () => loadAlarms());
    loadAlarms();
    stream.addEventListener('audit', (e) => {
      const line = JSON.parse(e.data);
      $('status').textContent = line.user + ' wrote ' + line.tag + ' = ' + line.new;
    });
    canvas.focus();
  }

  function send(action) {
    orv.inputs += 1;
    sending = sending.then(async () => {
      const r = await post('/api/input', action);
      if (r.status === 401) ended();
    }).catch((err) => console.error(err)).finally(() => { orv.inputs -= 1; });
  }

  function ended() {
    if (trend.object !== null) closeTrend();
    if (stream) stream.close();
    stream = null;
    token = null;
    show('ended');
  }

  canvas.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !$('dialog').hidden) return;
    const box = canvas.getBoundingClientRect();
    const x = Math.floor((e.clientX - box.left) * canvas.width / box.width);
    const y = Math.floor((e.clientY - box.top) * canvas.height / box.height);
    if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) return;
    canvas.focus();
    e.preventDefault();
    send({ do: 'press', x, y });
  });

  const keys = { Backspace: 'backspace', Enter: 'enter', Tab: 'tab', Escape: 'escape' };
  canvas.addEventListener('keydown', (e) => {
    if (!token || !$('dialog').hidden || e.ctrlKey || e.metaKey || e.altKey) return;
    if (keys[e.key]) {
      e.preventDefault();
      send({ do: 'key', key: keys[e.key] });
    } else if (e.key.length === 1) {
      e.preventDefault();
      send({ do: 'type', text: e.key });
    }
  });

  $('dialog-ok').addEventListener('click', () => {
    const data = boxes[0];
    if (!data) return;
    orv.inputs += 1;
    sending = sending.then(async () => {
      const r = await post('/api/answer', { box: data.box, button: 'ok' });
      if (r.status === 401) return ended();
      // 409: the server no longer waits for this box (answered from another tab of the session).
      if (boxes[0] === data) boxes.shift();
      showBox();
    }).catch((err) => console.error(err)).finally(() => { orv.inputs -= 1; });
  });

  $('logout').addEventListener('click', async () => {
    await sending;
    await post('/api/logout');
    ended();
  });

  $('login-form').addEventListener('submit', async (e) => {
    e.preventDefault();
    $('login-error').textContent = '';
    $('login-button').disabled = true;
    try {
      const r = await post('/api/login', { name: $('login-name').value, password: $('login-password').value });
      const body = await r.json();
      if (r.ok) start(body);
      else $('login-error').textContent = body.error || 'login refused';
    } finally {
      $('login-password').value = '';
      $('login-button').disabled = false;
    }
  });

  (async () => {
    const r = await fetch('/api/me', { credentials: 'same-origin' });
    const body = await r.json();
    if (r.ok) return start(body);
    if (body.local) {
      // One local user: no password to give.
      const l = await post('/api/login', {});
      if (l.ok) return start(await l.json());
    }
    show('login');
  })();
})();
