// Tessel Studio: the effect's controls as the plug-in registered them, its Info strip and a live
// preview, all driven through the studio's JSON API. The page draws no figure of its own: every
// picture comes from the plug-in's render.
'use strict';

const $ = (id) => document.getElementById(id);

// ---- talking to the server --------------------------------------------------------------------

async function getJson(path) {
  const res = await fetch(path, { cache: 'no-store' });
  const body = await res.json();
  if (!res.ok) throw new Error(body.error || res.statusText);
  return body;
}

async function postJson(path, data) {
  const res = await fetch(path, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(data),
  });
  const body = await res.json();
  if (!res.ok) throw new Error(body.error || res.statusText);
  return body;
}

function say(text, isError) {
  const status = $('status');
  status.textContent = text;
  status.classList.toggle('error', !!isError);
}

// ---- state ----------------------------------------------------------------------------------------

let state = null;        // the last state the server sent

// body[data-busy] is "1" while edits, renders or time changes are outstanding, "0" when the page
// shows the latest state and picture.
function updateBusy() {
  const busy = editing || pendingEdits.size > 0 || preview.busy || preview.waiting !== null ||
    pendingTime.busy;
  document.body.dataset.busy = busy ? '1' : '0';
}
const rows = new Map();  // parameter index -> { row, update(control) }
let zoom = 'fit';

// ---- edits: in order, the latest value of each control, none lost ---------------------------------

const pendingEdits = new Map(); // index -> { value, quality }
let editing = false;

function edit(index, value, quality) {
  pendingEdits.delete(index); // keeps the order of the latest edit
  pendingEdits.set(index, { value, quality });
  updateBusy();
  if (!editing) runEdits();
}

async function runEdits() {
  editing = true;
  while (pendingEdits.size > 0) {
    const [index, { value, quality }] = pendingEdits.entries().next().value;
    pendingEdits.delete(index);
    try {
      applyState(await postJson('/api/param', { index, value }));
      if (pendingEdits.size === 0) say('');
    } catch (e) {
      say(e.message, true);
      try { applyState(await getJson('/api/state')); } catch (_) { /* the message above stands */ }
    }
    render(quality);
  }
  editing = false;
  updateBusy();
}

// ---- preview: one render in flight, only the newest waiting ----------------------------------------

const preview = { busy: false, waiting: null, url: null, count: 0 };

function render(quality) {
  if (preview.busy) { preview.waiting = quality; return; }
  preview.busy = true;
  updateBusy();
  renderNow(quality).finally(() => {
    preview.busy = false;
    const next = preview.waiting;
    preview.waiting = null;
    if (next) render(next);
    updateBusy();
  });
}

async function renderNow(quality) {
  try {
    const res = await fetch('/api/render?quality=' + quality, { cache: 'no-store' });
    if (res.status === 204) return; // superseded by a newer render on the server
    if (!res.ok) throw new Error((await res.json()).error || res.statusText);
    const blob = await res.blob();
    const url = URL.createObjectURL(blob);
    const img = $('frame');
    await new Promise((resolve) => { img.onload = resolve; img.onerror = resolve; img.src = url; });
    if (preview.url) URL.revokeObjectURL(preview.url);
    preview.url = url;
    preview.count += 1;
    img.dataset.quality = res.headers.get('X-Tessel-Quality') || quality;
    img.dataset.renders = String(preview.count);
    $('render-time').textContent = `${quality === 'draft' ? 'draft' : 'high'} · ${res.headers.get('X-Tessel-Render-Ms')} ms`;
  } catch (e) {
    say('render: ' + e.message, true);
  }
}

// ---- the controls panel ---------------------------------------------------------------------------

function el(tag, props, ...children) {
  const node = document.createElement(tag);
  Object.assign(node, props || {});
  for (const c of children) node.append(c);
  return node;
}

function round(v, decimals) {
  const f = Math.pow(10, decimals);
  return Math.round(v * f) / f;
}

// A number field that accepts the whole valid range; `commit` on change.
function numberField(c, step, commit) {
  const input = el('input', { type: 'number', step: String(step) });
  if (c.min !== undefined) input.min = c.min;
  if (c.max !== undefined) input.max = c.max;
  input.addEventListener('change', () => {
    const v = Number(input.value);
    if (input.value === '' || !Number.isFinite(v)) { say('expected a number', true); return; }
    commit(v);
  });
  return input;
}

function buildSlider(c, row, widget) {
  const integer = c.kind === 'integer';
  const step = integer ? 1 : Math.pow(10, -(c.precision || 1));
  const num = numberField(c, step, (v) => edit(c.index, v, 'high'));
  const range = el('input', { type: 'range', min: c.slider_min, max: c.slider_max, step: String(step) });
  range.setAttribute('aria-label', c.label);
  range.addEventListener('input', () => { num.value = range.value; edit(c.index, Number(range.value), 'draft'); });
  range.addEventListener('change', () => edit(c.index, Number(range.value), 'high'));
  widget.append(num);
  const extra = el('div', { className: 'extra' }, range);
  extra.hidden = c.folded;
  const twirl = row.querySelector('.twirl');
  twirl.textContent = c.folded ? '\u25B8' : '\u25BE';
  twirl.addEventListener('click', () => {
    extra.hidden = !extra.hidden;
    twirl.textContent = extra.hidden ? '\u25B8' : '\u25BE';
  });
  row.append(extra);
  return (cc) => {
    if (document.activeElement !== num) num.value = cc.value;
    if (!range.matches(':active')) range.value = cc.value;
    num.disabled = range.disabled = !cc.enabled;
  };
}

function buildAngle(c, widget) {
  const num = numberField(c, 0.1, (v) => edit(c.index, v, 'high'));
  const dial = el('div', { className: 'dial', title: 'drag to turn' });
  let dragging = false;
  const angleAt = (e) => {
    const r = dial.getBoundingClientRect();
    const dx = e.clientX - (r.left + r.width / 2), dy = e.clientY - (r.top + r.height / 2);
    let deg = Math.atan2(dx, -dy) * 180 / Math.PI; // 0 up, clockwise
    if (deg < 0) deg += 360;
    return round(deg, 1);
  };
  dial.addEventListener('pointerdown', (e) => {
    if (num.disabled) return;
    dragging = true;
    dial.setPointerCapture(e.pointerId);
  });
  dial.addEventListener('pointermove', (e) => {
    if (!dragging) return;
    const v = angleAt(e);
    num.value = v;
    dial.style.setProperty('--angle', v + 'deg');
    edit(c.index, v, 'draft');
  });
  const end = (e) => {
    if (!dragging) return;
    dragging = false;
    edit(c.index, angleAt(e), 'high');
  };
  dial.addEventListener('pointerup', end);
  dial.addEventListener('pointercancel', end);
  widget.append(num, dial);
  return (cc) => {
    if (document.activeElement !== num) num.value = cc.value;
    if (!dragging) dial.style.setProperty('--angle', cc.value + 'deg');
    num.disabled = !cc.enabled;
  };
}

function buildCheckbox(c, widget) {
  const box = el('input', { type: 'checkbox' });
  box.addEventListener('change', () => edit(c.index, box.checked, 'high'));
  widget.append(el('label', {}, box, ' ' + (c.text || '')));
  return (cc) => { box.checked = cc.value; box.disabled = !cc.enabled; };
}

function buildColor(c, widget) {
  const pick = el('input', { type: 'color' });
  pick.setAttribute('aria-label', c.label);
  pick.addEventListener('input', () => edit(c.index, pick.value, 'draft'));
  pick.addEventListener('change', () => edit(c.index, pick.value, 'high'));
  const hex = el('span', { className: 'hex' });
  widget.append(pick, hex);
  return (cc) => { pick.value = cc.value; hex.textContent = cc.value; pick.disabled = !cc.enabled; };
}

function buildSelect(c, widget, options, toValue, fromValue) {
  const select = el('select');
  select.setAttribute('aria-label', c.label);
  for (const o of options) select.append(o);
  select.addEventListener('change', () => edit(c.index, toValue(select.value), 'high'));
  widget.append(select);
  return (cc, opts) => {
    if (opts) { select.replaceChildren(...opts); }
    select.value = fromValue(cc.value);
    select.disabled = !cc.enabled;
  };
}

function buildPopup(c, widget) {
  // Dividers are shown as separators that cannot be chosen.
  const options = c.items.map((item, k) => item.divider
    ? el('option', { disabled: true, value: '', textContent: '\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500' })
    : el('option', { value: String(k + 1), textContent: item.text }));
  return buildSelect(c, widget, options, (v) => Number(v), (v) => String(v));
}

function buildPath(c, widget) {
  const options = c.items.map((text, k) => el('option', { value: String(k), textContent: text }));
  const update = buildSelect(c, widget, options, (v) => Number(v), (v) => String(v));
  return (cc) => update(cc, cc.items.map((text, k) => el('option', { value: String(k), textContent: text })));
}

function layerOptions() {
  return [el('option', { value: '', textContent: 'None' }),
    ...state.files.map((f) => el('option', { value: f, textContent: f }))];
}

function buildLayer(c, widget) {
  const update = buildSelect(c, widget, layerOptions(), (v) => (v === '' ? null : v), (v) => (v === null ? '' : v));
  return (cc) => update(cc, layerOptions());
}

function buildPoint(c, widget) {
  const x = el('input', { type: 'number', step: '0.1' });
  const y = el('input', { type: 'number', step: '0.1' });
  x.setAttribute('aria-label', c.label + ' x');
  y.setAttribute('aria-label', c.label + ' y');
  const commit = () => edit(c.index, [Number(x.value), Number(y.value)], 'high');
  x.addEventListener('change', commit);
  y.addEventListener('change', commit);
  widget.append('x', x, 'y', y);
  return (cc) => {
    if (document.activeElement !== x) x.value = round(cc.value[0], 2);
    if (document.activeElement !== y) y.value = round(cc.value[1], 2);
    x.disabled = y.disabled = !cc.enabled;
  };
}

function buildInfoStrip(c) {
  const canvas = el('canvas', { id: 'info-strip', width: c.width, height: c.height });
  canvas.title = 'the plug-in draws this strip; clicks go to it as click events';
  canvas.addEventListener('click', async (e) => {
    const h = Math.round(e.offsetX), v = Math.round(e.offsetY);
    try {
      const answer = await postJson('/api/info/click', { h, v });
      drawInfo(answer.draw);
      const opened = answer.opened.map((o) => o.what === 'help'
        ? `opened the help of product ${o.product}`
        : `showed the about box "${o.title}": ${o.text}`);
      $('info-opened').textContent = opened.join('; ');
      say(`Info strip: click at (${h}, ${v}) sent to the plug-in; it answered ${answer.answer}` +
          (opened.length ? ` and ${opened.join('; ')}` : ''));
    } catch (err) { say(err.message, true); }
  });
  let asking = false;
  canvas.addEventListener('mousemove', async (e) => {
    if (asking) return;
    asking = true;
    try {
      const answer = await getJson(`/api/info/cursor?h=${Math.round(e.offsetX)}&v=${Math.round(e.offsetY)}`);
      canvas.style.cursor = answer.cursor === 23 ? 'pointer' : 'default';
    } catch (_) { /* the cursor stays */ }
    asking = false;
  });
  return el('div', { className: 'info-row' }, canvas, el('div', { id: 'info-opened' }));
}

// Paints what was drawn through the host's drawing context, in drawing order: the plug-in's text and
// the buttons of the companion libraries it handed the context to.
function drawInfo(draw) {
  const canvas = $('info-strip');
  if (!canvas) return;
  const g = canvas.getContext('2d');
  g.fillStyle = draw.background;
  g.fillRect(0, 0, canvas.width, canvas.height);
  g.textBaseline = 'top';
  g.textAlign = 'left';
  for (const c of draw.calls) {
    g.fillStyle = c.color;
    if (c.op === 'fill') {
      g.fillRect(c.left, c.top, c.right - c.left, c.bottom - c.top);
    } else if (c.op === 'line') {
      // A one-pixel line through pixel centres, both ends included.
      g.strokeStyle = c.color;
      g.lineWidth = 1;
      g.beginPath();
      g.moveTo(c.x0 + 0.5, c.y0 + 0.5);
      g.lineTo(c.x1 + 0.5, c.y1 + 0.5);
      g.stroke();
      g.fillRect(c.x0, c.y0, 1, 1);
      g.fillRect(c.x1, c.y1, 1, 1);
    } else if (c.op === 'text') {
      const f = c.font || { height: 12, weight: 400, italic: false, face: '' };
      const size = Math.abs(f.height) || 12;
      g.font = `${f.italic ? 'italic ' : ''}${f.weight || 400} ${size}px "${f.face}", sans-serif`;
      g.fillText(c.text, c.x, c.y);
      if (f.underline) g.fillRect(c.x, c.y + size, g.measureText(c.text).width, 1);
    }
  }
  canvas.dataset.calls = String(draw.calls.length);
}

function buildControl(c) {
  const row = el('div', { className: 'control' });
  row.dataset.index = c.index;
  row.dataset.label = c.label;
  const kf = el('button', { type: 'button', className: 'kf', title: 'Keyframe at the current time', textContent: '\u25C7' });
  kf.classList.toggle('absent', !state.time);
  kf.addEventListener('click', () => toggleKeyframe(c.index));
  const label = el('span', { className: 'label' });
  const widget = el('span', { className: 'widget' });
  row.append(kf, el('button', { type: 'button', className: 'twirl', tabIndex: -1 }), label, widget);
  let update = () => {};
  switch (c.kind) {
    case 'slider': case 'integer': update = buildSlider(c, row, widget); break;
    case 'angle': update = buildAngle(c, widget); break;
    case 'checkbox': update = buildCheckbox(c, widget); break;
    case 'color': update = buildColor(c, widget); break;
    case 'popup': update = buildPopup(c, widget); break;
    case 'path': update = buildPath(c, widget); break;
    case 'layer': update = buildLayer(c, widget); break;
    case 'point': update = buildPoint(c, widget); break;
    default: break;
  }
  const full = (cc) => {
    label.textContent = cc.shown_label;
    label.title = cc.shown_label === cc.label ? cc.label : `${cc.shown_label} (registered as "${cc.label}")`;
    row.classList.toggle('disabled', !cc.enabled);
    row.classList.toggle('renamed', cc.shown_label !== cc.label);
    row.classList.toggle('keyed', !!(cc.keyframes && cc.keyframes.length));
    kf.classList.toggle('on', !!(cc.keyframes && cc.keyframes.length));
    kf.classList.toggle('here', !!cc.key_here);
    kf.textContent = cc.key_here ? '\u25C6' : '\u25C7';
    kf.disabled = !cc.enabled;
    update(cc);
  };
  rows.set(c.index, { row, update: full });
  return row;
}

// Builds the panel once, nesting controls in the groups the plug-in registered.
function buildPanel() {
  const root = $('controls');
  root.replaceChildren();
  const stack = [root];
  for (const c of state.controls) {
    const parent = stack[stack.length - 1];
    if (c.kind === 'group') {
      const body = el('div', { className: 'body' });
      const group = el('details', { className: 'group', open: !c.folded }, el('summary', { textContent: c.label }), body);
      group.dataset.label = c.label;
      parent.append(group);
      stack.push(body);
    } else if (c.kind === 'group-end') {
      if (stack.length > 1) stack.pop();
    } else if (c.kind === 'custom') {
      parent.append(buildInfoStrip(c));
    } else {
      parent.append(buildControl(c));
    }
  }
}

// ---- preview handles for point controls --------------------------------------------------------------

function scale() {
  if (zoom !== 'fit') return Number(zoom);
  const vp = $('viewport');
  const s = Math.min((vp.clientWidth - 32) / state.scene.width, (vp.clientHeight - 32) / state.scene.height);
  return Math.max(0.05, Math.min(s, 4));
}

function layoutStage() {
  const s = scale();
  const stage = $('stage');
  stage.style.width = `${state.scene.width * s}px`;
  stage.style.height = `${state.scene.height * s}px`;
  const handles = $('handles');
  for (const c of state.controls) {
    if (c.kind !== 'point') continue;
    let h = handles.querySelector(`[data-index="${c.index}"]`);
    if (!h) {
      h = el('div', { className: 'handle' }, el('span', { className: 'tip', textContent: c.label }));
      h.dataset.index = c.index;
      h.dataset.label = c.label;
      h.setAttribute('aria-label', c.label + ' handle');
      attachHandle(h, c.index);
      handles.append(h);
    }
    if (h.dataset.dragging) continue;
    h.style.left = `${c.value[0] * s}px`;
    h.style.top = `${c.value[1] * s}px`;
    h.classList.toggle('disabled', !c.enabled);
    h.querySelector('.tip').textContent = c.shown_label;
  }
}

function attachHandle(h, index) {
  const at = (e) => {
    const r = $('stage').getBoundingClientRect();
    const s = scale();
    return [round((e.clientX - r.left) / s, 1), round((e.clientY - r.top) / s, 1)];
  };
  h.addEventListener('pointerdown', (e) => {
    h.dataset.dragging = '1';
    h.setPointerCapture(e.pointerId);
    e.preventDefault();
  });
  h.addEventListener('pointermove', (e) => {
    if (!h.dataset.dragging) return;
    const p = at(e);
    const s = scale();
    h.style.left = `${p[0] * s}px`;
    h.style.top = `${p[1] * s}px`;
    edit(index, p, 'draft');
  });
  const end = (e) => {
    if (!h.dataset.dragging) return;
    delete h.dataset.dragging;
    edit(index, at(e), 'high');
  };
  h.addEventListener('pointerup', end);
  h.addEventListener('pointercancel', end);
}

// ---- time and keyframes ---------------------------------------------------------------------------

let playing = null;

function updateTimebar() {
  const t = state.time;
  if (!t) { $('timebar').hidden = true; return; }
  $('timebar').hidden = false;
  $('export-range-box').hidden = false;
  const slider = $('time');
  slider.max = String(Math.max(0, t.frames - 1));
  if (!slider.matches(':active')) slider.value = String(t.frame);
  $('time-label').textContent = `frame ${t.frame} / ${t.frames} · ${t.seconds.toFixed(3)} s · ${t.fps_text} fps`;
}

const pendingTime = { busy: false, frame: null, quality: 'high' };

async function setFrame(frame, quality) {
  pendingTime.frame = frame;
  pendingTime.quality = quality;
  if (pendingTime.busy) return;
  pendingTime.busy = true;
  updateBusy();
  while (pendingTime.frame !== null) {
    const f = pendingTime.frame;
    pendingTime.frame = null;
    try {
      applyState(await postJson('/api/time', { frame: f }));
      // The quality wished for now: a stop of Play or a release of the time bar while this frame was
      // on its way asks for high quality, which a draft render must not overtake.
      render(pendingTime.quality);
    } catch (e) { say(e.message, true); }
  }
  pendingTime.busy = false;
  updateBusy();
}

async function toggleKeyframe(index) {
  try {
    applyState(await postJson('/api/keyframe', { index }));
    render('high');
  } catch (e) { say(e.message, true); }
}

function togglePlay() {
  if (playing) {
    clearInterval(playing);
    playing = null;
    $('play').textContent = '\u25B6';
    pendingTime.quality = 'high';
    render('high');
    return;
  }
  $('play').textContent = '\u275A\u275A';
  playing = setInterval(() => {
    if (pendingTime.busy || preview.busy) return; // play no faster than frames arrive
    const t = state.time;
    setFrame((t.frame + 1) % t.frames, 'draft');
  }, 1000 / Math.min(60, state.time.fps));
}

// ---- the whole state --------------------------------------------------------------------------------

function applyState(next) {
  const first = state === null;
  state = next;
  if (first) buildPanel();
  $('scene-name').textContent = `${state.scene.name} · ${state.scene.folder}`;
  if (!$('save-name').value) $('save-name').value = state.scene.name;
  if (!$('export-name').value) $('export-name').value = state.scene.name.replace(/\.json$/i, '') + '.png';
  $('depth').value = String(state.scene.depth);
  $('quality').value = state.scene.quality;
  const sizeText = state.scene.frame_width === state.scene.width && state.scene.frame_height === state.scene.height
    ? `${state.scene.width} \u00D7 ${state.scene.height}`
    : `${state.scene.width} \u00D7 ${state.scene.height} (frame ${state.scene.frame_width} \u00D7 ${state.scene.frame_height})`;
  $('frame-size').textContent = sizeText;
  for (const c of state.controls) {
    const r = rows.get(c.index);
    if (r) r.update(c);
  }
  layoutStage();
  updateTimebar();
}

async function start() {
  try {
    applyState(await getJson('/api/state'));
    drawInfo(await getJson('/api/info'));
    render('high');
  } catch (e) {
    say('cannot reach the studio: ' + e.message, true);
    return;
  }
  $('zoom').addEventListener('change', () => { zoom = $('zoom').value; layoutStage(); });
  window.addEventListener('resize', () => { if (zoom === 'fit') layoutStage(); });
  const sceneSetting = (key, value) => postJson('/api/scene', { [key]: value })
    .then((s) => { applyState(s); render('high'); }).catch((e) => say(e.message, true));
  $('depth').addEventListener('change', () => sceneSetting('depth', Number($('depth').value)));
  $('quality').addEventListener('change', () => sceneSetting('quality', $('quality').value));
  $('time').addEventListener('input', () => setFrame(Number($('time').value), 'draft'));
  $('time').addEventListener('change', () => setFrame(Number($('time').value), 'high'));
  $('play').addEventListener('click', togglePlay);
  $('save').addEventListener('click', async () => {
    try {
      const r = await postJson('/api/save', { name: $('save-name').value });
      applyState(await getJson('/api/state'));
      say(`saved ${r.path}`);
    } catch (e) { say(e.message, true); }
  });
  $('export').addEventListener('click', async () => {
    try {
      const body = { name: $('export-name').value };
      if ($('export-range').value) body.frames = $('export-range').value;
      say('exporting\u2026');
      const r = await postJson('/api/export', body);
      say(`exported ${r.files ? r.files + ' frames to ' : ''}${r.path}`);
    } catch (e) { say(e.message, true); }
  });
}

start();
