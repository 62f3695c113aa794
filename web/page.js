// The page: a file chosen or dropped goes to the worker with the slider's
// switch; what comes back is drawn, offered for download and said in the
// console panel, in the tool's own words.
'use strict';
const wasm = Uint8Array.from(atob(WASM_BASE64), (c) => c.charCodeAt(0)).buffer;
const workerUrl = URL.createObjectURL(new Blob([WORKER_SOURCE], { type: 'text/javascript' }));
const $ = (id) => document.getElementById(id);
let worker = null;
let busy = false;
let current = null; // { name, bytes (ArrayBuffer or null), size }
let job = 0;
const downloads = { pcx: null, png: null };

// The output's name: the part of the name before its last dot, where that
// dot is neither first nor last, then "-grau.pcx".
function stemOf(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 && dot < name.length - 1 ? name.slice(0, dot) : name;
}

// v > 0 brightens (/H:v), v < 0 darkens (/D:-v), 0 leaves the palette.
function switchFor(v) {
  return v > 0 ? `/H:${v}` : v < 0 ? `/D:${-v}` : null;
}

// Each line from its last carriage return on, as a terminal leaves it.
function shown(text) {
  return text.replace(/^\n+|\n+$/g, '').split('\n').map((line) => line.slice(line.lastIndexOf('\r') + 1)).join('\n');
}

function setState(state, exit) {
  document.body.dataset.state = state;
  document.body.dataset.exit = exit === undefined ? '' : String(exit);
}

function offer(kind, blob, name) {
  const link = $(`download-${kind}`);
  if (downloads[kind]) URL.revokeObjectURL(downloads[kind]);
  downloads[kind] = blob ? URL.createObjectURL(blob) : null;
  if (blob) {
    link.href = downloads[kind];
    link.download = name;
    link.hidden = false;
  } else {
    link.removeAttribute('href');
    link.hidden = true;
  }
}

function draw(canvasId, captionId, label, picture, width, height, box) {
  const canvas = $(canvasId);
  canvas.width = picture.width;
  canvas.height = picture.height;
  canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(picture.rgba.buffer), picture.width, picture.height), 0, 0);
  canvas.style.width = `${box.width}px`;
  canvas.style.height = `${box.height}px`;
  $(captionId).textContent = `${label}: ${width} × ${height}`;
}

// The displayed size both pictures share: the result's shape, as large as
// the column allows, small images enlarged so that the blocks show.
function displayBox(width, height) {
  const column = Math.max(160, $('input-preview').parentElement.clientWidth);
  const tall = Math.max(160, Math.floor(window.innerHeight * 0.6));
  const scale = Math.min(column / width, tall / height);
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

function newWorker() {
  if (worker) worker.terminate();
  worker = new Worker(workerUrl);
  worker.onmessage = (event) => answered(event.data);
  worker.onerror = (event) => { event.preventDefault(); failedInside(job); };
}

function start() {
  if (!current) return;
  if (busy || !worker) newWorker(); // a conversion under way is given up
  busy = true;
  job += 1;
  setState('converting');
  $('progress').value = 0;
  const dpr = window.devicePixelRatio || 1;
  const message = {
    id: job,
    wasm,
    name: current.name,
    output: `${stemOf(current.name)}-grau.pcx`,
    switchArgument: switchFor(Number($('brightness').value)),
    bytes: current.bytes ? current.bytes.slice(0) : null,
    size: current.size,
    maxWidth: Math.ceil(window.innerWidth * dpr),
    maxHeight: Math.ceil(window.innerHeight * dpr),
  };
  worker.postMessage(message, message.bytes ? [message.bytes] : []);
}

// The module itself failed (its memory could not grow): the tool's word for
// that, from a fresh module that is not handed the bytes.
function failedInside(id) {
  if (id !== job || !current) return;
  current = { name: current.name, bytes: null, size: current.size };
  busy = false;
  worker = null;
  start();
}

function answered(m) {
  if (m.id !== job) return;
  if (m.type === 'progress') {
    $('progress').value = m.last === 0 ? 1 : m.row / m.last;
    return;
  }
  if (m.type === 'error') {
    failedInside(m.id);
    return;
  }
  busy = false;
  $('messages').textContent = shown(m.text);
  const ok = m.code === 0 || m.code === 5;
  const stem = stemOf(current.name);
  offer('pcx', ok ? new Blob([m.pcx], { type: 'image/x-pcx' }) : null, `${stem}-grau.pcx`);
  offer('png', ok && m.png ? m.png : null, `${stem}-grau.png`);
  if (ok) {
    const view = new DataView(m.pcx.buffer);
    const width = view.getUint16(12, true) + 1, height = view.getUint16(14, true) + 1;
    const box = displayBox(width, height);
    if (m.inputPreview) {
      const h = new DataView(current.header);
      const inWidth = ((h.getUint16(8, true) - h.getUint16(4, true)) & 0xFFFF) + 1;
      const inHeight = ((h.getUint16(10, true) - h.getUint16(6, true)) & 0xFFFF) + 1;
      draw('input-preview', 'input-size', 'Gedithertes Bild', m.inputPreview, inWidth, inHeight, box);
    }
    if (m.resultPreview) draw('result-preview', 'result-size', 'Graustufenbild', m.resultPreview, width, height, box);
    $('progress').value = 1;
  }
  setState(ok ? 'done' : 'failed', m.code);
}

async function choose(file) {
  if (!file) return;
  let bytes = null;
  try {
    bytes = await file.arrayBuffer();
  } catch (e) {
    bytes = null; // too big for this browser: the tool says so
  }
  const header = new ArrayBuffer(128);
  if (bytes) new Uint8Array(header).set(new Uint8Array(bytes, 0, Math.min(128, bytes.byteLength)));
  current = { name: file.name, bytes, size: file.size, header };
  start();
}

$('file').addEventListener('change', () => choose($('file').files[0]));
$('brightness').addEventListener('input', () => {
  $('brightness-value').textContent = $('brightness').value;
  start();
});
document.body.addEventListener('dragover', (e) => { e.preventDefault(); document.body.classList.add('dragging'); });
document.body.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
document.body.addEventListener('drop', (e) => {
  e.preventDefault();
  document.body.classList.remove('dragging');
  choose(e.dataTransfer.files[0]);
});
