'use strict';
// The operator's page: the live display (frames arrive as PNG rectangles over an event stream;
// presses and keys go back as inputs, one after the other), the header, the display menu, the
// docked alarm summary and the trend view. Every text from the server goes in with textContent:
// names, titles and reasons are operators' or engineers' input.
(() => {
  const $ = (id) => document.getElementById(id);
  const canvas = $('display');
  const ctx = canvas.getContext('2d');
  let token = null;
  let me = null;
  let sending = Promise.resolve();
  // For tests: frames drawn and waiting, inputs in flight, messages shown, displays opened.
  const orv = { frames: 0, pending: 0, inputs: 0, messages: [], displays: [], alarms: null, alarmLoads: 0,
    trendLoads: 0, trend: null, beeps: 0, editing: false, connected: false, scale: 1 };
  window.orv = orv;

  function show(which) {
    $('login').hidden = which !== 'login';
    $('app').hidden = which !== 'app';
    $('ended').hidden = which !== 'ended';
  }

  // --- requests ---------------------------------------------------------------------------
  async function post(path, body) {
    const headers = { 'Content-Type': 'application/json' };
    if (token) headers['X-Orv-Token'] = token;
    return fetch(path, { method: 'POST', headers, body: JSON.stringify(body || {}), credentials: 'same-origin' });
  }
  async function get(path) {
    return fetch(path, { headers: token ? { 'X-Orv-Token': token } : {}, credentials: 'same-origin' });
  }
  const errorOf = async (r, fallback) => (await r.json().catch(() => ({}))).error || fallback;

  // --- plant time and numbers -------------------------------------------------------------
  let zone = 'UTC';
  let dateTime = null;
  function setZone(name) {
    try {
      dateTime = new Intl.DateTimeFormat('en-GB', { timeZone: name, year: 'numeric', month: '2-digit', day: '2-digit',
        hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23' });
      zone = name;
    } catch (err) {
      dateTime = new Intl.DateTimeFormat('en-GB', { timeZone: 'UTC', year: 'numeric', month: '2-digit', day: '2-digit',
        hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23' });
      zone = 'UTC';
    }
  }
  setZone('UTC');
  function parts(ms) {
    const p = {};
    for (const { type, value } of dateTime.formatToParts(new Date(ms))) p[type] = value;
    return p;
  }
  // "2026-12-19 14:03:07" in the plant's zone; ISO texts and milliseconds alike.
  function plantTime(t) {
    const ms = typeof t === 'number' ? t : Date.parse(t);
    if (!Number.isFinite(ms)) return t ? String(t) : '';
    const p = parts(ms);
    return `${p.year}-${p.month}-${p.day} ${p.hour}:${p.minute}:${p.second}`;
  }
  function plantClock(ms) {
    const p = parts(ms);
    return `${p.hour}:${p.minute}:${p.second}`;
  }
  orv.plantTime = plantTime;

  // A value in its point's decimals and unit.
  function quantity(v, point) {
    if (v === null || v === undefined || v === '') return '';
    const n = Number(v);
    if (!Number.isFinite(n)) return String(v);
    const text = point && Number.isInteger(point.decimals) ? n.toFixed(point.decimals) : String(Number(n.toPrecision(6)));
    return point && point.unit ? `${text} ${point.unit}` : text;
  }

  // --- the header: clock, connection, last update, session end ----------------------------
  const conn = { last: 0, lost: false, stream: null, probing: false };
  function setConnected(ok) {
    orv.connected = ok;
    conn.lost = !ok;
    const el = $('connection');
    el.className = ok ? 'ok' : 'lost';
    el.textContent = ok ? 'Connected' : 'Connection lost – reconnecting';
    $('picture-area').classList.toggle('lost', !ok);
    $('offline').hidden = ok;
  }
  function updated() {
    $('updated-time').textContent = plantClock(Date.now());
  }

  const idle = { seconds: 900, last: Date.now(), timer: null };
  function active() {
    idle.last = Date.now();
    $('session-warning').hidden = true;
  }
  function tickHeader() {
    $('clock').textContent = plantTime(Date.now());
    // The stream says something at least every half second: more than 1.5 s of silence is a lost server.
    if (token && !conn.lost && Date.now() - conn.last > 1500) setConnected(false);
    if (token && conn.stream && conn.stream.readyState === EventSource.CLOSED) reconnect();
    if (!token) return;
    const left = Math.ceil(idle.seconds - (Date.now() - idle.last) / 1000);
    const warnAt = Math.min(60, Math.floor(idle.seconds / 2));
    if (left <= 0) {
      logout('The session ended after ' + describeSeconds(idle.seconds) + ' without input.');
    } else if (left <= warnAt) {
      $('session-warning-text').textContent = `The session ends in ${left} s without input.`;
      $('session-warning').hidden = false;
    }
  }
  const describeSeconds = (s) => (s % 60 === 0 ? `${s / 60} min` : `${s} s`);
  $('stay').addEventListener('click', async () => {
    const r = await get('/api/me');
    if (r.status === 401) return ended();
    active();
    canvas.focus();
  });

  // --- the event stream -------------------------------------------------------------------
  function heard() {
    conn.last = Date.now();
    if (conn.lost) setConnected(true);
  }
  function openStream() {
    const stream = new EventSource('/api/events');
    conn.stream = stream;
    conn.last = Date.now();
    const on = (name, handler) => stream.addEventListener(name, (e) => {
      if (conn.stream !== stream) return;
      heard();
      handler(e.data ? JSON.parse(e.data) : null);
    });
    on('alive', () => {});
    on('frame', (frame) => {
      orv.pending += 1;
      drawing = drawing.then(() => apply(frame)).catch((err) => console.error(err)).finally(() => { orv.pending -= 1; });
      updated();
    });
    on('message', message);
    on('display', displayShown);
    on('notice', (d) => setStatus(d.text));
    on('trend', openTrend);
    on('alarm', alarmEvent);
    on('audit', audited);
    stream.addEventListener('error', () => { if (conn.stream === stream && token) setConnected(false); });
  }
  // A stream the browser gave up on: the session may be over, else a new stream.
  async function reconnect() {
    if (conn.probing) return;
    conn.probing = true;
    try {
      const r = await fetch('/api/me', { credentials: 'same-origin' });
      if (r.status === 401) return ended();
      if (r.ok && token) openStream();
    } catch (err) {
      // the server is still away: the next tick asks again
    } finally {
      conn.probing = false;
    }
  }

  // --- the picture ------------------------------------------------------------------------
  let drawing = Promise.resolve();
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
      layoutPicture();
    }
    for (const r of frame.rects) {
      const blob = new Blob([bytesOf(r.png)], { type: 'image/png' });
      const bitmap = await createImageBitmap(blob, { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
      ctx.drawImage(bitmap, r.x, r.y);
      bitmap.close();
    }
    orv.frames += 1;
  }

  // "fit": as large as the area allows; enlarged only by whole device pixels per picture pixel,
  // so that it stays sharp. "100 %": one picture pixel per CSS pixel.
  let scaleMode = localStorage.getItem('orv.scale') === '100' ? '100' : 'fit';
  function layoutPicture() {
    const area = $('picture-area');
    const w = canvas.width, h = canvas.height;
    if (!w || !h) return;
    const dpr = window.devicePixelRatio || 1;
    let scale = 1;
    if (scaleMode === 'fit') {
      const room = Math.min(area.clientWidth / w, area.clientHeight / h);
      scale = room * dpr >= 1 ? Math.max(1, Math.floor(room * dpr)) / dpr : room;
      if (!(scale > 0)) scale = 1;
    }
    orv.scale = scale;
    canvas.style.width = `${w * scale}px`;
    canvas.style.height = `${h * scale}px`;
    canvas.style.left = `${Math.max(0, Math.floor((area.clientWidth - w * scale) / 2))}px`;
    canvas.style.top = `${Math.max(0, Math.floor((area.clientHeight - h * scale) / 2))}px`;
    canvas.classList.toggle('shrunk', scale * dpr < 1);
    area.classList.toggle('actual', scaleMode === '100');
    $('scale-fit').setAttribute('aria-pressed', String(scaleMode === 'fit'));
    $('scale-100').setAttribute('aria-pressed', String(scaleMode === '100'));
  }
  function setScale(mode) {
    scaleMode = mode;
    localStorage.setItem('orv.scale', mode);
    layoutPicture();
  }
  $('scale-fit').addEventListener('click', () => setScale('fit'));
  $('scale-100').addEventListener('click', () => setScale('100'));
  new ResizeObserver(() => layoutPicture()).observe($('picture-area'));
  window.addEventListener('resize', layoutPicture);

  function send(action) {
    orv.inputs += 1;
    active();
    sending = sending.then(async () => {
      const r = await post('/api/input', action);
      if (r.status === 401) return ended();
      if (r.ok) orv.editing = Boolean((await r.json()).editing);
    }).catch((err) => console.error(err)).finally(() => { orv.inputs -= 1; });
  }

  // A press at the picture pixel under the pointer, whatever the scale.
  canvas.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !$('dialog').hidden || conn.lost) return;
    const box = canvas.getBoundingClientRect();
    const x = Math.floor((e.clientX - box.left) * canvas.width / box.width);
    const y = Math.floor((e.clientY - box.top) * canvas.height / box.height);
    if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) return;
    canvas.focus();
    e.preventDefault();
    send({ do: 'press', x, y });
  });

  // While a limit editor has the focus, keys go to it as in `run`: Ctrl+A selects its text,
  // typing replaces it, Enter confirms, Tab moves on inside the panel. Without an editor, Tab
  // leaves the picture for the page's controls.
  const keys = { Backspace: 'backspace', Enter: 'enter', Tab: 'tab', Escape: 'escape' };
  canvas.addEventListener('keydown', (e) => {
    if (!token || !$('dialog').hidden || e.altKey) return;
    if (e.ctrlKey || e.metaKey) {
      if (e.key === 'a' || e.key === 'A') {
        e.preventDefault();
        if (orv.editing) send({ do: 'key', key: 'select_all' });
      }
      return;
    }
    if (e.key === 'Tab' && (!orv.editing || e.shiftKey)) return;
    if (keys[e.key]) {
      e.preventDefault();
      send({ do: 'key', key: keys[e.key] });
    } else if (e.key.length === 1) {
      e.preventDefault();
      send({ do: 'type', text: e.key });
    }
  });

  // --- message boxes of the module, oldest first ------------------------------------------
  const boxes = [];
  function showBox() {
    const data = boxes[0];
    if (!data) {
      $('dialog').hidden = true;
      canvas.focus();
      return;
    }
    $('dialog-caption').textContent = data.caption || 'Message';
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
  $('dialog-ok').addEventListener('click', () => {
    const data = boxes[0];
    if (!data) return;
    orv.inputs += 1;
    active();
    sending = sending.then(async () => {
      const r = await post('/api/answer', { box: data.box, button: 'ok' });
      if (r.status === 401) return ended();
      // 409: the server no longer waits for this box (answered from another tab of the session).
      if (boxes[0] === data) boxes.shift();
      showBox();
    }).catch((err) => console.error(err)).finally(() => { orv.inputs -= 1; });
  });

  // --- status line: what was written ------------------------------------------------------
  function setStatus(text) {
    $('status').textContent = text;
    $('status').title = text;
  }
  // The writes of one confirm come one after the other: they are named together.
  const writes = { list: [], at: 0, user: '' };
  function audited(line) {
    const now = Date.now();
    if (!line.tag) {  // a confirm the faceplate refused: its message box says why
      setStatus(`${line.user}: ${line.message || line.reason || 'refused'} at ${plantClock(now)}`);
      return;
    }
    if (now - writes.at > 1500 || writes.user !== line.user) writes.list = [];
    writes.at = now;
    writes.user = line.user;
    const point = pointOfTag(line.tag);
    const value = quantity(line.new, point && { decimals: point.decimals, unit: '' });
    writes.list.push(`${line.tag} = ${value}${line.ok === false ? ' (refused)' : ''}`);
    setStatus(`${line.user} wrote ${writes.list.join(', ')} at ${plantClock(now)}`);
  }
  function pointOfTag(tag) {
    const points = (orv.alarms && orv.alarms.points) || {};
    const base = String(tag || '').split('.')[0].replace(/_MES$/, '');
    return points[base] || null;
  }

  // --- displays: the menu, back, and displays a script opens ------------------------------
  const nav = { current: '', back: [], going: null };
  function renderMenu() {
    const list = $('display-menu');
    list.replaceChildren();
    const names = (me && me.displays) || [];
    for (const name of names) {
      const item = document.createElement('li');
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = name;
      if (name === nav.current) b.setAttribute('aria-current', 'true');
      b.addEventListener('click', () => { closeMenu(); goTo(name, false); });
      item.appendChild(b);
      list.appendChild(item);
    }
    $('back').disabled = nav.back.length === 0;
    $('back').title = nav.back.length ? 'Back to ' + nav.back[nav.back.length - 1] : 'Back to the display before';
  }
  function closeMenu() {
    $('display-menu').hidden = true;
    $('display-menu-button').setAttribute('aria-expanded', 'false');
  }
  $('display-menu-button').addEventListener('click', () => {
    const open = $('display-menu').hidden;
    $('display-menu').hidden = !open;
    $('display-menu-button').setAttribute('aria-expanded', String(open));
    if (open) ($('display-menu').querySelector('[aria-current]') || $('display-menu').querySelector('button'))?.focus();
  });
  $('display-menu').addEventListener('keydown', (e) => {
    const items = [...$('display-menu').querySelectorAll('button')];
    const at = items.indexOf(document.activeElement);
    if (e.key === 'Escape') {
      closeMenu();
      $('display-menu-button').focus();
    } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      items[(at + (e.key === 'ArrowDown' ? 1 : items.length - 1)) % items.length]?.focus();
    }
  });
  document.addEventListener('click', (e) => { if (!$('menu-box').contains(e.target)) closeMenu(); });

  async function goTo(name, back) {
    if (name === nav.current) return;
    active();
    nav.going = back ? 'back' : 'menu';
    await sending;
    const r = await post('/api/display', { name });
    if (r.status === 401) return ended();
    if (!r.ok) {
      nav.going = null;
      setStatus(await errorOf(r, 'the display cannot be opened'));
    }
  }
  $('back').addEventListener('click', () => { if (nav.back.length) goTo(nav.back[nav.back.length - 1], true); });

  function displayShown(data) {
    if (data.name !== nav.current) {
      if (nav.going === 'back') nav.back.pop();
      else if (nav.current) nav.back.push(nav.current);
      if (nav.current) orv.displays.push(data.name);
    }
    nav.going = null;
    nav.current = data.name;
    orv.editing = false;
    $('display-name').textContent = data.name;
    document.title = data.name + ' – Orvantide runtime';
    renderMenu();
  }

  // --- alarms -----------------------------------------------------------------------------
  const alarmState = { loading: null, again: false, shelving: null, filter: 'all' };
  const stateWords = {
    active_unacked: 'Active, unacknowledged', returned_unacked: 'Returned, unacknowledged',
    active_acked: 'Active, acknowledged', normal: 'Normal',
  };
  const unacked = (a) => a.state === 'active_unacked' || a.state === 'returned_unacked';
  const isActive = (a) => a.state === 'active_unacked' || a.state === 'active_acked';
  const priorityWords = { critical: 0, urgent: 0, high: 1, medium: 2, low: 3 };
  const kindSeverity = { FAIL: 0, BAD: 0, HH: 1, LL: 1, HI: 2, LO: 2 };
  // Lower is more severe: the alarm's priority where the server gives one, else its condition.
  function severity(a) {
    if (typeof a.priority === 'number') return a.priority;
    if (typeof a.priority === 'string' && a.priority.toLowerCase() in priorityWords) return priorityWords[a.priority.toLowerCase()];
    return kindSeverity[a.kind] ?? 3;
  }
  const newestFirst = (a, b) => (Date.parse(b.since) || 0) - (Date.parse(a.since) || 0);
  const bySeverity = (a, b) => severity(a) - severity(b) || newestFirst(a, b);
  orv.severity = severity;

  function ackedBy(a, history) {
    if (a.acked_by) return a.acked_by;
    if (a.state !== 'active_acked') return '';
    const since = Date.parse(a.since) || 0;
    const e = history.find((h) => h.point === a.point && h.kind === a.kind && h.event === 'ack' && (Date.parse(h.time) || 0) >= since);
    return e ? e.user || '' : '';
  }
  function shownByFilter(a) {
    switch (alarmState.filter) {
      case 'unacked': return unacked(a) && !a.shelved_until;
      case 'active': return isActive(a) && !a.shelved_until;
      case 'shelved': return Boolean(a.shelved_until);
      default: return true;
    }
  }

  function cell(row, text, className) {
    const td = document.createElement('td');
    td.textContent = text;
    td.title = text;
    if (className) td.className = className;
    row.appendChild(td);
    return td;
  }
  function button(label, onClick, name) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = label;
    if (name) b.setAttribute('aria-label', name);
    b.addEventListener('click', onClick);
    return b;
  }

  function renderBanner(list) {
    const waiting = list.active.filter((a) => a.state === 'active_unacked' && !a.shelved_until).sort(bySeverity);
    const banner = $('alarm-banner');
    if (!waiting.length) {
      banner.hidden = true;
      return;
    }
    const a = waiting[0];
    const point = list.points?.[a.point];
    const name = point && point.title ? `${a.point} ${point.title}` : a.point;
    $('alarm-banner-text').textContent = `${name} ${a.kind}: value ${quantity(a.value, point)}` +
      (a.limit !== null && a.limit !== undefined ? `, limit ${quantity(a.limit, point)}` : '') + `, since ${plantTime(a.since)}`;
    $('alarm-banner-more').textContent = `${waiting.length} unacknowledged active alarm${waiting.length === 1 ? '' : 's'}`;
    banner.hidden = false;
  }

  function renderAlarms() {
    const list = orv.alarms;
    if (!list) return;
    const all = list.active.slice().sort(bySeverity);
    const visible = all.filter(shownByFilter);
    orv.visibleAlarms = visible;
    const body = $('alarm-list').tBodies[0];
    body.replaceChildren();
    for (const a of visible) {
      const point = list.points?.[a.point];
      const row = document.createElement('tr');
      row.className = (a.shelved_until ? 'shelved' : a.state) + (severity(a) >= 2 ? ' low' : '');
      row.dataset.point = a.point;
      row.dataset.kind = a.kind;
      cell(row, plantTime(a.since));
      cell(row, point && point.title ? `${point.tag || a.point} ${point.title}` : a.point);
      cell(row, a.kind + (a.quality && a.quality !== 'good' ? ` (${a.quality})` : ''));
      cell(row, quantity(a.value, point), 'num');
      cell(row, quantity(a.limit, point), 'num');
      cell(row, a.shelved_until ? `Shelved until ${plantTime(a.shelved_until)}: ${a.shelve_reason || ''}` : (stateWords[a.state] || a.state));
      cell(row, ackedBy(a, list.history));
      const actions = cell(row, '');
      actions.title = '';
      const what = `${a.point} ${a.kind}`;
      if (list.ack && unacked(a)) actions.appendChild(button('Acknowledge', () => alarmAction({ do: 'ack', point: a.point, kind: a.kind }), 'Acknowledge ' + what));
      if (list.shelve && !a.shelved_until) actions.appendChild(button('Shelve', () => askShelve(a), 'Shelve ' + what));
      body.appendChild(row);
    }
    $('alarm-list').hidden = visible.length === 0;
    $('alarm-none').hidden = visible.length !== 0;
    $('alarm-none').textContent = all.length ? 'No alarms under this filter.' : 'No alarms.';
    const waiting = all.filter((a) => unacked(a) && !a.shelved_until).length;
    $('alarm-count').textContent = `(${all.length}, ${waiting} unacknowledged)`;
    $('ack-visible').hidden = !list.ack;
    $('ack-visible').disabled = !visible.some(unacked);
    renderBanner(list);
    sound.update(list);
  }

  for (const b of $('alarm-filters').querySelectorAll('button')) {
    b.addEventListener('click', () => {
      alarmState.filter = b.dataset.filter;
      for (const o of $('alarm-filters').querySelectorAll('button')) o.setAttribute('aria-pressed', String(o === b));
      renderAlarms();
    });
  }
  $('alarms-toggle').addEventListener('click', () => {
    const open = $('alarms-toggle').getAttribute('aria-expanded') !== 'true';
    $('alarms-toggle').setAttribute('aria-expanded', String(open));
    $('alarms-body').hidden = !open;
    localStorage.setItem('orv.alarms', open ? 'open' : 'closed');
  });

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
          $('alarm-error').textContent = await errorOf(r, 'the alarms cannot be read');
          continue;
        }
        orv.alarms = await r.json();
        orv.alarmLoads += 1;
        renderAlarms();
      } while (alarmState.again && token);
    })().catch((err) => console.error(err)).finally(() => { alarmState.loading = null; });
  }
  function alarmEvent(e) {
    if (e && e.event === 'raise') sound.raised();
    updated();
    loadAlarms();
  }

  async function alarmAction(action) {
    $('alarm-error').textContent = '';
    active();
    const r = await post('/api/alarm', action);
    if (r.status === 401) return ended();
    if (!r.ok) $('alarm-error').textContent = await errorOf(r, 'refused');
    loadAlarms();
    return r.ok;
  }
  $('ack-visible').addEventListener('click', async () => {
    for (const a of (orv.visibleAlarms || []).filter(unacked)) await alarmAction({ do: 'ack', point: a.point, kind: a.kind });
  });

  function askShelve(a) {
    alarmState.shelving = { point: a.point, kind: a.kind, opener: document.activeElement };
    $('shelve-what').textContent = `Shelve ${a.point} ${a.kind}`;
    $('shelve-reason').value = '';
    $('shelve').hidden = false;
    $('shelve-reason').focus();
  }
  function closeShelve() {
    const opener = alarmState.shelving && alarmState.shelving.opener;
    $('shelve').hidden = true;
    alarmState.shelving = null;
    if (opener && document.body.contains(opener)) opener.focus();
    else $('alarms-toggle').focus();
  }
  $('shelve-form').addEventListener('submit', async (e) => {
    e.preventDefault();
    const what = alarmState.shelving;
    if (!what) return;
    const minutes = Number($('shelve-minutes').value);
    const reason = $('shelve-reason').value;
    closeShelve();
    await alarmAction({ do: 'shelve', point: what.point, kind: what.kind, minutes, reason });
  });
  $('shelve-cancel').addEventListener('click', closeShelve);
  $('shelve').addEventListener('keydown', (e) => { if (e.key === 'Escape') closeShelve(); });

  // An audible alert for new alarms, off unless the operator turns it on; Silence stops it
  // until the next new alarm.
  const sound = {
    on: localStorage.getItem('orv.sound') === 'on', ringing: false, timer: null, audio: null,
    raised() {
      if (!this.on) return;
      this.ringing = true;
      $('silence').hidden = false;
      if (!this.timer) {
        this.beep();
        this.timer = setInterval(() => this.beep(), 2000);
      }
    },
    beep() {
      orv.beeps += 1;
      try {
        this.audio = this.audio || new AudioContext();
        const osc = this.audio.createOscillator();
        const gain = this.audio.createGain();
        osc.frequency.value = 880;
        gain.gain.value = 0.15;
        osc.connect(gain).connect(this.audio.destination);
        osc.start();
        osc.stop(this.audio.currentTime + 0.25);
      } catch (err) {
        console.error(err);
      }
    },
    silence() {
      this.ringing = false;
      clearInterval(this.timer);
      this.timer = null;
      $('silence').hidden = true;
    },
    // Nothing left to acknowledge: nothing to ring for.
    update(list) {
      if (this.ringing && !list.active.some((a) => a.state === 'active_unacked' && !a.shelved_until)) this.silence();
    },
  };
  orv.sound = sound;
  $('sound').checked = sound.on;
  $('sound').addEventListener('change', () => {
    sound.on = $('sound').checked;
    localStorage.setItem('orv.sound', sound.on ? 'on' : 'off');
    if (!sound.on) sound.silence();
  });
  $('silence').addEventListener('click', () => { sound.silence(); canvas.focus(); });

  // --- the trend view ---------------------------------------------------------------------
  // Drawn here from the store's samples: any range, panning, and a cursor that reads values.
  const trend = { object: null, minutes: 10, end: 0, data: null, cursor: null, timer: null, loading: false, again: false };
  const svgNs = 'http://www.w3.org/2000/svg';
  function svg(name, attrs, parent) {
    const el = document.createElementNS(svgNs, name);
    for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, v);
    if (parent) parent.appendChild(el);
    return el;
  }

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
        const q = `object=${object}&minutes=${trend.minutes}` + (trend.end ? `&end=${Math.round(trend.end)}` : '');
        const r = await get('/api/trend-data?' + q);
        if (r.status === 401) return ended();
        if (trend.object !== object) continue;
        if (!r.ok) {
          $('trend-error').textContent = await errorOf(r, 'the trend cannot be drawn');
          continue;
        }
        trend.data = await r.json();
        orv.trend = trend.data;
        $('trend-error').textContent = '';
        $('trend-title').textContent = trendTitle(trend.data);
        drawTrend();
        orv.trendLoads += 1;
      } while (trend.again && trend.object !== null);
    } catch (err) {
      console.error(err);
    } finally {
      trend.loading = false;
    }
  }
  const trendTitle = (d) => (d.title ? `${d.title} (${d.tag})` : d.tag || '');

  function geometry() {
    const box = $('trend-chart').getBoundingClientRect();
    const w = Math.max(200, box.width), h = Math.max(120, box.height);
    return { w, h, left: 64, right: w - 12, top: 10, bottom: h - 26 };
  }
  function yRange(d) {
    let [lo, hi] = d.range || [0, 100];
    if (!(Number.isFinite(lo) && Number.isFinite(hi)) || lo === hi) {
      const vs = d.samples.map((s) => s[1]).filter(Number.isFinite);
      lo = vs.length ? Math.min(...vs) : 0;
      hi = vs.length ? Math.max(...vs) : 1;
      if (lo === hi) { lo -= 1; hi += 1; }
    }
    return lo < hi ? [lo, hi] : [hi, lo];
  }
  function drawTrend() {
    const d = trend.data;
    const chart = $('trend-chart');
    chart.replaceChildren();
    if (!d) return;
    const g = geometry();
    const [lo, hi] = yRange(d);
    const xOf = (t) => g.left + (t - d.start) / Math.max(1, d.end - d.start) * (g.right - g.left);
    const yOf = (v) => g.bottom - (Math.min(hi, Math.max(lo, v)) - lo) / (hi - lo) * (g.bottom - g.top);
    const root = svg('svg', { viewBox: `0 0 ${g.w} ${g.h}`, 'aria-hidden': 'true' }, chart);
    for (let i = 0; i <= 4; ++i) {
      const v = lo + (hi - lo) * i / 4;
      const y = yOf(v);
      svg('line', { x1: g.left, x2: g.right, y1: y, y2: y, class: 'trend-grid' }, root);
      svg('text', { x: g.left - 4, y: y + 4, 'text-anchor': 'end' }, root).textContent = v.toFixed(d.decimals ?? 1);
    }
    const span = d.end - d.start;
    for (let i = 0; i <= 4; ++i) {
      const t = d.start + span * i / 4;
      const x = xOf(t);
      svg('line', { x1: x, x2: x, y1: g.top, y2: g.bottom, class: 'trend-grid' }, root);
      const p = parts(t);
      const label = span <= 3600000 ? `${p.hour}:${p.minute}:${p.second}` : `${p.day}.${p.month}. ${p.hour}:${p.minute}`;
      svg('text', { x, y: g.h - 8, 'text-anchor': i === 0 ? 'start' : i === 4 ? 'end' : 'middle' }, root).textContent = label;
    }
    svg('rect', { x: g.left, y: g.top, width: g.right - g.left, height: g.bottom - g.top, fill: 'none', class: 'trend-axis' }, root);
    for (const l of d.limits || []) {
      if (!Number.isFinite(l.value) || l.value < lo || l.value > hi) continue;
      const y = yOf(l.value);
      svg('line', { x1: g.left, x2: g.right, y1: y, y2: y, class: 'trend-limit ' + l.kind }, root);
      svg('text', { x: g.right - 2, y: y - 3, 'text-anchor': 'end' }, root).textContent = l.kind;
    }
    // Held values: a step from each sample to the next; bad quality dashed.
    let good = '', bad = '';
    const s = d.samples;
    for (let i = 0; i < s.length; ++i) {
      const [t, v, ok] = s[i];
      if (!Number.isFinite(v)) continue;
      const next = i + 1 < s.length ? s[i + 1][0] : d.end;
      const seg = `M${xOf(t).toFixed(1)},${yOf(v).toFixed(1)}H${xOf(Math.min(next, d.end)).toFixed(1)}`;
      const join = i + 1 < s.length && Number.isFinite(s[i + 1][1]) ? `V${yOf(s[i + 1][1]).toFixed(1)}` : '';
      if (ok) good += seg + join; else bad += seg + join;
    }
    if (good) svg('path', { d: good, class: 'trend-line' }, root);
    if (bad) svg('path', { d: bad, class: 'trend-bad' }, root);
    if (trend.cursor !== null) {
      const t = Math.min(d.end, Math.max(d.start, trend.cursor));
      const x = xOf(t);
      svg('line', { x1: x, x2: x, y1: g.top, y2: g.bottom, class: 'trend-cursor' }, root);
      const v = valueAt(t);
      $('trend-cursor').textContent = `${plantTime(t)}  ${d.tag} = ${v === null ? 'no value' : quantity(v, d)}`;
    } else {
      $('trend-cursor').textContent = '';
    }
    $('trend-later').disabled = !trend.end;
    $('trend-now').disabled = !trend.end;
  }
  // The value the point held at time t: the last sample at or before it.
  function valueAt(t) {
    let v = null;
    for (const [st, sv] of trend.data.samples) {
      if (st > t) break;
      v = Number.isFinite(sv) ? sv : null;
    }
    return v;
  }
  orv.trendValueAt = valueAt;

  function openTrend(data) {
    trend.object = Number(data.object);
    trend.end = 0;
    trend.cursor = null;
    trend.data = null;
    $('trend-title').textContent = data.title ? `${data.title} (${data.tag})` : data.tag || data.name || '';
    $('trend').hidden = false;
    $('trend-chart').replaceChildren();
    layoutPicture();
    clearInterval(trend.timer);
    // Time moves on even while values stand still.
    trend.timer = setInterval(() => { if (!trend.end) loadTrend(); }, 2000);
    loadTrend();
  }
  function closeTrend() {
    trend.object = null;
    clearInterval(trend.timer);
    trend.timer = null;
    trend.data = null;
    orv.trend = null;
    $('trend').hidden = true;
    layoutPicture();
    canvas.focus();
  }
  $('trend-close').addEventListener('click', closeTrend);
  for (const b of $('trend-ranges').querySelectorAll('button')) {
    b.addEventListener('click', () => {
      trend.minutes = Number(b.dataset.minutes);
      for (const o of $('trend-ranges').querySelectorAll('button')) o.setAttribute('aria-pressed', String(o === b));
      loadTrend();
    });
  }
  function pan(direction) {
    if (!trend.data) return;
    const half = trend.minutes * 30000;
    const end = (trend.end || trend.data.end) + direction * half;
    trend.end = end >= trend.data.now ? 0 : end;
    loadTrend();
  }
  $('trend-earlier').addEventListener('click', () => pan(-1));
  $('trend-later').addEventListener('click', () => pan(1));
  $('trend-now').addEventListener('click', () => { trend.end = 0; loadTrend(); });
  $('trend-chart').addEventListener('mousemove', (e) => {
    if (!trend.data) return;
    const g = geometry();
    const x = e.clientX - $('trend-chart').getBoundingClientRect().left;
    const f = (x - g.left) / (g.right - g.left);
    if (f < 0 || f > 1) return;
    trend.cursor = trend.data.start + f * (trend.data.end - trend.data.start);
    drawTrend();
  });
  $('trend-chart').addEventListener('keydown', (e) => {
    const d = trend.data;
    if (!d) return;
    const step = (d.end - d.start) / 100;
    if (trend.cursor === null) trend.cursor = d.end;
    if (e.key === 'ArrowLeft') trend.cursor = Math.max(d.start, trend.cursor - step);
    else if (e.key === 'ArrowRight') trend.cursor = Math.min(d.end, trend.cursor + step);
    else if (e.key === 'Home') trend.cursor = d.start;
    else if (e.key === 'End') trend.cursor = d.end;
    else return;
    e.preventDefault();
    drawTrend();
  });
  new ResizeObserver(() => { if (trend.data) drawTrend(); }).observe($('trend-chart'));

  // --- start and end of a session ---------------------------------------------------------
  function start(info) {
    me = info;
    token = info.token;
    canvas.width = info.width;
    canvas.height = info.height;
    setZone(info.time_zone || 'UTC');
    $('zone').textContent = zone;
    const areas = (info.areas || []).length ? info.areas.join(', ') : 'none';
    $('who').textContent = `${info.user} · level ${info.level} · areas ${areas}`;
    idle.seconds = Number(info.idle_seconds) || 900;
    active();
    if (localStorage.getItem('orv.alarms') === 'closed') {
      $('alarms-toggle').setAttribute('aria-expanded', 'false');
      $('alarms-body').hidden = true;
    }
    show('app');
    layoutPicture();
    renderMenu();
    setConnected(true);
    openStream();
    loadAlarms();
    clearInterval(idle.timer);
    idle.timer = setInterval(tickHeader, 250);
    tickHeader();
    canvas.focus();
  }

  function ended(text) {
    if (trend.object !== null) closeTrend();
    if (conn.stream) conn.stream.close();
    conn.stream = null;
    token = null;
    clearInterval(idle.timer);
    sound.silence();
    $('ended-text').textContent = text || 'The session has ended.';
    show('ended');
  }
  async function logout(text) {
    await sending;
    if (token) await post('/api/logout').catch(() => {});
    ended(text);
  }
  $('logout').addEventListener('click', () => logout());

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
