#!/usr/bin/env bash
# Builds the agent endpoint's fuzz target with clang (its own build directory) and runs it for a
# bounded time over the kept seed corpus. New inputs go to a scratch corpus, not into the kept one.
#   src/mcp/fuzz/run.sh [seconds]      default 60
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
SECONDS_TO_RUN="${1:-60}"
BUILD="$ROOT/build/fuzz-mcp"
# AddressSanitizer only: clang 14 fails to assemble coroutines built with both the fuzzer's
# coverage and UBSan ("Cannot represent a difference across sections").
SANITIZERS="-fsanitize=fuzzer-no-link,address"
# Configured every time (quick once cached), so a change of modules reaches an existing tree.
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="$SANITIZERS" -DCMAKE_C_FLAGS="$SANITIZERS" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address" \
  -DQM_MODULES="engine/json;src/async;src/shell;src/editor;src/mcp" -DQM_MCP_FUZZ=ON >/dev/null
cmake --build "$BUILD" --target qm_mcp_fuzz >/dev/null
SCRATCH="$(mktemp -d)"
trap 'rm -rf "$SCRATCH"' EXIT
ARTIFACTS="$BUILD/artifacts"
mkdir -p "$ARTIFACTS"
# A failing input is kept in build/fuzz-mcp/artifacts/; add it to corpus/ once it is fixed.
"$BUILD/bin/qm_mcp_fuzz" -max_total_time="$SECONDS_TO_RUN" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$ARTIFACTS/" \
  -print_final_stats=1 "$SCRATCH" "$ROOT/src/mcp/fuzz/corpus" 2>&1 | tail -n 25
