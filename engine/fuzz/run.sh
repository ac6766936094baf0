#!/usr/bin/env bash
# Builds the engine's fuzz targets with clang (libFuzzer, ASan, UBSan) in
# build/fuzz-engine and runs each for a bounded time.
#   engine/fuzz/run.sh [SECONDS]   (default 30, split across the targets)
# The working corpus is kept in build/fuzz-engine/corpus/<target> between runs;
# it starts from the committed seeds plus a few small public animations.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
seconds="${1:-30}"
build="$root/build/fuzz-engine"
targets=(fuzz_json fuzz_model)
public_corpus="${QM_CORPUS_DIR:-$root/../shared/corpus}"

cmake -S "$root/engine/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" --target "${targets[@]}" | grep -v -e "^\[" -e "^ninja: no work to do" || true
[[ -x "$build/${targets[0]}" ]] || { echo "[fuzz] build failed" >&2; exit 1; }

per_target=$(( seconds / ${#targets[@]} ))
(( per_target > 0 )) || per_target=1
status=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus" "$build/artifacts/$target"
  cp -n "$root/engine/fuzz/seeds/${target#fuzz_}/"* "$corpus/" 2>/dev/null || true
  # A few small public animations as extra starting points (never committed).
  if [[ -d "$public_corpus" ]]; then
    find "$public_corpus" -name '*.json' -size -4k | sort | head -n 12 | while read -r f; do
      cp -n "$f" "$corpus/shared-$(basename "$(dirname "$f")")-$(basename "$f")"
    done
  fi
  echo "[fuzz] $target for ${per_target}s" >&2
  if ! ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
       UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
       "$build/$target" -max_total_time="$per_target" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
         -print_final_stats=1 -artifact_prefix="$build/artifacts/$target/" "$corpus" \
         > "$build/$target.log" 2>&1; then
    echo "[fuzz] $target FAILED; see $build/$target.log and $build/artifacts/$target/" >&2
    tail -n 40 "$build/$target.log" >&2
    status=1
  else
    grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$build/$target.log" | tail -n 2 >&2 || true
  fi
done
exit $status
