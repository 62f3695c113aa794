// Kolvex in JavaScript: the command line's conversion in WebAssembly, for
// Node 18 and later, browsers and bundlers. One module per engine: with
// SIMD128 where the engine takes it, the plain one elsewhere
// (module_choice.js). Each call copies its input into the module's memory,
// converts there and copies the result out; the memory grows to the largest
// image converted and never shrinks (WebAssembly memory cannot), so a
// program that converts one huge image and goes on should do it in a
// worker (./worker.js) and end the worker after it.
import { takesSimd } from './module_choice.js';

// One value per outcome, as include/kolvex.h has them.
export const Status = Object.freeze({
  CONVERTED: 0,
  INPUT_INCOMPLETE: 1,
  NOT_MONOCHROME: 2,
  DAMAGED_HEADER: 3,
  READ_FAILED: 4,
  WRITE_FAILED: 5,
  OUT_OF_MEMORY: 6,
  STOPPED: 7,
  INVALID_ARGUMENT: 8,
});

export const version = '1.0.0';

// A conversion that made no image: .status and .exitCode (the command
// line's) say why, .message in the tool's words.
export class KolvexError extends Error {
  constructor(message, status, exitCode) {
    super(message);
    this.name = 'KolvexError';
    this.status = status;
    this.exitCode = exitCode;
  }
}

const inNode = typeof process === 'object' && process !== null && typeof process.versions?.node === 'string';

async function moduleBytes(name) {
  const url = new URL(name, import.meta.url);
  if (inNode && url.protocol === 'file:') {
    // Node's fetch() takes no file: URL.
    const { readFile } = await import(/* webpackIgnore: true */ /* @vite-ignore */ 'node:fs/promises');
    return readFile(url);
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`kolvex: ${url} could not be fetched (${response.status})`);
  return response.arrayBuffer();
}

let loading = null;

// The module this engine runs, instantiated once.
function instance() {
  loading ??= (async () => {
    const simd = takesSimd();
    const bytes = await moduleBytes(simd ? './kolvex-simd.wasm' : './kolvex.wasm');
    const { instance: made } = await WebAssembly.instantiate(bytes, {
      env: { kolvex_progress: () => {}, kolvex_read: () => 0 },
    });
    made.exports._initialize();
    return { k: made.exports, simd };
  })();
  return loading;
}

// Whether this engine runs the SIMD128 module (after the first call).
export async function usesSimd() {
  return (await instance()).simd;
}

function bytesOf(data, what) {
  if (data instanceof Uint8Array) return data;
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  if (data instanceof ArrayBuffer || (typeof SharedArrayBuffer !== 'undefined' && data instanceof SharedArrayBuffer)) {
    return new Uint8Array(data);
  }
  throw new TypeError(`kolvex: ${what} must be bytes (a Uint8Array, another view or an ArrayBuffer)`);
}

function abortError(signal) {
  if (signal.reason !== undefined) return signal.reason;
  const e = new Error('The operation was aborted');
  e.name = 'AbortError';
  return e;
}

// The module's memory for `bytes`, or 0 where it cannot grow that far.
function place(k, bytes) {
  const at = k.kolvex_alloc(bytes.length);
  if (at !== 0) new Uint8Array(k.memory.buffer, at, bytes.length).set(bytes);
  return at;
}

function text(k, at) {
  const memory = new Uint8Array(k.memory.buffer);
  let end = at;
  while (memory[end] !== 0) end++;
  return new TextDecoder().decode(memory.subarray(at, end));
}

function refuse(k, status) {
  return new KolvexError(text(k, k.kolvex_message(status)), status, k.kolvex_exit_code(status));
}

// The grey PCX image of a dithered one. options.switch: the command line's
// word ("/H:16", "/D:3"); options.brightness: palette steps (> 0 brightens,
// < 0 darkens); options.signal: an AbortSignal. The conversion runs on the
// calling thread, so a signal is looked at before it starts and when it
// ends; a worker (./worker.js) stops at once.
export async function convert(data, options = {}) {
  const { switch: word, brightness, signal } = options;
  if (word !== undefined && word !== null && brightness !== undefined && brightness !== null) {
    throw new TypeError('kolvex: convert takes a switch or a brightness, not both');
  }
  if (word !== undefined && word !== null && typeof word !== 'string') throw new TypeError('kolvex: switch must be a string');
  if (brightness !== undefined && brightness !== null && !Number.isInteger(brightness)) {
    throw new TypeError('kolvex: brightness must be an integer');
  }
  const input = bytesOf(data, 'the input');
  if (signal?.aborted) throw abortError(signal);
  const { k } = await instance();
  if (signal?.aborted) throw abortError(signal);
  const held = [];
  try {
    const at = place(k, input);
    const wordAt = word === undefined || word === null ? 0 : place(k, new TextEncoder().encode(`${word}\0`));
    const optionsAt = k.kolvex_alloc(12);
    const resultAt = k.kolvex_alloc(16);
    held.push(at, wordAt, optionsAt, resultAt);
    if (at === 0 && input.length !== 0 || optionsAt === 0 || resultAt === 0 || wordAt === 0 && word != null) {
      throw refuse(k, Status.OUT_OF_MEMORY);
    }
    // kolvex_options and kolvex_result on wasm32: 4-byte size_t, int and pointers.
    const steps = Math.max(-2147483648, Math.min(2147483647, brightness ?? 0));
    new Int32Array(k.memory.buffer, optionsAt, 3).set([12, steps, wordAt]);
    new Int32Array(k.memory.buffer, resultAt, 4).set([16, 0, 0, 0]);
    const status = k.kolvex_convert(at, input.length, optionsAt, resultAt);
    const [, , imageAt, imageSize] = new Uint32Array(k.memory.buffer, resultAt, 4);
    if (imageAt === 0) throw refuse(k, status);
    const image = new Uint8Array(k.memory.buffer, imageAt, imageSize).slice();
    k.kolvex_result_free(resultAt);
    if (signal?.aborted) throw abortError(signal);
    return { status, exitCode: k.kolvex_exit_code(status), image, messages: text(k, k.kolvex_message(status)) };
  } finally {
    for (const p of held) if (p !== 0) k.kolvex_free(p);
  }
}

// The grey levels (0 to 15) the tool writes for a raw 1-bit bitmap:
// `height` rows of packed bits, `stride` bytes apart (default: as few as
// the width needs), most significant bit first, a set bit white. Returns
// { width, height, levels }: a level per block of 4 x 4 pixels,
// ceil(width / 4) across and ceil(height / 4) down, row by row.
export async function levels(bits, width, height, stride = Math.ceil(width / 8)) {
  const input = bytesOf(bits, 'bits');
  for (const [name, v, low, high] of [['width', width, 1, 65536], ['height', height, 1, 65536],
    ['stride', stride, Math.ceil(width / 8), 65535]]) {
    if (!Number.isInteger(v) || v < low || v > high) throw new RangeError(`kolvex: ${name} must be ${low} to ${high}`);
  }
  if (input.length < stride * height) {
    throw new RangeError('kolvex: the bits are fewer than the rows need');
  }
  const { k } = await instance();
  const size = k.kolvex_levels_size(width, height);
  const held = [];
  try {
    const at = place(k, input);
    const out = k.kolvex_alloc(size);
    held.push(at, out);
    if (at === 0 || out === 0) throw refuse(k, Status.OUT_OF_MEMORY);
    const status = k.kolvex_levels(at, stride, width, height, out);
    if (status !== Status.CONVERTED) throw refuse(k, status);
    return { width: Math.ceil(width / 4), height: Math.ceil(height / 4),
      levels: new Uint8Array(k.memory.buffer, out, size).slice() };
  } finally {
    for (const p of held) if (p !== 0) k.kolvex_free(p);
  }
}
