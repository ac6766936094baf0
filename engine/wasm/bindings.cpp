// The WebAssembly module's door: a plain C interface over the command table
// (stateless commands and the one engine instance of the page).
// The page writes the command name and its JSON input into module memory,
// calls qm_call, and reads the result text back; no per-call JavaScript
// string conversion beyond one encode and one decode.
#include <emscripten/emscripten.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/commands/table.h"

namespace {
std::string g_result;
}

extern "C" {

EMSCRIPTEN_KEEPALIVE void* qm_alloc(std::size_t size) { return std::malloc(size ? size : 1); }

EMSCRIPTEN_KEEPALIVE void qm_free(void* p) { std::free(p); }

// Returns 1 when the command succeeded (the result is JSON text), 0 when it
// failed (the result is the error message).
EMSCRIPTEN_KEEPALIVE int qm_call(const char* name, std::size_t name_size, const char* input,
                                 std::size_t input_size) {
  // The module's memory stops at 2 GiB and running out aborts the module, so
  // an input that could not fit as a document is refused up front.
  constexpr std::size_t kMaxInput = std::size_t(256) << 20;
  if (input_size > kMaxInput) {
    g_result = "The input is too large for the engine (" + std::to_string(input_size >> 20) +
               " MB; the limit is 256 MB).";
    return 0;
  }
  qm::engine::CommandResult r =
      qm::engine::run(std::string_view(name, name_size), std::string_view(input, input_size));
  g_result = std::move(r.text);
  return r.ok ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const char* qm_result_data() { return g_result.data(); }

EMSCRIPTEN_KEEPALIVE std::size_t qm_result_size() { return g_result.size(); }

// Drops the last result's memory (a big scene need not stay resident).
EMSCRIPTEN_KEEPALIVE void qm_result_clear() { std::string().swap(g_result); }
}
