// Kolvex on a thread of its own, so that a page's main thread (or a Node
// server's event loop) is not blocked while an image converts:
//
//   const kolvex = new KolvexWorker();
//   const { image } = await kolvex.convert(bytes, { switch: '/H:16', signal });
//   kolvex.terminate();
//
// The calls are index.js's, answered in the order they were made. An
// AbortSignal stops a conversion at once: the thread is ended (its memory
// with it) and the next call starts a fresh one.
import { KolvexError } from './index.js';

const inNode = typeof process === 'object' && process !== null && typeof process.versions?.node === 'string';
const threadUrl = new URL('./worker-thread.js', import.meta.url);

async function startThread() {
  if (inNode) {
    const { Worker } = await import(/* webpackIgnore: true */ /* @vite-ignore */ 'node:worker_threads');
    const w = new Worker(threadUrl);
    w.unref(); // an idle thread keeps no process alive
    return {
      post: (m, transfer) => w.postMessage(m, transfer),
      listen: (f) => w.on('message', f),
      fail: (f) => w.on('error', f),
      end: () => w.terminate(),
      hold: (busy) => (busy ? w.ref() : w.unref()),
    };
  }
  const w = new Worker(threadUrl, { type: 'module' });
  return {
    post: (m, transfer) => w.postMessage(m, transfer),
    listen: (f) => w.addEventListener('message', (e) => f(e.data)),
    fail: (f) => w.addEventListener('error', (e) => f(e.error ?? new Error(e.message))),
    end: () => w.terminate(),
    hold: () => {},
  };
}

function errorOf(fields) {
  if (fields.name === 'KolvexError') return new KolvexError(fields.message, fields.status, fields.exitCode);
  const Kind = { TypeError, RangeError }[fields.name] ?? Error;
  const e = new Kind(fields.message);
  if (!(fields.name in { TypeError: 1, RangeError: 1 })) e.name = fields.name ?? 'Error';
  return e;
}

function abortError(signal) {
  if (signal.reason !== undefined) return signal.reason;
  const e = new Error('The operation was aborted');
  e.name = 'AbortError';
  return e;
}

export class KolvexWorker {
  #thread = null;
  #waiting = new Map();
  #next = 1;

  #start() {
    this.#thread ??= startThread().then((t) => {
      t.listen((m) => {
        const job = this.#waiting.get(m.id);
        if (!job) return;
        this.#settle(m.id);
        if (m.error) job.reject(errorOf(m.error));
        else job.resolve(m.result);
      });
      t.fail((e) => {
        for (const [id, job] of this.#waiting) {
          this.#settle(id);
          job.reject(e);
        }
        this.#thread = null;
      });
      return t;
    });
    return this.#thread;
  }

  #settle(id) {
    const job = this.#waiting.get(id);
    this.#waiting.delete(id);
    job?.signal?.removeEventListener('abort', job.onAbort);
    this.#thread?.then((t) => t.hold(this.#waiting.size > 0));
  }

  async #ask(message, data, signal) {
    if (signal?.aborted) throw abortError(signal);
    const thread = await this.#start();
    // The thread gets a copy of its own, handed over.
    const copy = ArrayBuffer.isView(data)
      ? new Uint8Array(data.buffer, data.byteOffset, data.byteLength).slice()
      : new Uint8Array(data).slice();
    const id = this.#next++;
    return new Promise((resolve, reject) => {
      const onAbort = () => {
        // A conversion under way cannot be interrupted but by ending its
        // thread: every call waiting on it fails, the next starts afresh.
        thread.end();
        this.#thread = null;
        for (const [other, job] of this.#waiting) {
          this.#settle(other);
          job.reject(other === id ? abortError(signal) : abortError({ reason: undefined }));
        }
      };
      this.#waiting.set(id, { resolve, reject, signal, onAbort });
      signal?.addEventListener('abort', onAbort, { once: true });
      thread.hold(true);
      thread.post({ ...message, id, data: copy }, [copy.buffer]);
    });
  }

  // As index.js's convert(): { status, exitCode, image, messages }.
  convert(data, options = {}) {
    const { signal, ...rest } = options;
    if (!(data instanceof ArrayBuffer) && !ArrayBuffer.isView(data)) {
      return Promise.reject(new TypeError('kolvex: the input must be bytes (a Uint8Array, another view or an ArrayBuffer)'));
    }
    return this.#ask({ type: 'convert', options: rest }, data, signal);
  }

  // As index.js's levels(): { width, height, levels }.
  levels(bits, width, height, stride) {
    if (!(bits instanceof ArrayBuffer) && !ArrayBuffer.isView(bits)) {
      return Promise.reject(new TypeError('kolvex: bits must be bytes (a Uint8Array, another view or an ArrayBuffer)'));
    }
    return this.#ask({ type: 'levels', width, height, stride }, bits, undefined);
  }

  // Ends the thread; calls still waiting fail.
  terminate() {
    const thread = this.#thread;
    this.#thread = null;
    for (const [id, job] of this.#waiting) {
      this.#settle(id);
      job.reject(new Error('kolvex: the worker was terminated'));
    }
    return thread ? thread.then((t) => t.end()) : Promise.resolve();
  }
}
