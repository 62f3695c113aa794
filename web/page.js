// The page: the files chosen or dropped are converted one after another by
// the worker, each once, without a switch; the slider then only patches the
// palette (the PCX header's, the PNG's) and redraws, since a switch changes
// nothing else. What the tool says stands in the console panel, its last
// line in the status line (and, for a failure or a warning, in the alert).
'use strict';
const simd = takesSimd();
const wasm = Uint8Array.from(atob(simd ? WASM_SIMD_BASE64 : WASM_BASE64), (c) => c.charCodeAt(0)).buffer;
document.documentElement.dataset.module = simd ? 'simd' : 'plain'; // for the tests
const workerUrl = URL.createObjectURL(new Blob([WORKER_SOURCE], { type: 'text/javascript' }));
const $ = (id) => document.getElementById(id);

// The slider's ends: past them the palette no longer changes.
const LOWEST = -230;
const HIGHEST = 239;
const SWITCHES = Array.from({ length: HIGHEST - LOWEST + 1 }, (_, i) => switchFor(LOWEST + i));

let worker = null; // converts
let previewer = null; // makes the input's picture meanwhile
let batch = []; // the files of the last choice, in the order given
let shown = null; // the file whose result the page shows
let chosen = false; // whether a row was chosen during the batch
let job = 0;
const urls = new Set();
let drawn = { file: null, slot: null }; // what the pictures show

// v > 0 brightens (/H:v), v < 0 darkens (/D:-v), 0 leaves the palette.
function switchFor(v) {
  return v > 0 ? `/H:${v}` : v < 0 ? `/D:${-v}` : null;
}

// The name without its extension: the part before its last dot, where that
// dot is neither first nor last; else the whole name. The callers add
// "-grau" and what follows.
function stemOf(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 && dot < name.length - 1 ? name.slice(0, dot) : name;
}

// Each line from its last carriage return on, as a terminal leaves it.
function shownText(text) {
  return text.replace(/^\n+|\n+$/g, '').split('\n').map((line) => line.slice(line.lastIndexOf('\r') + 1)).join('\n');
}

function lastLine(text) {
  const lines = shownText(text).split('\n');
  return lines[lines.length - 1];
}

const value = () => Number($('brightness').value);
const slot = () => value() - LOWEST;

// --- What a converted file offers, in the slider's palette ----------------

function palette(file) {
  return file.palettes.subarray(48 * slot(), 48 * slot() + 48);
}

function pcxParts(file) {
  const header = file.pcx.slice(0, 128);
  header.set(palette(file), file.paletteAt);
  return [header, file.pcx.subarray(128)];
}

// The CRC of A followed by B from the CRCs of both and B's length (zlib's
// crc32_combine): a zip entry's CRC after a new palette, without reading
// the body again.
function crc32Combine(crcA, crcB, lengthB) {
  const times = (matrix, vector) => {
    let sum = 0;
    for (let i = 0; vector; i++, vector >>>= 1) if (vector & 1) sum ^= matrix[i];
    return sum >>> 0;
  };
  const square = (matrix) => matrix.map((row) => times(matrix, row));
  let odd = [0xEDB88320];
  for (let i = 1, row = 1; i < 32; i++, row <<= 1) odd.push(row >>> 0);
  let even = square(odd);
  odd = square(even);
  let crc = crcA;
  let n = lengthB;
  while (n) {
    even = square(odd);
    if (n & 1) crc = times(even, crc);
    n = Math.floor(n / 2);
    if (!n) break;
    odd = square(even);
    if (n & 1) crc = times(odd, crc);
    n = Math.floor(n / 2);
  }
  return (crc ^ crcB) >>> 0;
}


// The result as a PNG of four bits a pixel: the worker's compressed rows,
// the slider's palette.
function pngParts(file) {
  const header = new Uint8Array(13);
  const view = new DataView(header.buffer);
  view.setUint32(0, file.levels.width);
  view.setUint32(4, file.levels.height);
  header.set([4, 3, 0, 0, 0], 8); // four bits, palette, deflate, no filter method, no interlace
  return [new Uint8Array([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]), chunk('IHDR', header),
    chunk('PLTE', palette(file)), file.idat, chunk('IEND', new Uint8Array(0))];
}

// A result's body (all but its 128-byte header) compressed once, for the
// zip, and its CRC.
async function compressBody(file) {
  const body = file.pcx.subarray(128);
  const stream = new Blob([body]).stream().pipeThrough(new CompressionStream('deflate-raw'));
  file.deflated = new Uint8Array(await new Response(stream).arrayBuffer());
  file.bodyCrc = crc32(body);
}

// One zip of every converted result. Each entry's data is one deflate
// stream of two parts: the header, in the slider's palette, as a stored
// block, then the body's blocks, compressed once: a new palette rebuilds
// the zip from the same bytes, with its CRC got by combining, and nothing
// compressed again.
function zipBlob(files) {
  const parts = [];
  const central = [];
  const taken = new Map();
  let offset = 0;
  for (const file of files) {
    const stem = `${stemOf(file.name)}-grau`;
    const n = (taken.get(stem) || 0) + 1;
    taken.set(stem, n);
    const name = new TextEncoder().encode(n === 1 ? `${stem}.pcx` : `${stem}-${n}.pcx`);
    const [header, body] = pcxParts(file);
    const crc = crc32Combine(crc32(header), file.bodyCrc, body.length);
    // A stored block, not the last: BFINAL 0, BTYPE 00, then LEN and NLEN.
    const stored = new Uint8Array([0x00, header.length & 0xFF, header.length >> 8, ~header.length & 0xFF,
      (~header.length >> 8) & 0xFF]);
    const packed = stored.length + header.length + file.deflated.length;
    const size = header.length + body.length;
    const local = new Uint8Array(30 + name.length);
    const l = new DataView(local.buffer);
    l.setUint32(0, 0x04034B50, true);
    l.setUint16(4, 20, true);
    l.setUint16(6, 0x0800, true); // names in UTF-8
    l.setUint16(8, 8, true); // deflate
    l.setUint32(14, crc, true);
    l.setUint32(18, packed, true);
    l.setUint32(22, size, true);
    l.setUint16(26, name.length, true);
    local.set(name, 30);
    const entry = new Uint8Array(46 + name.length);
    const c = new DataView(entry.buffer);
    c.setUint32(0, 0x02014B50, true);
    c.setUint16(4, 20, true);
    c.setUint16(6, 20, true);
    c.setUint16(8, 0x0800, true);
    c.setUint16(10, 8, true);
    c.setUint32(16, crc, true);
    c.setUint32(20, packed, true);
    c.setUint32(24, size, true);
    c.setUint16(28, name.length, true);
    c.setUint32(42, offset, true);
    entry.set(name, 46);
    parts.push(local, stored, header, file.deflated);
    central.push(entry);
    offset += local.length + packed;
  }
  const centralSize = central.reduce((s, e) => s + e.length, 0);
  const end = new Uint8Array(22);
  const e = new DataView(end.buffer);
  e.setUint32(0, 0x06054B50, true);
  e.setUint16(8, central.length, true);
  e.setUint16(10, central.length, true);
  e.setUint32(12, centralSize, true);
  e.setUint32(16, offset, true);
  return new Blob([...parts, ...central, end], { type: 'application/zip' });
}

function link(a, blob, name) {
  if (a.dataset.url) {
    URL.revokeObjectURL(a.dataset.url);
    urls.delete(a.dataset.url);
    delete a.dataset.url;
  }
  if (blob) {
    const url = URL.createObjectURL(blob);
    urls.add(url);
    a.dataset.url = url;
    a.href = url;
    a.download = name;
  } else {
    a.removeAttribute('href');
    a.removeAttribute('download');
  }
}

// A PNG link before its first use: made then, and followed.
function lazyPng(a, file) {
  link(a, null);
  a.href = '#';
  a.download = `${stemOf(file.name)}-grau.png`;
}

function offer(a, file, kind) {
  const ok = file && (file.state === 'done' || file.state === 'warning');
  const stem = file ? stemOf(file.name) : '';
  if (!ok) {
    link(a, null);
  } else if (kind === 'pcx') {
    link(a, new Blob(pcxParts(file), { type: 'image/x-pcx' }), `${stem}-grau.pcx`);
  } else if (file.idat) {
    link(a, new Blob(pngParts(file), { type: 'image/png' }), `${stem}-grau.png`);
  } else {
    lazyPng(a, file);
  }
  a.dataset.file = file ? String(file.index) : '';
}

function offerAll() {
  for (const file of batch) {
    offer(file.li.querySelector('a[data-kind=pcx]'), file, 'pcx');
    offer(file.li.querySelector('a[data-kind=png]'), file, 'png');
  }
  offer($('download-pcx'), shown, 'pcx');
  offer($('download-png'), shown, 'png');
  const converted = batch.filter((f) => f.state === 'done' || f.state === 'warning');
  const zip = $('download-zip');
  const ended = batch.length > 1 && !batch.some((f) => f.state === 'waiting' || f.state === 'converting');
  if (ended && converted.length && converted.every((f) => f.deflated)) {
    link(zip, zipBlob(converted), 'kolvex-grau.zip');
    zip.hidden = false;
  } else if (ended && converted.length) {
    // Offered once every body is compressed, which takes a moment.
    link(zip, null);
    zip.hidden = true;
    const those = batch;
    Promise.all(converted.map((f) => f.deflated || f.compressing || (f.compressing = compressBody(f))))
      .then(() => { if (batch === those) offerAll(); });
  } else {
    link(zip, null);
    zip.hidden = true;
  }
}

// --- The pictures --------------------------------------------------------

// The pictures' box in CSS pixels: the column's width, and at most most of
// the window's height.
function box() {
  const column = document.querySelector('.pictures figure');
  const width = Math.max(160, (column && column.clientWidth) || Math.min(window.innerWidth - 32, 560));
  return { width, height: Math.max(160, Math.floor(window.innerHeight * 0.7)) };
}

// Shows a preview of w x h pixels of a picture of width x height: at its
// own size where it was reduced to the box (one pixel a device pixel),
// enlarged to the box by nearest neighbours where it is the picture itself.
function place(canvas, w, h, width, height, label) {
  canvas.width = w;
  canvas.height = h;
  const b = box();
  const reduced = w < width || h < height;
  const dpr = window.devicePixelRatio || 1;
  const scale = reduced ? 1 / dpr : Math.min(b.width / w, b.height / h);
  canvas.style.maxWidth = `${w * scale}px`;
  canvas.style.aspectRatio = `${w} / ${h}`;
  canvas.classList.toggle('enlarged', !reduced);
  canvas.setAttribute('aria-label', `${label}: ${width} × ${height} Bildpunkte`);
}

// A preview in its box: the grey of each of its pixels from greyAt(i),
// and its size below it; an empty canvas while there is none.
function paint(canvas, p, label, sizeId, greyAt) {
  if (!p) {
    canvas.width = canvas.height = 0;
    return;
  }
  place(canvas, p.w, p.h, p.width, p.height, label);
  const rgba = new Uint8ClampedArray(4 * p.w * p.h);
  for (let i = 0; i < p.w * p.h; i++) {
    rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = greyAt(i);
    rgba[4 * i + 3] = 255;
  }
  canvas.getContext('2d').putImageData(new ImageData(rgba, p.w, p.h), 0, 0);
  $(sizeId).textContent = `${label}: ${p.width} × ${p.height}`;
}

function drawInput(file) {
  const p = file.input;
  paint($('input-preview'), p, 'Gedithertes Bild', 'input-size', (i) => p.grey[i]);
}

// The result in the slider's palette: each preview pixel the mean of the
// palette's greys over the levels it covers.
function drawResult(file) {
  const r = file.levels;
  const greys = r ? palette(file).filter((_, i) => i % 3 === 0) : [];
  paint($('result-preview'), r, 'Graustufenbild', 'result-size', (i) => {
    let sum = 0;
    let n = 0;
    for (let level = 0, c = 16 * i; level < 16; level++) {
      const k = r.counts[c + level];
      if (k) {
        sum += k * greys[level];
        n += k;
      }
    }
    return n ? Math.floor((sum + n / 2) / n) : 0;
  });
}

// --- What the page says --------------------------------------------------

function textOf(file) {
  if (!file.heads) return '';
  return file.heads[slot()] + file.text.slice(file.heads[-LOWEST].length);
}

function stateWord(file) {
  return { waiting: 'wartet', converting: 'wird konvertiert', done: 'fertig', warning: 'Warnung', failed: 'Fehler' }[file.state];
}

// Sets a data attribute where it changes, so that whoever watches the
// states sees each change once.
function mark(element, key, to) {
  if (element.dataset[key] !== to) element.dataset[key] = to;
}

function render() {
  const body = document.body;
  const state = shown ? (shown.state === 'waiting' ? 'converting' : shown.state) : 'idle';
  mark(body, 'state', state);
  mark(body, 'exit', shown && shown.exit !== null ? String(shown.exit) : '');
  mark(body, 'switch', switchFor(value()) || '');
  $('shown-name').textContent = shown ? shown.name : '–';
  const text = shown ? textOf(shown) : '';
  $('messages').textContent = state === 'converting' ? '' : shownText(text);
  $('alert').textContent = state === 'failed' || state === 'warning' ? lastLine(text) : '';
  const running = batch.find((f) => f.state === 'converting');
  const position = running ? ` (${batch.indexOf(running) + 1} von ${batch.length})` : '';
  $('status').textContent = running
    ? `Konvertiere ${running.name}${position} …` + (shown && shown !== running && text ? ` Gezeigt: ${shown.name}: ${lastLine(text)}` : '')
    : shown ? `${shown.name}: ${lastLine(text)}` : 'Noch kein Bild gewählt.';
  $('cancel').disabled = !running;
  $('files').setAttribute('aria-busy', running ? 'true' : 'false');
  for (const file of batch) {
    mark(file.li, 'state', file.state === 'waiting' ? 'converting' : file.state);
    mark(file.li, 'exit', file.exit === null ? '' : String(file.exit));
    file.li.querySelector('.state').textContent = stateWord(file);
    if (file === shown) file.li.setAttribute('aria-current', 'true');
    else file.li.removeAttribute('aria-current');
  }
  if (shown && (state === 'done' || state === 'warning')) {
    if (drawn.file !== shown) drawInput(shown);
    if (drawn.file !== shown || drawn.slot !== slot()) drawResult(shown);
    drawn = { file: shown, slot: slot() };
    $('progress').value = 1;
  } else {
    drawn = { file: null, slot: null };
  }
  offerAll();
}

// --- The batch -----------------------------------------------------------

function newWorker() {
  if (worker) worker.terminate();
  worker = new Worker(workerUrl);
  worker.onmessage = (event) => answered(event.data);
  worker.onerror = (event) => {
    event.preventDefault();
    failedInside();
  };
}

function stopWorker() {
  if (worker) worker.terminate();
  if (previewer) previewer.terminate();
  worker = null;
  previewer = null;
}

function convertNext() {
  const file = batch.find((f) => f.state === 'waiting');
  if (!file) {
    render();
    return;
  }
  file.state = 'converting';
  if (!chosen) shown = file;
  $('progress').value = 0;
  render();
  const id = ++job;
  if (!worker) newWorker();
  const dpr = window.devicePixelRatio || 1;
  const b = box();
  const size = { w: Math.max(128, Math.ceil(b.width * dpr)), h: Math.max(128, Math.ceil(b.height * dpr)) };
  file.job = id;
  file.answers = 0;
  worker.postMessage({ type: 'convert', id, wasm, name: file.name, output: `${stemOf(file.name)}-grau.pcx`,
    switches: SWITCHES, blob: file.tooBig ? null : file.blob, size: file.blob.size, box: size });
  if (file.tooBig) {
    file.answers = 1; // no picture of an input there was no memory for
    return;
  }
  if (!previewer) {
    previewer = new Worker(workerUrl);
    previewer.onmessage = (event) => answered(event.data);
    previewer.onerror = (event) => {
      event.preventDefault(); // no picture of the input, the conversion goes on
      previewer = null;
      const f = batch.find((x) => x.state === 'converting');
      if (f) answered({ type: 'preview', id: f.job });
    };
  }
  previewer.postMessage({ type: 'preview', id, wasm, blob: file.blob, size: file.blob.size, box: size });
}

// The module itself failed (its memory could not grow): the tool's word for
// that, from a fresh module that is not handed the bytes.
function failedInside() {
  const file = batch.find((f) => f.state === 'converting');
  if (worker) worker.terminate();
  worker = null;
  if (!file) return;
  file.state = 'waiting';
  file.tooBig = true;
  convertNext();
}

function answered(m) {
  const file = batch.find((f) => f.job === m.id && f.state === 'converting');
  if (!file) return;
  if (m.type === 'progress') {
    if (file === shown) $('progress').value = m.fraction;
    return;
  }
  if (m.type === 'error') {
    failedInside();
    return;
  }
  if (m.type === 'preview') {
    file.input = m.input || null;
  } else {
    Object.assign(file, { exit: m.code, text: m.text, heads: m.heads, palettes: m.palettes, pcx: m.pcx || null,
      paletteAt: m.paletteAt,
      levels: m.levels || null });
  }
  // Both answers in: the conversion's and the input picture's.
  if (++file.answers < 2) return;
  file.state = file.exit === 0 ? 'done' : file.exit === 5 ? 'warning' : 'failed';
  convertNext();
}

function row(file) {
  const li = document.createElement('li');
  li.dataset.name = file.name;
  const show = document.createElement('button');
  show.type = 'button';
  show.textContent = file.name;
  show.setAttribute('aria-label', `${file.name} zeigen`);
  show.addEventListener('click', () => {
    chosen = true;
    shown = file;
    if (file.state === 'converting') $('progress').value = 0;
    render();
  });
  const state = document.createElement('span');
  state.className = 'state';
  li.append(show, state);
  for (const kind of ['pcx', 'png']) {
    const a = document.createElement('a');
    a.dataset.kind = kind;
    a.textContent = kind.toUpperCase();
    a.setAttribute('aria-label', `${stemOf(file.name)}-grau.${kind} herunterladen`);
    li.append(a);
  }
  return li;
}

// A new choice replaces the batch.
function choose(list) {
  const files = Array.from(list || []);
  if (!files.length) return;
  stopWorker();
  job += 1;
  for (const url of urls) URL.revokeObjectURL(url);
  urls.clear();
  batch = files.map((blob, index) => ({ name: blob.name, blob, index, state: 'waiting', exit: null }));
  $('files').replaceChildren(...batch.map((file) => (file.li = row(file))));
  chosen = false;
  shown = null;
  convertNext();
}

// Stops at once: what is finished stays, the rest of the batch goes.
function cancel() {
  stopWorker();
  job += 1;
  batch = batch.filter((f) => f.state !== 'waiting' && f.state !== 'converting');
  $('files').replaceChildren(...batch.map((f) => f.li));
  if (!batch.includes(shown)) shown = batch.length ? batch[batch.length - 1] : null;
  $('progress').value = shown ? 1 : 0;
  render();
}

// The PNG is made at its first use, then followed.
document.addEventListener('click', (event) => {
  const a = event.target.closest('a[data-kind=png]');
  if (!a || a.getAttribute('href') !== '#') return;
  event.preventDefault();
  const file = batch[Number(a.dataset.file)];
  if (!file || !file.pcx || file.making) return;
  file.making = true;
  const helper = new Worker(workerUrl);
  helper.onmessage = (e) => {
    helper.terminate();
    file.making = false;
    if (e.data.type !== 'png' || !e.data.idat) return;
    file.idat = e.data.idat;
    offerAll();
    const made = a.dataset.file === String(file.index) ? a : null;
    if (made && made.getAttribute('href') !== '#') made.click();
  };
  helper.postMessage({ type: 'png', id: 0, wasm, pcx: file.pcx.slice().buffer });
});

$('file').addEventListener('change', () => {
  choose($('file').files);
  $('file').value = ''; // so that the same file chosen again converts again
});
$('brightness').addEventListener('input', () => {
  $('brightness-value').textContent = $('brightness').value;
  render();
});
$('cancel').addEventListener('click', cancel);

// The whole window takes a drop; the browser never opens or saves the file.
let dragDepth = 0;
window.addEventListener('dragenter', (e) => {
  e.preventDefault();
  dragDepth += 1;
  document.documentElement.classList.add('dragging');
});
window.addEventListener('dragover', (e) => {
  e.preventDefault();
  if (e.dataTransfer) e.dataTransfer.dropEffect = 'copy';
});
window.addEventListener('dragleave', () => {
  dragDepth = Math.max(0, dragDepth - 1);
  if (!dragDepth) document.documentElement.classList.remove('dragging');
});
window.addEventListener('drop', (e) => {
  e.preventDefault();
  dragDepth = 0;
  document.documentElement.classList.remove('dragging');
  if (e.dataTransfer) choose(e.dataTransfer.files);
});

// A picture shrunk later, with the window, is drawn smoothly, never by
// nearest neighbours.
const resizing = new ResizeObserver((entries) => {
  for (const entry of entries) {
    const canvas = entry.target;
    const dpr = window.devicePixelRatio || 1;
    canvas.classList.toggle('enlarged', canvas.width > 0 && canvas.clientWidth * dpr >= canvas.width);
  }
});
for (const id of ['input-preview', 'result-preview']) resizing.observe($(id));
render();
