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
