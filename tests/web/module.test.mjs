// The browser page's module against the command line: for every case that is
// about the image (every form of header, cut data, plain data, switches) the
// module writes the bytes the host build writes, and says what the host
// build says on a UTF-8 terminal.
//
//   KOLVEX_WASM=build-web/kolvex.wasm KOLVEX_HOST=build-test/kolvex node --test tests/web/
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..', '..');
const wasmPath = path.resolve(process.env.KOLVEX_WASM ?? path.join(root, 'build-web', 'kolvex.wasm'));
const hostPath = path.resolve(process.env.KOLVEX_HOST ?? path.join(root, 'build-test', 'kolvex'));
const sample = fs.readFileSync(path.join(root, 'examples', 'sample.pcx'));

async function loadModule() {
  const rows = [];
  const { instance } = await WebAssembly.instantiate(fs.readFileSync(wasmPath), {
    env: { kolvex_progress: (row, last) => rows.push([row, last]) },
  });
  instance.exports._initialize();
  return { k: instance.exports, rows };
}

function inModule(k, bytes) {
  const p = k.kolvex_alloc(bytes.length);
  new Uint8Array(k.memory.buffer, p, bytes.length).set(bytes);
  return p;
}

function convertInModule(m, input, name, output, switchArgument) {
  const { k } = m;
  const cstr = (s) => inModule(k, Buffer.from(s + '\0'));
  const code = k.kolvex_convert(inModule(k, input), input.length, cstr(name), cstr(output),
    switchArgument === undefined ? 0 : cstr(switchArgument));
  return {
    code,
    file: Buffer.from(new Uint8Array(k.memory.buffer, k.kolvex_output(), k.kolvex_output_size())),
    text: Buffer.from(new Uint8Array(k.memory.buffer, k.kolvex_text(), k.kolvex_text_size())).toString('utf8'),
  };
}

// The host's code page 437 bytes as UTF-8: the characters its texts use.
const cp437 = { 0x81: 'ü', 0x84: 'ä', 0x94: 'ö', 0xB0: '░', 0xB1: '▒', 0xB2: '▓' };
function fromCp437(bytes) {
  let s = '';
  for (const b of bytes) {
    if (b < 0x80) s += String.fromCharCode(b);
    else if (cp437[b]) s += cp437[b];
    else throw new Error(`a byte the test does not know: ${b}`);
  }
  return s;
}

function convertOnHost(input, name, output, switchArgument) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kolvex-web-'));
  fs.writeFileSync(path.join(dir, name), input);
  const args = [name, output, ...(switchArgument === undefined ? [] : [switchArgument])];
  const r = spawnSync(hostPath, args, { cwd: dir });
  if (r.error) throw r.error;
  const out = path.join(dir, output);
  const file = fs.existsSync(out) ? fs.readFileSync(out) : Buffer.alloc(0);
  fs.rmSync(dir, { recursive: true });
  let text = fromCp437(r.stdout);
  if (!text.endsWith('\n')) text += '\n'; // a terminal's prompt starts its own line
  return { code: r.status, file, text };
}

function header(change) {
  const h = Buffer.from(sample.subarray(0, 128));
  change(h);
  return h;
}

const cases = [
  { what: 'the sample', input: sample },
  { what: 'the sample, brighter', input: sample, switchArgument: '/H:16' },
  { what: 'the sample, darker', input: sample, switchArgument: '/D:3' },
  { what: 'a switch past white', input: sample, switchArgument: '/h:300' },
  { what: 'a switch without a number', input: sample, switchArgument: '/H' },
  { what: 'a switch of another letter', input: sample, switchArgument: '/X:5' },
  { what: 'a third argument without the slash', input: sample, switchArgument: '5' },
  { what: 'not monochrome', input: Buffer.concat([header((h) => { h[3] = 8; }), sample.subarray(128)]) },
  { what: 'not a PCX file', input: Buffer.from('just some text\n') },
  { what: 'an empty file', input: Buffer.alloc(0) },
  { what: 'a damaged header', input: Buffer.concat([header((h) => { h.writeUInt16LE(0, 66); }), sample.subarray(128)]) },
  { what: 'a header alone', input: sample.subarray(0, 128) },
  { what: 'cut short', input: sample.subarray(0, sample.length - 999) },
  { what: 'plain data (Encoding 0)', input: Buffer.concat([header((h) => { h[2] = 0; h.writeUInt16LE(31, 8); h.writeUInt16LE(7, 10); h.writeUInt16LE(4, 66); }), Buffer.alloc(32, 0xA5)]) },
  { what: 'three planes, an origin', input: Buffer.concat([header((h) => { h[65] = 3; h.writeUInt16LE(10, 4); h.writeUInt16LE(10 + 639, 8); }), sample.subarray(128)]) },
];

test('every image case: the module writes and says what the command line does', async () => {
  const m = await loadModule();
  for (const c of cases) {
    const web = convertInModule(m, c.input, 'in.pcx', 'in-grau.pcx', c.switchArgument);
    const host = convertOnHost(c.input, 'in.pcx', 'in-grau.pcx', c.switchArgument);
    assert.equal(web.code, host.code, c.what);
    assert.equal(web.text, host.text, c.what);
    assert.ok(web.file.equals(host.file), `${c.what}: other bytes`);
  }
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
  const code = k.kolvex_convert(0, 1 << 30, cstr('big.pcx'), cstr('big-grau.pcx'), 0);
  const text = Buffer.from(new Uint8Array(k.memory.buffer, k.kolvex_text(), k.kolvex_text_size())).toString('utf8');
  assert.equal(code, 4);
  assert.ok(text.endsWith('\nNicht genug Speicher für das Bild\n'), text);
});

test('the module is small and imports nothing but its progress', async () => {
  const bytes = fs.readFileSync(wasmPath);
  assert.ok(bytes.length < 64 * 1024, `${bytes.length} bytes`);
  const imports = WebAssembly.Module.imports(new WebAssembly.Module(bytes));
  assert.deepEqual(imports.map((i) => `${i.module}.${i.name}`), ['env.kolvex_progress']);
});
