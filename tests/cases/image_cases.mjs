// The shared table of image cases (image_cases.json) for the JavaScript
// tests, as image_cases.py is for the Python ones: how each case's input is
// made, and how the host build converts it. KOLVEX_HOST and KOLVEX_FIXTURE
// name the host build's tool and fixture writer (default: build-test/).
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

// (fileURLToPath, not the URL's pathname: a blank or an umlaut in the
// folder's name is percent-encoded there.)
export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const sample = fs.readFileSync(path.join(root, 'examples', 'sample.pcx'));
export const table = JSON.parse(fs.readFileSync(path.join(root, 'tests', 'cases', 'image_cases.json'), 'utf8'));
const hostPath = path.resolve(process.env.KOLVEX_HOST ?? path.join(root, 'build-test', 'kolvex'));
const fixturePath = path.resolve(process.env.KOLVEX_FIXTURE ?? path.join(root, 'build-test', 'kolvex_fixture'));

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

// `kolvex NAME OUTPUT SWITCHES...` on the input in a folder of its own:
// the exit code, the output's bytes (empty when there is none) and the text
// as a UTF-8 terminal shows it.
export function convertOnHost(input, name, output, switches = []) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kolvex-cases-'));
  fs.writeFileSync(path.join(dir, name), input);
  const r = spawnSync(hostPath, [name, output, ...switches], { cwd: dir });
  if (r.error) throw r.error;
  const out = path.join(dir, output);
  const file = fs.existsSync(out) ? fs.readFileSync(out) : Buffer.alloc(0);
  fs.rmSync(dir, { recursive: true });
  let text = fromCp437(r.stdout);
  if (!text.endsWith('\n')) text += '\n'; // a terminal's prompt starts its own line
  return { code: r.status, file, text };
}

// The last line the host's text leaves on a terminal.
export function lastLine(text) {
  const lines = text.replace(/\r/g, '\n').trim().split('\n');
  return lines[lines.length - 1];
}

// An image kolvex_fixture writes.
export function made(...args) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kolvex-cases-'));
  const out = path.join(dir, 'made.pcx');
  const r = spawnSync(fixturePath, [...args, out]);
  if (r.error) throw r.error;
  const b = fs.readFileSync(out);
  fs.rmSync(dir, { recursive: true });
  return b;
}

// An input as the shared case table describes it.
export function makeInput(recipe) {
  if ('text' in recipe) return Buffer.from(recipe.text);
  if ('fixture' in recipe) return made(...recipe.fixture);
  let b = Buffer.from(sample);
  for (const [name, value] of Object.entries(recipe.header ?? {})) {
    const [at, size] = table.fields[name];
    if (size === 1) b.writeUInt8(value, at);
    else b.writeUInt16LE(value, at);
  }
  if ('keep' in recipe) b = b.subarray(0, recipe.keep);
  if ('cut' in recipe) b = b.subarray(0, b.length - recipe.cut);
  return Buffer.concat([b, Buffer.from(Array.from({ length: recipe.counting ?? 0 }, (_, i) => i))]);
}

// A raw 1-bit bitmap as the one-plane PCX image of plain bytes (Encoding
// 0) that the library's levels are defined by.
export function bitmapAsPcx(bits, stride, width, height) {
  const header = Buffer.alloc(128);
  header.set([10, 5, 0, 1]);
  header.writeUInt16LE(width - 1, 8);
  header.writeUInt16LE(height - 1, 10);
  header[65] = 1;
  header.writeUInt16LE(stride, 66);
  return Buffer.concat([header, Buffer.from(bits)]);
}

// The grey levels a result holds, row by row: its plane lines decoded and
// the four bits of each pixel put together.
export function levelsOf(image, width, height) {
  const line = image.readUInt16LE(66);
  const plain = [];
  for (let i = 128; i < image.length;) {
    if (image[i] >= 0xC0) {
      for (let n = 0; n < (image[i] & 0x3F); n++) plain.push(image[i + 1]);
      i += 2;
    } else {
      plain.push(image[i++]);
    }
  }
  const columns = Math.ceil(width / 4);
  const rows = Math.ceil(height / 4);
  const levels = new Uint8Array(columns * rows);
  for (let y = 0; y < rows; y++) {
    for (let x = 0; x < columns; x++) {
      let level = 0;
      for (let p = 0; p < 4; p++) {
        const byte = plain[(y * 4 + p) * line + (x >> 3)];
        level |= ((byte >> (7 - (x & 7))) & 1) << p;
      }
      levels[y * columns + x] = level;
    }
  }
  return levels;
}
