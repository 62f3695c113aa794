// Which of the two modules an engine runs: the one with SIMD128 where the
// engine validates a module of one function with one SIMD128 instruction
// (engines without it refuse any such module outright), the plain one
// elsewhere. Chosen by trying, never by the engine's name.
'use strict';
const SIMD_PROBE = new Uint8Array([
  0x00, 0x61, 0x73, 0x6D, 0x01, 0x00, 0x00, 0x00, // "\0asm", version 1
  0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7B, // types: () -> v128
  0x03, 0x02, 0x01, 0x00, // one function of that type
  0x0A, 0x08, 0x01, 0x06, 0x00, 0x41, 0x00, 0xFD, 0x0F, 0x0B, // i32.const 0, i8x16.splat, end
]);

function takesSimd() {
  try {
    return WebAssembly.validate(SIMD_PROBE);
  } catch (e) {
    return false;
  }
}
