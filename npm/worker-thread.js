// The thread side of ./worker.js: converts what it is sent and sends back
// the result, or the error's fields.
import { convert, levels } from './index.js';

const inNode = typeof process === 'object' && process !== null && typeof process.versions?.node === 'string';
const port = inNode ? (await import(/* webpackIgnore: true */ /* @vite-ignore */ 'node:worker_threads')).parentPort : self;

async function answer(m) {
  try {
    if (m.type === 'convert') {
      const result = await convert(m.data, m.options);
      port.postMessage({ id: m.id, result }, [result.image.buffer]);
    } else {
      const result = await levels(m.data, m.width, m.height, m.stride);
      port.postMessage({ id: m.id, result }, [result.levels.buffer]);
    }
  } catch (e) {
    port.postMessage({ id: m.id, error: { name: e?.name, message: e?.message ?? String(e), status: e?.status,
      exitCode: e?.exitCode } });
  }
}

if (inNode) port.on('message', answer);
else port.addEventListener('message', (event) => answer(event.data));
