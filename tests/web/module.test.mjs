// The browser page's module against the command line: for every case that is
// about the image (every form of header, cut data, plain data, switches) the
// module writes the bytes the host build writes, and says what the host
// build says on a UTF-8 terminal.
//
//   KOLVEX_WASM=build-web/kolvex.wasm KOLVEX_HOST=build-test/kolvex node --test tests/web/
import { test } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { bitmapAsPcx, convertOnHost, makeInput, root, sample, table } from '../cases/image_cases.mjs';

const wasmPath = path.resolve(process.env.KOLVEX_WASM ?? path.join(root, 'build-web', 'kolvex.wasm'));

// The module; `file` is what it reads through kolvex_read (the page's file).
async function loadModule(file = Buffer.alloc(0)) {
  const rows = [];
  let at = 0;
  let k;
  const read = (to, capacity) => {
    const n = Math.min(capacity, file.length - at);
    new Uint8Array(k.memory.buffer, to, n).set(file.subarray(at, at + n));
    at += n;
    return n;
  };
  const { instance } = await WebAssembly.instantiate(fs.readFileSync(wasmPath), {
    env: { kolvex_progress: (row, last) => rows.push([row, last]), kolvex_read: read },
  });
  k = instance.exports;
  k._initialize();
  return { k, rows, rewind: () => { at = 0; } };
}

function inModule(k, bytes) {
  const p = k.kolvex_alloc(bytes.length);
  new Uint8Array(k.memory.buffer, p, bytes.length).set(bytes);
  return p;
}

function convertInModule(m, input, name, output, switchArgument) {
  const { k } = m;
  const cstr = (s) => inModule(k, Buffer.from(s + '\0'));
  const code = k.kolvex_run(inModule(k, input), input.length, cstr(name), cstr(output),
    switchArgument === undefined ? 0 : cstr(switchArgument));
  return {
    code,
    file: Buffer.from(new Uint8Array(k.memory.buffer, k.kolvex_output(), k.kolvex_output_size())),
    text: Buffer.from(new Uint8Array(k.memory.buffer, k.kolvex_text(), k.kolvex_text_size())).toString('utf8'),
  };
}

test('every image case: the module writes and says what the command line does', async () => {
  const m = await loadModule();
  for (const c of table.cases) {
    const input = makeInput(c.input);
    const switches = c.switches ?? [];
    const web = convertInModule(m, input, 'in.pcx', 'in-grau.pcx', switches[0]);
    const host = convertOnHost(input, 'in.pcx', 'in-grau.pcx', switches);
    assert.equal(web.code, host.code, c.what);
    assert.equal(web.text, host.text, c.what);
    assert.ok(web.file.equals(host.file), `${c.what}: other bytes`);
  }
});

// What kolvex_describe says and gives for a switch (undefined: none).
function describeInModule(m, name, output, switchArgument) {
  const { k } = m;
  const cstr = (s) => inModule(k, Buffer.from(s + '\0'));
  k.kolvex_describe(cstr(name), cstr(output), switchArgument === undefined ? 0 : cstr(switchArgument));
  return {
    text: Buffer.from(new Uint8Array(k.memory.buffer, k.kolvex_text(), k.kolvex_text_size())).toString('utf8'),
    palette: Buffer.from(new Uint8Array(k.memory.buffer, k.kolvex_palette(), 48)),
  };
}

test('one conversion without a switch, and each switch\'s words and palette, make that switch\'s run', async () => {
  // The page converts once and patches: this holds for every case of the
  // shared table and every value the slider has at its ends and between.
  const m = await loadModule();
  const values = [undefined, '/H:1', '/H:16', '/H:239', '/H:255', '/D:1', '/D:37', '/D:230', '/D:255'];
  for (const c of table.cases) {
    const input = makeInput(c.input);
    const plain = convertInModule(m, input, 'in.pcx', 'in-grau.pcx');
    const head = describeInModule(m, 'in.pcx', 'in-grau.pcx').text;
    assert.ok(plain.text.startsWith(head), c.what);
    for (const v of values) {
      const host = convertOnHost(input, 'in.pcx', 'in-grau.pcx', v === undefined ? [] : [v]);
      const described = describeInModule(m, 'in.pcx', 'in-grau.pcx', v);
      assert.equal(described.text + plain.text.slice(head.length), host.text, `${c.what} ${v}`);
      const patched = Buffer.from(plain.file);
      if (patched.length >= 64) described.palette.copy(patched, 16);
      assert.ok(patched.equals(host.file), `${c.what} ${v}: other bytes`);
    }
  }
  // Past the slider's ends the palette no longer changes.
  const at = (v) => describeInModule(m, 'a', 'b', v).palette;
  assert.ok(at('/H:239').equals(at('/H:255')) && at('/D:230').equals(at('/D:255')));
  assert.ok(!at('/H:238').equals(at('/H:239')) && !at('/D:229').equals(at('/D:230')));
});

test('the sample converts to its golden digest', async () => {
  const m = await loadModule();
  const r = convertInModule(m, sample, 'sample.pcx', 'sample-grau.pcx');
  const digest = fs.readFileSync(path.join(root, 'examples', 'sample-grey.sha256'), 'utf8').split(' ')[0];
  assert.equal(crypto.createHash('sha256').update(r.file).digest('hex'), digest);
  assert.equal(m.rows.length, 120, 'the progress callback after every row');
});

test('no memory for the input: the tool says so', async () => {
  const { k } = await loadModule();
  const cstr = (s) => inModule(k, Buffer.from(s + '\0'));
  const code = k.kolvex_run(0, 1 << 30, cstr('big.pcx'), cstr('big-grau.pcx'), 0);
  const text = Buffer.from(new Uint8Array(k.memory.buffer, k.kolvex_text(), k.kolvex_text_size())).toString('utf8');
  assert.equal(code, 4);
  assert.ok(text.endsWith('\nNicht genug Speicher für das Bild\n'), text);
});

test('the module is small and imports nothing but its progress and its reads', async () => {
  const bytes = fs.readFileSync(wasmPath);
  assert.ok(bytes.length < 64 * 1024, `${bytes.length} bytes`);
  const imports = WebAssembly.Module.imports(new WebAssembly.Module(bytes));
  assert.deepEqual(imports.map((i) => `${i.module}.${i.name}`).sort(), ['env.kolvex_progress', 'env.kolvex_read']);
});

// A checkerboard of single pixels reduced to fit: each preview pixel is the
// mean of the area it covers, borders shared by fraction, so it can depart
// from the board's mean grey only by what its area's ragged edge holds
// (at most half a pixel of 255 over the area). A pixel given whole to one
// preview pixel would leave single black and white pixels at many ratios:
// the moiré of a fine pattern reduced.
test('a checkerboard reduced to fit stays at its mean grey at any ratio', async () => {
  const width = 1000, height = 600, stride = width / 8;
  const bits = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) bits.fill(y % 2 ? 0x55 : 0xAA, y * stride, (y + 1) * stride);
  const m = await loadModule(bitmapAsPcx(bits, stride, width, height));
  for (const ratio of [0.3, 0.37, 0.5, 0.61, 0.75, 0.9, 0.99]) {
    const pw = Math.round(width * ratio), ph = Math.round(height * ratio);
    m.rewind();
    assert.ok(m.k.kolvex_preview_input(pw, ph));
    assert.deepEqual([m.k.kolvex_picture_width(), m.k.kolvex_picture_height()], [pw, ph]);
    const grey = new Uint8Array(m.k.memory.buffer, m.k.kolvex_picture(), m.k.kolvex_picture_size());
    const bound = 127.5 / ((width / pw) * (height / ph)) + 1;
    let sum = 0, worst = 0;
    for (const g of grey) {
      sum += g;
      worst = Math.max(worst, Math.abs(g - 127.5));
    }
    assert.ok(worst <= bound, `ratio ${ratio}: a pixel ${worst} from the mean, allowed ${bound.toFixed(1)}`);
    assert.ok(Math.abs(sum / grey.length - 127.5) <= 1, `ratio ${ratio}: mean ${sum / grey.length}`);
  }
});
