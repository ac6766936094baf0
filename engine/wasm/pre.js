// Under Node the module is an ES module, where the CommonJS __dirname the
// generated loader reads does not exist. Callers always hand over the wasm
// bytes (wasmBinary) or instantiate it themselves, so no file is ever read
// through this directory.
var __dirname = "";
