// The conversion, away from the page: the module runs here, so that a large
// image does not stop the page. One message in, one answer out; progress on
// the way.
'use strict';
let k = null;
let row = { id: 0, last: -1 };

function bytesAt(pointer, size) {
  return new Uint8Array(k.memory.buffer, pointer, size).slice();
}

function cString(text) {
  const bytes = new TextEncoder().encode(text + '\0');
  const p = k.kolvex_alloc(bytes.length);
  new Uint8Array(k.memory.buffer, p, bytes.length).set(bytes);
  return p;
}

function picture() {
  return {
    width: k.kolvex_picture_width(),
    height: k.kolvex_picture_height(),
    rgba: bytesAt(k.kolvex_picture(), k.kolvex_picture_size()),
  };
}

const crcTable = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let i = 0; i < 8; i++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

function chunk(type, data) {
  const out = new Uint8Array(12 + data.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, data.length);
  for (let i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
  out.set(data, 8);
  let c = 0xFFFFFFFF;
  for (let i = 4; i < 8 + data.length; i++) c = crcTable[(c ^ out[i]) & 0xFF] ^ (c >>> 8);
  view.setUint32(8 + data.length, (c ^ 0xFFFFFFFF) >>> 0);
  return out;
}

// The full-size result as a PNG image of four bits a pixel, in the result's
// own palette.
async function png(pcx) {
  if (!k.kolvex_png_rows()) return null;
  const width = k.kolvex_picture_width(), height = k.kolvex_picture_height();
  const rows = bytesAt(k.kolvex_picture(), k.kolvex_picture_size());
  const header = new Uint8Array(13);
  const view = new DataView(header.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  header.set([4, 3, 0, 0, 0], 8); // four bits, palette, deflate, no filter method, no interlace
  const deflated = await new Response(new Blob([rows]).stream().pipeThrough(new CompressionStream('deflate'))).arrayBuffer();
  const parts = [
    new Uint8Array([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]),
    chunk('IHDR', header),
    chunk('PLTE', pcx.slice(16, 64)),
    chunk('IDAT', new Uint8Array(deflated)),
    chunk('IEND', new Uint8Array(0)),
  ];
  return new Blob(parts, { type: 'image/png' });
}

async function convert(m) {
  const size = m.bytes ? m.bytes.byteLength : m.size;
  let input = 0;
  if (m.bytes) {
    input = k.kolvex_alloc(size);
    if (input) new Uint8Array(k.memory.buffer, input, size).set(new Uint8Array(m.bytes));
  }
  row = { id: m.id, last: -1 };
  const code = k.kolvex_convert(input, size, cString(m.name), cString(m.output), m.switchArgument ? cString(m.switchArgument) : 0);
  const text = new TextDecoder().decode(bytesAt(k.kolvex_text(), k.kolvex_text_size()));
  const answer = { type: 'done', id: m.id, code, text };
  if (code === 0 || code === 5) {
    answer.pcx = bytesAt(k.kolvex_output(), k.kolvex_output_size());
    if (input && k.kolvex_preview_input(input, size, m.maxWidth, m.maxHeight)) answer.inputPreview = picture();
    if (k.kolvex_preview_result(m.maxWidth, m.maxHeight)) answer.resultPreview = picture();
    answer.png = await png(answer.pcx);
  }
  if (input) k.kolvex_free(input);
  postMessage(answer);
}

onmessage = async (event) => {
  const m = event.data;
  try {
    if (!k) {
      const imports = {
        env: {
          kolvex_progress: (r, last) => {
            // Every whole percent reaches the page, no more.
            const percent = last === 0 ? 100 : Math.floor((r * 100) / last);
            if (percent !== row.last) {
              row.last = percent;
              postMessage({ type: 'progress', id: row.id, row: r, last });
            }
          },
        },
      };
      const { instance } = await WebAssembly.instantiate(m.wasm, imports);
      k = instance.exports;
      k._initialize();
    }
    await convert(m);
  } catch (e) {
    postMessage({ type: 'error', id: m.id, error: String(e) });
  }
};
