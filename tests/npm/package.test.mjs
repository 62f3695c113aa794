// The npm package as a user installs it (scripts/npm.sh installs the
// tarball into KOLVEX_NPM_FOLDER), against the command line: every case of
// the shared image table gives the command line's bytes, exit code and last
// words, or a KolvexError with its exit code and words; the levels of raw
// bitmaps are those of the tool's output for the same bitmaps; the worker
// gives the same and stops at once on an AbortSignal.
import { test } from 'node:test';
import { spawnSync } from 'node:child_process';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { bitmapAsPcx, convertOnHost, lastLine, levelsOf, made, makeInput, table } from '../cases/image_cases.mjs';

// The package's entries as its exports map resolves them in that folder.
const folder = process.env.KOLVEX_NPM_FOLDER;
const resolve = createRequire(path.join(folder, 'package.json')).resolve;
const kolvex = await import(pathToFileURL(resolve('kolvex')));
const { KolvexWorker } = await import(pathToFileURL(resolve('kolvex/worker')));
const { convert, levels, KolvexError, Status } = kolvex;

test('every image case: the command line\'s bytes, exit code and words', async () => {
  for (const c of table.cases) {
    const input = makeInput(c.input);
    const switches = c.switches ?? [];
    const host = convertOnHost(input, 'in.pcx', 'out.pcx', switches);
    const options = switches.length ? { switch: switches[0] } : {};
    if (host.code === 0 || host.code === 5) {
      for (const given of [input, new Uint8Array(input).buffer, new DataView(new Uint8Array(input).buffer)]) {
        const r = await convert(given, options);
        assert.ok(Buffer.from(r.image).equals(host.file), `${c.what}: other bytes`);
        assert.deepEqual([r.exitCode, r.messages], [host.code, lastLine(host.text)], c.what);
        assert.equal(r.status, host.code === 0 ? Status.CONVERTED : Status.INPUT_INCOMPLETE, c.what);
      }
    } else {
      await assert.rejects(convert(input, options), (e) => {
        assert.ok(e instanceof KolvexError, c.what);
        assert.deepEqual([e.exitCode, e.message], [host.code, lastLine(host.text)], c.what);
        return true;
      });
    }
  }
});

test('a brightness in steps is its switch; both at once, or no bytes, are refused', async () => {
  const input = makeInput({ from: 'sample' });
  for (const [steps, word] of [[16, '/H:16'], [-3, '/D:3'], [1000, '/H:255'], [-1000, '/D:255']]) {
    const r = await convert(input, { brightness: steps });
    assert.ok(Buffer.from(r.image).equals(convertOnHost(input, 'in.pcx', 'out.pcx', [word]).file), word);
  }
  await assert.rejects(convert(input, { switch: '/H:1', brightness: 1 }), TypeError);
  await assert.rejects(convert('not bytes'), TypeError);
  await assert.rejects(convert(input, { brightness: 1.5 }), TypeError);
});

test('the levels of raw bitmaps are the tool\'s for the same bitmaps', async () => {
  let seed = 7;
  const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  for (const [width, height, padding] of [[1, 1, 0], [5, 3, 1], [16, 16, 0], [61, 27, 2], [300, 97, 3]]) {
    const stride = Math.ceil(width / 8) + padding;
    const bits = Uint8Array.from({ length: stride * height }, () => Math.floor(random() * 256));
    const host = convertOnHost(bitmapAsPcx(bits, stride, width, height), 'in.pcx', 'out.pcx');
    assert.equal(host.code, 0);
    const r = await levels(bits, width, height, stride);
    assert.deepEqual([r.width, r.height], [Math.ceil(width / 4), Math.ceil(height / 4)]);
    assert.deepEqual(Array.from(r.levels), Array.from(levelsOf(host.file, width, height)), `${width} x ${height}`);
  }
  await assert.rejects(levels(new Uint8Array(1), 9, 1), RangeError); // fewer bits than the rows need
  await assert.rejects(levels(new Uint8Array(8), 0, 1), RangeError);
});

test('the worker converts as the package does, side by side, and stops at once on a signal', async () => {
  const worker = new KolvexWorker();
  try {
    const input = makeInput({ from: 'sample' });
    const want = convertOnHost(input, 'in.pcx', 'out.pcx', ['/D:3']).file;
    const results = await Promise.all([1, 2, 3].map(() => worker.convert(input, { switch: '/D:3' })));
    for (const r of results) assert.ok(Buffer.from(r.image).equals(want));
    await assert.rejects(worker.convert(Buffer.from('GIF89a')), (e) => e instanceof KolvexError && e.exitCode === 2);
    const bits = new Uint8Array(8 * 8).fill(0xF0);
    assert.deepEqual(Array.from((await worker.levels(bits, 64, 8)).levels.slice(0, 2)), [15, 0]);

    // A large scan, stopped as soon as it is under way.
    const large = made('--picture', 'grain', '--dither', 'diffusion', '8192', '8192');
    const stop = new AbortController();
    const started = performance.now();
    const running = worker.convert(large, { signal: stop.signal });
    setTimeout(() => stop.abort(), 20);
    await assert.rejects(running, (e) => e.name === 'AbortError');
    assert.ok(performance.now() - started < 5000, 'the abort ends the conversion');
    // The next call has a fresh thread.
    assert.ok(Buffer.from((await worker.convert(input, { switch: '/D:3' })).image).equals(want));
    const aborted = AbortSignal.abort();
    await assert.rejects(convert(input, { signal: aborted }), (e) => e.name === 'AbortError');
  } finally {
    await worker.terminate();
  }
});

test('the module this engine takes, the plain one where SIMD128 is refused, and the version', async () => {
  assert.equal(await kolvex.usesSimd(), true, 'Node takes the SIMD128 module');
  assert.equal(kolvex.version, '1.0.0');
  // An engine without SIMD128: its validate() refuses the probe.
  const script = `WebAssembly.validate = () => false;
    const k = await import(${JSON.stringify(pathToFileURL(resolve('kolvex')).href)});
    const r = await k.convert(Buffer.from(process.argv[1], 'base64'));
    console.log(JSON.stringify({ simd: await k.usesSimd(), image: Buffer.from(r.image).toString('base64') }));`;
  const input = made('--picture', 'rings', '--dither', 'ordered', '1001', '777');
  const r = spawnSync(process.execPath, ['--input-type=module', '-e', script, input.toString('base64')], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  const out = JSON.parse(r.stdout);
  assert.equal(out.simd, false);
  assert.ok(Buffer.from(out.image, 'base64').equals(convertOnHost(input, 'in.pcx', 'out.pcx').file));
});
