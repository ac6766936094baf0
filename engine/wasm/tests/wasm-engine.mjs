// Loads engine.mjs + engine.wasm under Node for the parity test and the
// benchmarks. The editor's own door is editor-app/engine/; this mirrors its
// calling convention (name and input in module memory, result read back).
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

export async function loadWasmEngine(binDir) {
  const { default: createEngineModule } = await import(pathToFileURL(join(binDir, 'engine.mjs')).href);
  const module = await createEngineModule({ wasmBinary: readFileSync(join(binDir, 'engine.wasm')) });
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  let scratch = 0;
  let scratchSize = 0;
  function reserve(size) {
    if (size <= scratchSize) return scratch;
    if (scratch) module._qm_free(scratch);
    scratchSize = Math.max(size, 2 * scratchSize, 1 << 16);
    scratch = module._qm_alloc(scratchSize);
    return scratch;
  }
  return {
    call(name, input) {
      const nameBytes = encoder.encode(name);
      // UTF-8 takes at most three bytes per UTF-16 unit.
      const ptr = reserve(nameBytes.length + 3 * input.length);
      module.HEAPU8.set(nameBytes, ptr);
      const { written } = encoder.encodeInto(input, module.HEAPU8.subarray(ptr + nameBytes.length));
      const ok = module._qm_call(ptr, nameBytes.length, ptr + nameBytes.length, written) === 1;
      const data = module._qm_result_data();
      const text = decoder.decode(module.HEAPU8.subarray(data, data + module._qm_result_size()));
      return { ok, text };
    },
    // The module's linear memory, in bytes (it only grows).
    memoryBytes() {
      return module.HEAPU8.length;
    },
  };
}
