// The conversions, away from the page: the module runs here, so that a
// large image does not stop the page. Messages in: `convert` (one file),
// `show` (the file the page shows, in a second worker, the viewer: its
// input and result kept here, their pictures at "fit" answered), `view`
// (the shown file at a zoom, only what a view of the given size holds),
// `png` (the compressed rows of a result kept by the page); answers out,
// with progress on the way. A file comes as the page's Blob and is read
// here, off the page's thread.
'use strict';
let k = null;
let row = { id: 0, last: -1 };

function bytesAt(pointer, size) {
  return new Uint8Array(k.memory.buffer, pointer, size).slice();
}

function text() {
  return new TextDecoder().decode(new Uint8Array(k.memory.buffer, k.kolvex_text(), k.kolvex_text_size()));
}

// The bytes copied into the module's memory: where they stand there.
function inModule(bytes) {
  const p = k.kolvex_alloc(bytes.length);
  new Uint8Array(k.memory.buffer, p, bytes.length).set(bytes);
  return p;
}

// Calls fn with the given strings (null: none) as C strings in the module,
// and gives their memory back.
function withStrings(strings, fn) {
  const pointers = strings.map((s) => (s === null ? 0 : inModule(new TextEncoder().encode(s + '\0'))));
  try {
    return fn(...pointers);
  } finally {
    pointers.forEach((p) => p && k.kolvex_free(p));
  }
}

// The size a picture of w x h is shown in a box of bw x bh device pixels:
// its own where it fits, else reduced to the box, its shape kept.
function fit(w, h, bw, bh) {
  if (w <= bw && h <= bh) return { w, h };
  const s = Math.min(bw / w, bh / h);
  return { w: Math.max(1, Math.floor(w * s)), h: Math.max(1, Math.floor(h * s)) };
}

function progress(id, fraction) {
  postMessage({ type: 'progress', id, fraction });
}

// The file the module reads through kolvex_read, and how far it got: its
// bytes as one buffer where the browser gives them so (the fastest way),
// else read on piece by piece, so that no file is too large.
let source = null;
const PIECE = 16 << 20;

function readOn(to, capacity) {
  if (!source) return 0;
  try {
    if (source.pieces && (!source.bytes || source.at >= source.from + source.bytes.length)) {
      // The page's pieces, one after the other.
      if (++source.piece >= source.pieces.length) return 0;
      source.bytes = new Uint8Array(source.pieces[source.piece]);
      source.from = source.at;
    } else if (!source.bytes || source.at >= source.from + source.bytes.length) {
      if (source.short) return 0xFFFFFFFF;
      if (source.whole || source.at >= source.blob.size) return 0;
      const end = Math.min(source.blob.size, source.at + PIECE);
      source.bytes = new Uint8Array(new FileReaderSync().readAsArrayBuffer(source.blob.slice(source.at, end)));
      source.from = source.at;
      if (source.bytes.length < end - source.at) source.short = true;
    }
    const part = source.bytes.subarray(source.at - source.from, source.at - source.from + capacity);
    new Uint8Array(k.memory.buffer, to, part.length).set(part);
    source.at += part.length;
    return part.length;
  } catch (e) {
    return 0xFFFFFFFF; // could not be read (changed or gone): a read error
  }
}

// Whether the file can be read here at all: not a folder, not gone, not
// refused (false). One that is only too large for one buffer is read piece
// by piece. Some engines let a worker read no file the page was given
// (WebKit from file://): then the page reads it and hands its pieces over
// (given), and a file neither can read cannot be opened.
async function open(blob, given) {
  source = null;
  if (given) {
    source = { pieces: given, piece: -1, at: 0, from: 0, bytes: null, whole: false, short: false };
    return true;
  }
  if (!blob) return true;
  source = { blob, at: 0, from: 0, bytes: null, whole: false, short: false };
  let failure = null;
  try {
    source.bytes = new Uint8Array(await blob.arrayBuffer());
    source.whole = true;
  } catch (e) {
    source.bytes = null;
    failure = e;
  }
  try {
    // A file gone since it was chosen is not found, and its first byte
    // reads as nothing; a folder or a file refused cannot be read at all.
    const first = source.whole ? source.bytes.subarray(0, 1)
      : new Uint8Array(new FileReaderSync().readAsArrayBuffer(blob.slice(0, 1)));
    if (first.length === 0 && (blob.size > 0 || (failure && failure.name === 'NotFoundError'))) throw new Error('gone');
  } catch (e) {
    source = null;
    return false;
  }
  // One that is shorter than it was is read to its new end, then fails.
  source.short = source.whole && source.bytes.length < blob.size;
  return true;
}

// The page is asked for the file's bytes: this engine lets no worker read it.
function readElsewhere(m) {
  postMessage({ type: 'unreadable', id: m.id });
}

// The viewer's file: its input (the source, read again for every view)
// and its result in the module's memory.
let shownPcx = { at: 0, size: 0 };
let shownSource = null;

// The shown file's pictures at "fit": the input's area means, and the
// result's levels counted per picture pixel.
async function show(m) {
  if (shownPcx.at) k.kolvex_free(shownPcx.at);
  if (!m.unopened && !(await open(m.blob, m.pieces))) {
    readElsewhere(m);
    return;
  }
  const pcx = new Uint8Array(m.pcx);
  shownPcx = { at: inModule(pcx), size: pcx.length };
  shownSource = source;
  const answer = { type: 'shown', id: m.id };
  const transfer = [];
  // The module reads the header's fields, read into it: the page knows none of them.
  let sides = null;
  if (source) {
    const p = k.kolvex_alloc(128);
    rewind();
    if (readOn(p, 128) === 128) sides = { iw: k.kolvex_input_width(p), ih: k.kolvex_input_height(p) };
    k.kolvex_free(p);
  }
  if (sides) {
    const { iw, ih } = sides;
    const at = fit(iw, ih, m.box.w, m.box.h);
    rewind();
    if (k.kolvex_preview_input(at.w, at.h)) {
      answer.input = { width: iw, height: ih, w: k.kolvex_picture_width(), h: k.kolvex_picture_height(),
        grey: bytesAt(k.kolvex_picture(), k.kolvex_picture_size()) };
      transfer.push(answer.input.grey.buffer);
    }
  }
  const rw = m.width, rh = m.height;
  const size = fit(rw, rh, m.box.w, m.box.h);
  if (k.kolvex_levels_of(shownPcx.at, shownPcx.size, size.w, size.h)) {
    const bytes = bytesAt(k.kolvex_picture(), k.kolvex_picture_size());
    const w = k.kolvex_picture_width(), h = k.kolvex_picture_height();
    // The result's own size: a level a pixel; reduced: sixteen counts a pixel.
    answer.levels = w === rw && h === rh ? { width: rw, height: rh, w, h, level: bytes }
      : { width: rw, height: rh, w, h, counts: new Uint16Array(bytes.buffer) };
    transfer.push(bytes.buffer);
  }
  k.kolvex_levels_of(0, 0, 1, 1); // gives the picture's memory back
  postMessage(answer, transfer);
}

// The shown file read again from its first byte (a file too large for one
// buffer, piece by piece again).
function rewind() {
  source = shownSource;
  if (!source) return;
  source.at = 0;
  source.piece = -1;
  if (!source.whole) source.bytes = null;
}

// The shown file in a view of m.vw x m.vh device pixels from input pixel
// (m.x0, m.y0): the input's greys and the result's levels, a byte each.
function view(m) {
  rewind();
  const answer = { type: 'view', id: m.id, key: m.key, vw: m.vw, vh: m.vh, x0: m.x0, y0: m.y0, per: m.per,
    many: m.many };
  if (k.kolvex_view_input(m.x0, m.y0, m.per, m.many, m.vw, m.vh)) {
    answer.input = bytesAt(k.kolvex_picture(), k.kolvex_picture_size());
  }
  if (k.kolvex_view_result(shownPcx.at, shownPcx.size, m.x0, m.y0, m.per, m.many, m.vw, m.vh)) {
    answer.result = bytesAt(k.kolvex_picture(), k.kolvex_picture_size());
  }
  source = null;
  postMessage(answer, [answer.input, answer.result].filter(Boolean).map((b) => b.buffer));
}

async function convert(m) {
  // Without the file (the module's memory ran out before): the tool's word
  // for that.
  const opened = !m.unopened && (await open(m.blob, m.pieces));
  if (!opened && !m.unopened) {
    readElsewhere(m);
    return;
  }
  row = { id: m.id, last: -1 };
  const code = withStrings([m.name, m.output], (name, output) =>
    (!opened ? k.kolvex_run_unopened(name, output)
      : source ? k.kolvex_run_read(name, output, 0) : k.kolvex_run(0, m.size, name, output, 0)));
  source = null;
  const answer = { type: 'converted', id: m.id, code, text: text(), heads: [] };
  const transfer = [];
  if (code === 0 || code === 5) {
    const pcx = bytesAt(k.kolvex_output(), k.kolvex_output_size());
    answer.pcx = pcx;
    transfer.push(pcx.buffer);
    answer.width = k.kolvex_output_width();
    answer.height = k.kolvex_output_height();
    answer.paletteAt = k.kolvex_palette_at();
    progress(m.id, 0.9);
  }
  // What the names and every switch make the tool say, and their palettes:
  // the page shows any switch's result from this one conversion.
  answer.palettes = new Uint8Array(48 * m.switches.length);
  if (!opened) {
    // The command line names no file before it can open the input.
    answer.heads = null;
    postMessage(answer, transfer);
    return;
  }
  m.switches.forEach((s, i) => {
    withStrings([m.name, m.output, s], (name, output, sw) => k.kolvex_describe(name, output, sw));
    answer.heads.push(text());
    answer.palettes.set(new Uint8Array(k.memory.buffer, k.kolvex_palette(), 48), 48 * i);
  });
  postMessage(answer, transfer);
}


// A result's rows, compressed, as the PNG's IDAT chunk whole (its palette
// is the page's to add): made a band of rows at a time and compressed as
// they come, so that no more than the compressed image and one band are
// held, with progress on the way.
async function png(m) {
  const pcx = new Uint8Array(m.pcx);
  const p = inModule(pcx);
  const rows = k.kolvex_png_open(p, pcx.length);
  if (!rows) {
    k.kolvex_free(p);
    postMessage({ type: 'png', id: m.id, idat: null });
    return;
  }
  const deflate = new CompressionStream('deflate');
  const writer = deflate.writable.getWriter();
  const compressed = new Response(deflate.readable).arrayBuffer();
  const band = Math.max(1, Math.floor((4 << 20) / (1 + k.kolvex_picture_width())));
  let ok = true;
  for (let done = 0; ok && done < rows; done += band) {
    ok = k.kolvex_png_band(band);
    if (ok) await writer.write(bytesAt(k.kolvex_picture(), k.kolvex_picture_size()));
    postMessage({ type: 'png-progress', id: m.id, fraction: Math.min(1, (done + band) / rows) });
  }
  k.kolvex_png_close();
  k.kolvex_free(p);
  await writer.close();
  const deflated = new Uint8Array(await compressed);
  if (!ok) {
    postMessage({ type: 'png', id: m.id, idat: null });
    return;
  }
  const idat = chunk('IDAT', deflated);
  postMessage({ type: 'png', id: m.id, idat }, [idat.buffer]);
}

onmessage = async (event) => {
  const m = event.data;
  try {
    if (!k) {
      const imports = {
        env: {
          kolvex_read: (to, capacity) => readOn(to, capacity),
          kolvex_progress: (r, last) => {
            // Every whole percent reaches the page, no more.
            const percent = last === 0 ? 100 : Math.floor((r * 100) / last);
            if (percent !== row.last) {
              row.last = percent;
              progress(row.id, 0.8 * (last === 0 ? 1 : r / last));
            }
          },
        },
      };
      const { instance } = await WebAssembly.instantiate(m.wasm, imports);
      k = instance.exports;
      k._initialize();
    }
    if (m.type === 'png') await png(m);
    else if (m.type === 'show') await show(m);
    else if (m.type === 'view') view(m);
    else await convert(m);
  } catch (e) {
    postMessage({ type: 'error', id: m.id, error: String(e) });
  }
};
