// The page: the files chosen or dropped are converted one after another by
// the worker, each once, without a switch; the slider then only patches the
// palette (the PCX header's, the PNG's) and redraws, since a switch changes
// nothing else. What the tool says stands in the console panel, its last
// line in the status line (and, for a failure or a warning, in the alert).
// A second worker, the viewer, holds the one file shown and makes its
// pictures: at "fit" area means of the whole image, at a zoom only what the
// view holds. A file not shown keeps only what it offers (its result's
// bytes and the chosen file), so that a long batch keeps little.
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
let viewer = null; // holds the shown file and makes its pictures
let view = null; // the shown file's pictures: { file, id, ready, fit, zoom, x0, y0, pixels, ... }
let viewJob = 0;
let batch = []; // every file listed, in the order given
let lastChoice = []; // the files of the last choice or drop
let listed = 0; // files ever listed: each row's number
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

// The slider's value in the tool's words.
function brightnessWords(v) {
  return v > 0 ? `${v} Grad heller` : v < 0 ? `${-v} Grad dunkler` : 'unverändert';
}
const slot = () => value() - LOWEST;

// Whether a file has a result to offer (converted, or cut but converted).
const hasResult = (file) => Boolean(file) && (file.state === 'done' || file.state === 'warning');

// --- What a converted file offers, in the slider's palette ----------------

function palette(file) {
  return file.palettes.subarray(48 * slot(), 48 * slot() + 48);
}

// A result's bytes, read here and handed to a worker (moved, not copied):
// an engine that lets no worker read a file may not let it read a Blob.
function resultBytes(file) {
  return new Blob([file.head, file.body]).arrayBuffer();
}

// A result is kept as its header and a Blob of the rest (its bytes held
// once, by the browser, and shared by every link, the zip and the views).
function pcxParts(file) {
  const header = file.head.slice();
  header.set(palette(file), file.paletteAt);
  return [header, file.body];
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
  view.setUint32(0, file.rw);
  view.setUint32(4, file.rh);
  header.set([4, 3, 0, 0, 0], 8); // four bits, palette, deflate, no filter method, no interlace
  return [new Uint8Array([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]), chunk('IHDR', header),
    chunk('PLTE', palette(file)), file.idat, chunk('IEND', new Uint8Array(0))];
}

// A result's body (all but its 128-byte header) compressed once, for the
// zip, and its CRC.
async function compressBody(file) {
  const stream = file.body.stream().pipeThrough(new CompressionStream('deflate-raw'));
  const deflated = await new Response(stream).blob();
  file.bodyCrc = crc32(new Uint8Array(await file.body.arrayBuffer()));
  file.deflated = deflated;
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
    const crc = crc32Combine(crc32(header), file.bodyCrc, body.size);
    // A stored block, not the last: BFINAL 0, BTYPE 00, then LEN and NLEN.
    const stored = new Uint8Array([0x00, header.length & 0xFF, header.length >> 8, ~header.length & 0xFF,
      (~header.length >> 8) & 0xFF]);
    const packed = stored.length + header.length + file.deflated.size;
    const size = header.length + body.size;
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

// A control's object URL (in data-url): let go, and made anew for a blob.
function forgetUrl(element) {
  if (!element.dataset.url) return;
  URL.revokeObjectURL(element.dataset.url);
  urls.delete(element.dataset.url);
  delete element.dataset.url;
}
function urlFor(element, blob) {
  const url = URL.createObjectURL(blob);
  urls.add(url);
  element.dataset.url = url;
  return url;
}

function link(a, blob, name) {
  forgetUrl(a);
  if (blob) {
    const url = urlFor(a, blob);
    a.href = url;
    a.download = name;
  } else {
    a.removeAttribute('href');
    a.removeAttribute('download');
  }
}

// A PNG control: made at its first use (with its progress in its words),
// then downloaded; once made, its bytes in the slider's palette stand in
// data-url.
function offerPng(button, file) {
  const ok = hasResult(file);
  button.disabled = !ok || Boolean(file.making);
  button.dataset.file = ok ? String(file.index) : '';
  forgetUrl(button);
  if (ok && file.idat) urlFor(button, new Blob(pngParts(file), { type: 'image/png' }));
  if (!file || !file.making) button.textContent = button.dataset.words;
}

function offer(a, file, kind) {
  if (kind === 'png') {
    offerPng(a, file);
    return;
  }
  const ok = hasResult(file);
  const stem = file ? stemOf(file.name) : '';
  if (!ok) {
    link(a, null);
  } else {
    link(a, new Blob(pcxParts(file), { type: 'image/x-pcx' }), `${stem}-grau.pcx`);
  }
  a.dataset.file = file ? String(file.index) : '';
}

function offerAll() {
  for (const file of batch) {
    offer(file.li.querySelector('a[data-kind=pcx]'), file, 'pcx');
    offer(file.li.querySelector('[data-kind=png]'), file, 'png');
  }
  offer($('download-pcx'), shown, 'pcx');
  offer($('download-png'), shown, 'png');
  const converted = batch.filter(hasResult);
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

// The pictures' box in CSS pixels: the column's width, and the height that
// the window has below their top (at scroll 0), so that the slider and both
// pictures are in view together.
function box() {
  const pictures = document.querySelector('.pictures');
  const column = pictures.querySelector('figure');
  const width = Math.max(120, (column && column.clientWidth) || Math.min(window.innerWidth - 32, 560));
  const top = pictures.getBoundingClientRect().top + window.scrollY;
  const caption = 28;
  return { width, height: Math.max(120, Math.floor(window.innerHeight - top - caption - 12)) };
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
  // A picture smaller than its box is enlarged by a whole number of device
  // pixels a pixel, never stretched by a fraction (which would double a
  // column here and there).
  const times = Math.max(1, Math.floor(Math.min((b.width * dpr) / w, (b.height * dpr) / h)));
  const scale = reduced ? 1 / dpr : times / dpr;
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

function drawInput(fit) {
  const p = fit.input;
  paint($('input-preview'), p, 'Gedithertes Bild', 'input-size', (i) => p.grey[i]);
}

// The result in the slider's palette: each preview pixel the mean of the
// palette's greys over the levels it covers.
function drawResult(file, fit) {
  const r = fit.levels;
  const greys = r ? palette(file).filter((_, i) => i % 3 === 0) : [];
  paint($('result-preview'), r, 'Graustufenbild', 'result-size', (i) => {
    if (r.level) return greys[r.level[i]];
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


// --- The pictures at a zoom ----------------------------------------------
//
// A zoom is CSS pixels an input pixel; it is snapped to whole device pixels
// (`per` device pixels an input pixel, or `many` input pixels a device
// pixel, 2 or 4, so that a device pixel never straddles a block). Both
// canvases are the view's size, show the same region from input pixel
// (x0, y0), and pan together; the viewer draws only what is in view.

const ZOOMS = ['fit', '0.25', '0.5', '1', '2', '4', '8'];

function snapped(zoom) {
  const dpr = window.devicePixelRatio || 1;
  const d = Number(zoom) * dpr;
  if (d >= 1) return { per: Math.round(d), many: 0 };
  const n = Math.round(1 / d);
  return n <= 1 ? { per: 1, many: 0 } : { per: 0, many: n >= 3 ? 4 : 2 };
}

// The view's size in device pixels, and how many input pixels it spans,
// for the shown file at the view's zoom.
function geometry() {
  const dpr = window.devicePixelRatio || 1;
  const { per, many } = snapped(view.zoom);
  const file = view.file;
  // The tool's last blocks may reach up to three pixels past the image.
  const w = 4 * file.rw;
  const h = 4 * file.rh;
  const b = box();
  const cssPer = per ? per / dpr : 1 / (many * dpr);
  const vw = Math.max(1, Math.round(Math.min(b.width, w * cssPer) * dpr));
  const vh = Math.max(1, Math.round(Math.min(b.height, h * cssPer) * dpr));
  const across = per ? Math.ceil(vw / per) : vw * many;
  const down = per ? Math.ceil(vh / per) : vh * many;
  const step = many || 1;
  const clamp = (v, span, size) => Math.max(0, Math.min(Math.floor(v / step) * step, Math.max(0, size - span)));
  view.x0 = clamp(view.x0, across, w);
  view.y0 = clamp(view.y0, down, h);
  // Input pixels a CSS pixel, for drags and zooms around a point.
  const inputPerCss = per ? dpr / per : dpr * many;
  return { per, many, vw, vh, across, down, x0: view.x0, y0: view.y0, dpr, inputPerCss };
}

function requestView() {
  if (!view || !view.ready || view.zoom === 'fit' || !viewer) return;
  const g = geometry();
  view.key = `${g.x0},${g.y0},${g.per},${g.many},${g.vw},${g.vh}`;
  if (view.pending) return; // the answer under way asks again
  view.pending = true;
  viewer.postMessage({ type: 'view', id: view.id, key: view.key, x0: g.x0, y0: g.y0, per: g.per, many: g.many,
    vw: g.vw, vh: g.vh });
}

// An input pixel outside the image is drawn tinted: there the tool counted
// what the file holds past its width, or nothing.
function tint(rgba, at, grey) {
  rgba[at] = (grey * 3 + 64) >> 2;
  rgba[at + 1] = (grey * 3 + 110) >> 2;
  rgba[at + 2] = (grey * 3 + 230) >> 2;
  rgba[at + 3] = 255;
}

function drawZoomed() {
  const p = view && view.pixels;
  if (!p) return;
  const file = view.file;
  const dpr = window.devicePixelRatio || 1;
  const inputWidth = (view.fit.input && view.fit.input.width) || 4 * file.rw;
  const inputHeight = (view.fit.input && view.fit.input.height) || 4 * file.rh;
  const xs = new Uint32Array(p.vw);
  for (let i = 0; i < p.vw; i++) xs[i] = p.x0 + (p.per ? Math.floor(i / p.per) : i * p.many);
  const greys = palette(file).filter((_, i) => i % 3 === 0);
  for (const [canvas, bytes, isResult, label] of [[$('input-preview'), p.input, false, 'Gedithertes Bild'],
    [$('result-preview'), p.result, true, 'Graustufenbild']]) {
    canvas.width = p.vw;
    canvas.height = p.vh;
    canvas.style.maxWidth = `${p.vw / dpr}px`;
    canvas.style.aspectRatio = `${p.vw} / ${p.vh}`;
    canvas.classList.add('enlarged');
    const rgba = new Uint8ClampedArray(4 * p.vw * p.vh);
    for (let j = 0, at = 0; j < p.vh; j++) {
      const y = p.y0 + (p.per ? Math.floor(j / p.per) : j * p.many);
      for (let i = 0; i < p.vw; i++, at += 4) {
        const v = bytes ? bytes[j * p.vw + i] : 0;
        const grey = isResult ? (v === 255 ? 221 : greys[v]) : v;
        if (xs[i] >= inputWidth || y >= inputHeight) {
          tint(rgba, at, grey);
        } else {
          rgba[at] = rgba[at + 1] = rgba[at + 2] = grey;
          rgba[at + 3] = 255;
        }
      }
    }
    const context = canvas.getContext('2d');
    context.putImageData(new ImageData(rgba, p.vw, p.vh), 0, 0);
    if (p.per && p.per / dpr >= 4) grid(context, p);
    const size = isResult ? `${file.rw} × ${file.rh}` : `${inputWidth} × ${inputHeight}`;
    canvas.setAttribute('aria-label', `${label}: ${size} Bildpunkte, Ausschnitt ab ${p.x0}, ${p.y0}`);
  }
  $('input-size').textContent = `Gedithertes Bild: ${inputWidth} × ${inputHeight}, Ausschnitt`;
  $('result-size').textContent = `Graustufenbild: ${file.rw} × ${file.rh}, Ausschnitt`;
}

// From 4 CSS pixels an input pixel up, the 4 x 4 blocks' borders, thin
// and half transparent, on both pictures.
function grid(context, p) {
  const step = 4 * p.per;
  context.fillStyle = 'rgba(255, 96, 0, 0.45)';
  for (let x = ((4 - (p.x0 % 4)) % 4) * p.per; x < p.vw; x += step) context.fillRect(x, 0, 1, p.vh);
  for (let y = ((4 - (p.y0 % 4)) % 4) * p.per; y < p.vh; y += step) context.fillRect(0, y, p.vw, 1);
}

// Moves the view by dx, dy CSS pixels (a drag's), or to a zoom step
// around the CSS point (px, py) of a picture.
function panBy(dx, dy) {
  if (!view || view.zoom === 'fit') return;
  const { inputPerCss } = geometry();
  view.x0 = Math.round(view.x0 - dx * inputPerCss);
  view.y0 = Math.round(view.y0 - dy * inputPerCss);
  requestView();
}

function zoomTo(zoom, px, py) {
  if (!view || zoom === view.zoom) return;
  let at = null;
  if (view.zoom !== 'fit' && px !== undefined) {
    const { inputPerCss } = geometry();
    at = { x: view.x0 + px * inputPerCss, y: view.y0 + py * inputPerCss, px, py };
  }
  view.zoom = zoom;
  $('zoom').value = zoom;
  if (zoom !== 'fit' && at) {
    const { inputPerCss } = geometry();
    view.x0 = Math.round(at.x - at.px * inputPerCss);
    view.y0 = Math.round(at.y - at.py * inputPerCss);
  }
  view.pixels = null;
  drawn = { file: null, slot: null };
  render();
}

function zoomStep(by, px, py) {
  const i = ZOOMS.indexOf(view ? view.zoom : 'fit');
  const to = ZOOMS[Math.max(0, Math.min(ZOOMS.length - 1, i + by))];
  zoomTo(to, px, py);
}

function pictures() {
  return [$('input-preview'), $('result-preview')];
}

const pointers = new Map();
let pinch = null;
for (const canvas of pictures()) {
  canvas.addEventListener('pointerdown', (e) => {
    if (!view || view.zoom === 'fit') return;
    canvas.setPointerCapture(e.pointerId);
    pointers.set(e.pointerId, { x: e.clientX, y: e.clientY });
    pinch = pointers.size === 2 ? { distance: spread(), zoom: view.zoom } : null;
  });
  canvas.addEventListener('pointermove', (e) => {
    const last = pointers.get(e.pointerId);
    if (!last) return;
    pointers.set(e.pointerId, { x: e.clientX, y: e.clientY });
    if (pointers.size === 1) {
      panBy(e.clientX - last.x, e.clientY - last.y);
    } else if (pinch && pointers.size === 2) {
      // A pinch snaps to the zoom steps, around its middle.
      const ratio = spread() / pinch.distance;
      if (ratio > 1.6 || ratio < 0.6) {
        const r = canvas.getBoundingClientRect();
        const mid = [...pointers.values()].reduce((a, q) => ({ x: a.x + q.x / 2, y: a.y + q.y / 2 }), { x: 0, y: 0 });
        zoomStep(ratio > 1 ? 1 : -1, mid.x - r.left, mid.y - r.top);
        pinch = { distance: spread(), zoom: view.zoom };
      }
    }
  });
  const up = (e) => {
    pointers.delete(e.pointerId);
    pinch = null;
  };
  canvas.addEventListener('pointerup', up);
  canvas.addEventListener('pointercancel', up);
  canvas.addEventListener('wheel', (e) => {
    if (!e.ctrlKey || !view) return;
    e.preventDefault();
    const r = canvas.getBoundingClientRect();
    zoomStep(e.deltaY < 0 ? 1 : -1, e.clientX - r.left, e.clientY - r.top);
  }, { passive: false });
  canvas.addEventListener('keydown', (e) => {
    if (!view || view.zoom === 'fit') return;
    const step = canvas.clientWidth / 8;
    const moves = { ArrowLeft: [step, 0], ArrowRight: [-step, 0], ArrowUp: [0, step], ArrowDown: [0, -step] };
    if (!moves[e.key]) return;
    e.preventDefault();
    panBy(...moves[e.key]);
  });
}

function spread() {
  const [a, b] = [...pointers.values()];
  return Math.hypot(a.x - b.x, a.y - b.y) || 1;
}

$('zoom').addEventListener('change', () => zoomTo($('zoom').value));

// --- The viewer -----------------------------------------------------------

function newViewer() {
  viewer = new Worker(workerUrl);
  viewer.onmessage = (event) => viewed(event.data);
  viewer.onerror = (event) => {
    event.preventDefault(); // no pictures of this file; the page goes on
    viewer = null;
    if (view) {
      view.ready = true;
      view.fit = { input: null, levels: null };
      if (view.file.viewing) finish(view.file);
      else render();
    }
  };
}

// The box the pictures at "fit" are made for, in device pixels.
function fitBox() {
  const dpr = window.devicePixelRatio || 1;
  const b = box();
  return { w: Math.max(128, Math.ceil(b.width * dpr)), h: Math.max(128, Math.ceil(b.height * dpr)) };
}

// Shows a converted file: the viewer takes it, and whatever it held goes.
function showView(file) {
  if (view && view.file === file) return;
  const zoom = $('zoom').value;
  view = null;
  if (!file || !(hasResult(file) || file.viewing) || !file.body) {
    endViewer();
    return;
  }
  if (!viewer) newViewer();
  const id = ++viewJob;
  view = { file, id, ready: false, fit: null, zoom, x0: 0, y0: 0, pixels: null, pending: false, key: '' };
  const to = viewer;
  resultBytes(file).then((pcx) => {
    if (view && view.id === id && viewer === to) {
      viewer.postMessage({ type: 'show', id, wasm, blob: file.blob, pcx, width: file.rw, height: file.rh,
        box: fitBox() }, [pcx]);
    }
  });
}

// No file shown: the viewer ends, and its memory with it (a module's
// memory never shrinks).
function endViewer() {
  if (viewer) viewer.terminate();
  viewer = null;
  view = null;
}

function viewed(m) {
  if (!view || m.id !== view.id) return;
  if (m.type === 'unreadable') {
    const shownNow = view;
    Promise.all([readPieces(shownNow.file.blob), resultBytes(shownNow.file)]).then(([pieces, pcx]) => {
      if (view !== shownNow || !viewer) return;
      viewer.postMessage({ type: 'show', id: m.id, wasm, blob: null, pcx, width: shownNow.file.rw,
        height: shownNow.file.rh, box: fitBox(), pieces, unopened: !pieces }, [...(pieces || []), pcx]);
    });
    return;
  }
  if (m.type === 'shown') {
    view.fit = { input: m.input || null, levels: m.levels || null };
    view.ready = true;
    drawn = { file: null, slot: null };
    // An image too thin to see whole (16383 × 17) is shown at the first
    // zoom that makes it 64 CSS pixels high, panned along.
    const w = (m.input && m.input.width) || 4 * view.file.rw;
    const h = (m.input && m.input.height) || 4 * view.file.rh;
    const b = box();
    if (view.zoom === 'fit' && h * Math.min(b.width / w, b.height / h) < 64) {
      view.zoom = ZOOMS.find((z) => z !== 'fit' && h * Number(z) >= 64) || ZOOMS[ZOOMS.length - 1];
      $('zoom').value = view.zoom;
    }
    if (view.file.viewing) finish(view.file);
    else render();
  } else if (m.type === 'view') {
    view.pending = false;
    view.pixels = m;
    drawZoomed();
    mark(document.body, 'switch', switchFor(value()) || '');
    if (m.key !== view.key) requestView();
  } else if (m.type === 'error') {
    view.ready = true;
    view.fit = view.fit || { input: null, levels: null };
    if (view.file.viewing) finish(view.file);
    else render();
  }
}

// --- What the page says --------------------------------------------------

function textOf(file) {
  if (!file.text) return '';
  if (!file.heads || !file.heads.length) return file.text; // it ended before naming the files
  return file.heads[slot()] + file.text.slice(file.heads[-LOWEST].length);
}

function stateWord(file) {
  return { waiting: 'wartet', converting: 'wird konvertiert', done: 'fertig', warning: 'Warnung', failed: 'Fehler' }[file.state];
}

// The alert: at the end of a choice of several files of which any failed
// or warned, how many ended how; else the shown file's failure or warning.
function alertText(state, text) {
  const running = batch.some((f) => f.state === 'waiting' || f.state === 'converting');
  const ended = lastChoice.filter((f) => hasResult(f) || f.state === 'failed');
  if (!running && lastChoice.length > 1 && ended.some((f) => f.state !== 'done')) {
    const count = (s) => ended.filter((f) => f.state === s).length;
    const parts = [[count('done'), 'fertig'], [count('warning'), 'unvollständig'], [count('failed'), 'mit Fehler']]
      .filter(([n]) => n > 0).map(([n, words]) => `${n} ${words}`);
    return `${ended.length} Dateien: ${parts.join(', ')}`;
  }
  return state === 'failed' || state === 'warning' ? lastLine(text) : '';
}

// Sets a data attribute where it changes, so that whoever watches the
// states sees each change once.
function mark(element, key, to) {
  if (element.dataset[key] !== to) element.dataset[key] = to;
}

// Everything the page shows from the state; `offers` false leaves the
// download links as they are (a slider being dragged: they follow on its
// change).
function render(offers = true) {
  const body = document.body;
  const converted = hasResult(shown);
  if (converted) showView(shown);
  else if (view && !(shown && shown.viewing)) endViewer();
  // A file just converted is shown as finished once its pictures are
  // there; one shown again draws them when they are.
  const pictured = converted && view && view.file === shown && view.ready;
  const state = shown ? (shown.state === 'waiting' || shown.viewing ? 'converting' : shown.state) : 'idle';
  mark(body, 'state', state);
  mark(body, 'exit', shown && shown.exit !== null ? String(shown.exit) : '');
  $('shown-name').textContent = shown ? shown.name : '–';
  const text = shown ? textOf(shown) : '';
  $('messages').textContent = state === 'converting' ? '' : shownText(text);
  $('alert').textContent = alertText(state, text);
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
    file.li.querySelector('.reason').textContent =
      file.state === 'failed' || file.state === 'warning' ? `: ${lastLine(textOf(file))}` : '';
    if (file === shown) file.li.setAttribute('aria-current', 'true');
    else file.li.removeAttribute('aria-current');
  }
  document.querySelector('.pictures').classList.toggle('zoomed', Boolean(pictured && view.zoom !== 'fit'));
  if (pictured && view.zoom === 'fit') {
    if (drawn.file !== shown) drawInput(view.fit);
    if (drawn.file !== shown || drawn.slot !== slot()) drawResult(shown, view.fit);
    drawn = { file: shown, slot: slot() };
    mark(body, 'switch', switchFor(value()) || '');
    $('progress').value = 1;
  } else if (pictured) {
    if (view.pixels) {
      drawZoomed();
      mark(body, 'switch', switchFor(value()) || '');
    }
    requestView();
    $('progress').value = 1;
  } else {
    drawn = { file: null, slot: null };
    mark(body, 'switch', switchFor(value()) || '');
  }
  if (offers) offerAll();
}

// --- The batch -----------------------------------------------------------

// A file read on the page's thread, 16 MiB a piece; null where it cannot
// be read here either.
async function readPieces(blob) {
  const PIECE = 16 << 20;
  try {
    const pieces = [];
    for (let at = 0; at < blob.size; at += PIECE) {
      pieces.push(await blob.slice(at, Math.min(blob.size, at + PIECE)).arrayBuffer());
    }
    if (!blob.size) await blob.arrayBuffer(); // an empty file, or one gone
    return pieces;
  } catch (e) {
    return null;
  }
}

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
  worker = null;
}

function convertNext() {
  const file = batch.find((f) => f.state === 'waiting');
  if (!file) {
    const ended = Boolean(worker);
    stopWorker(); // an idle worker's memory goes with it
    render();
    if (ended) $('file').focus(); // a batch's end: ready for the next choice
    return;
  }
  file.state = 'converting';
  if (!chosen) shown = file;
  $('progress').value = 0;
  render();
  const id = ++job;
  if (!worker) newWorker();
  file.job = id;
  sendConvert(file, id, { blob: file.tooBig ? null : file.blob });
}

// Asks the worker to convert a file: from its Blob, or from the pieces the
// page read (`how`), the tool's names for it and every switch.
function sendConvert(file, id, how, transfer = []) {
  worker.postMessage({ type: 'convert', id, wasm, name: file.name, output: `${stemOf(file.name)}-grau.pcx`,
    switches: SWITCHES, size: file.blob.size, ...how }, transfer);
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
  if (m.type === 'unreadable') {
    // This engine lets no worker read the file: read here, in pieces
    // handed over (moved, not copied), or it cannot be opened at all.
    readPieces(file.blob).then((pieces) => {
      if (file.job !== m.id || file.state !== 'converting' || !worker) return;
      sendConvert(file, m.id, { blob: null, pieces, unopened: !pieces }, pieces || []);
    });
    return;
  }
  const pcx = m.pcx || null;
  Object.assign(file, { exit: m.code, text: m.text, heads: m.heads, palettes: m.palettes,
    head: pcx && pcx.slice(0, 128), body: pcx && new Blob([pcx.subarray(128)]),
    paletteAt: m.paletteAt, rw: m.width, rh: m.height });
  if ((file.exit === 0 || file.exit === 5) && file === shown) {
    // The file shown is finished once its pictures are there too.
    file.viewing = true;
    showView(file);
    return;
  }
  finish(file);
}

function finish(file) {
  file.viewing = false;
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
  const reason = document.createElement('span');
  reason.className = 'reason';
  const remove = document.createElement('button');
  remove.type = 'button';
  remove.className = 'remove';
  remove.textContent = 'Entfernen';
  remove.setAttribute('aria-label', `${file.name} aus der Liste entfernen`);
  remove.addEventListener('click', () => removeRow(file));
  li.append(show, state, reason);
  for (const kind of ['pcx', 'png']) {
    const a = document.createElement(kind === 'png' ? 'button' : 'a');
    a.dataset.kind = kind;
    if (kind === 'png') a.type = 'button';
    a.textContent = a.dataset.words = kind.toUpperCase();
    a.setAttribute('aria-label', `${stemOf(file.name)}-grau.${kind} herunterladen`);
    li.append(a);
  }
  li.append(remove);
  return li;
}

// A choice or a drop adds to the list; the pictures follow its files.
function choose(list) {
  const files = Array.from(list || []);
  if (!files.length) return;
  const added = files.map((blob) => ({ name: blob.name, blob, index: listed++, state: 'waiting', exit: null }));
  batch.push(...added);
  lastChoice = added;
  $('files').append(...added.map((file) => (file.li = row(file))));
  chosen = false;
  if (!batch.some((f) => f.state === 'converting')) convertNext();
  else render();
}

// Empties the list: what runs stops, every result goes.
function clearList() {
  stopWorker();
  endViewer();
  job += 1;
  for (const url of urls) URL.revokeObjectURL(url);
  urls.clear();
  batch = [];
  lastChoice = [];
  $('files').replaceChildren();
  shown = null;
  $('progress').value = 0;
  render();
  $('file').focus();
}

// Takes one row off the list (what it is converting stops).
function removeRow(file) {
  if (file.state === 'converting') {
    stopWorker();
    job += 1;
    if (view && view.file === file) endViewer();
  }
  batch = batch.filter((f) => f !== file);
  lastChoice = lastChoice.filter((f) => f !== file);
  file.li.remove();
  if (shown === file) shown = batch.filter((f) => hasResult(f) || f.state === 'failed').pop() || null;
  if (file.state === 'converting') convertNext();
  else render();
}

// Stops at once: what is finished stays, the rest of the batch goes.
function cancel() {
  stopWorker();
  if (view && view.file.viewing) endViewer();
  job += 1;
  batch = batch.filter((f) => f.state !== 'waiting' && f.state !== 'converting');
  $('files').replaceChildren(...batch.map((f) => f.li));
  lastChoice = lastChoice.filter((f) => batch.includes(f));
  if (!batch.includes(shown)) shown = batch.length ? batch[batch.length - 1] : null;
  $('progress').value = shown ? 1 : 0;
  render();
  $('file').focus();
}

// A PNG is made at its first use, its progress in the control's words,
// then downloaded.
function download(url, name) {
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.hidden = true;
  document.body.append(a);
  a.click();
  a.remove();
}

document.addEventListener('click', (event) => {
  const button = event.target.closest('button[data-kind=png]');
  if (!button) return;
  const file = batch.find((f) => String(f.index) === button.dataset.file);
  if (!file || !file.body) return;
  const name = `${stemOf(file.name)}-grau.png`;
  if (file.idat) {
    offerAll(); // in the slider's palette as it stands
    download(button.dataset.url, name);
    return;
  }
  if (file.making) return;
  file.making = true;
  offerAll();
  const helper = new Worker(workerUrl);
  helper.onmessage = (e) => {
    if (e.data.type === 'png-progress') {
      for (const b of document.querySelectorAll(`button[data-kind=png][data-file="${file.index}"]`)) {
        b.textContent = `PNG wird erstellt … ${Math.round(100 * e.data.fraction)} %`;
      }
      return;
    }
    helper.terminate();
    file.making = false;
    if (e.data.type === 'png' && e.data.idat) file.idat = e.data.idat;
    offerAll();
    if (file.idat && batch.includes(file)) {
      const made = document.querySelector(`button[data-kind=png][data-file="${file.index}"]`);
      if (made && made.dataset.url) download(made.dataset.url, name);
    }
  };
  helper.onerror = (e) => {
    e.preventDefault();
    file.making = false;
    offerAll();
  };
  resultBytes(file).then((pcx) => helper.postMessage({ type: 'png', id: 0, wasm, pcx }, [pcx]));
});

$('file').addEventListener('change', () => {
  choose($('file').files);
  $('file').value = ''; // so that the same file chosen again converts again
});
// A step of the slider redraws what is in view; the links follow when it
// is let go. The marks time a step, from its event to the picture drawn.
$('brightness').addEventListener('input', () => {
  performance.mark('kolvex-switch-start');
  $('brightness-value').textContent = brightnessWords(value());
  render(false);
  performance.mark('kolvex-switch-drawn');
});
$('brightness').addEventListener('change', () => offerAll());
$('brightness-reset').addEventListener('click', () => {
  $('brightness').value = '0';
  $('brightness').dispatchEvent(new Event('input'));
  $('brightness').dispatchEvent(new Event('change'));
});
$('cancel').addEventListener('click', cancel);
$('clear').addEventListener('click', clearList);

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
// The highlight goes when the drag leaves the window (no element to enter
// next), is dropped, or ends anywhere: a cancelled drag leaves none.
function dragOver() {
  dragDepth = 0;
  document.documentElement.classList.remove('dragging');
}
window.addEventListener('dragleave', (e) => {
  dragDepth = Math.max(0, dragDepth - 1);
  if (!dragDepth || !e.relatedTarget) dragOver();
});
window.addEventListener('dragend', dragOver);
window.addEventListener('drop', (e) => {
  e.preventDefault();
  dragOver();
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
// A zoomed view follows the window's size (a rotated phone, a resized
// window): the view asked again for the new box.
window.addEventListener('resize', () => {
  if (view && view.ready && view.zoom !== 'fit') requestView();
});
render();
