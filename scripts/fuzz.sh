#!/usr/bin/env bash
# Builds the fuzz programs (clang, libFuzzer and AddressSanitizer, in
# build-fuzz) and runs each for a bounded time from its seed corpus in
# fuzz/corpus; fails when any of them finds a crash, a memory error, a leak
# or an input slower than the time limit.
#
#   fuzz.sh [SECONDS [PROGRAM...]]   default: 60 seconds each, all programs
#
# The inputs found new stay in build-fuzz/corpus/PROGRAM (kept between
# runs); a finding is written to build-fuzz/findings/PROGRAM/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=(pdd cfgstore devmode document truetype records)

flags=(-DORRI_FUZZ=ON -DBUILD_TESTING=OFF -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang)
command -v ccache >/dev/null && flags+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-fuzz -G Ninja "${flags[@]}" >/dev/null
ninja -C build-fuzz orri_fuzz

# The programs and the driver libraries share one ASan runtime, which must
# come first.
runtime=$(clang++ -m32 -print-file-name=libclang_rt.asan-i386.so)
failed=()
for p in "${programs[@]}"; do
  corpus=build-fuzz/corpus/$p findings=build-fuzz/findings/$p
  mkdir -p "$corpus" "$findings"
  echo "== fuzz_$p for ${seconds}s"
  if ! env LD_PRELOAD="$runtime" ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 \
      "build-fuzz/bin/fuzz_$p" "$corpus" "fuzz/corpus/$p" -max_total_time="$seconds" -timeout=30 \
      -rss_limit_mb=3072 -max_len=16384 -print_final_stats=1 -artifact_prefix="$findings/" \
      >"build-fuzz/fuzz_$p.log" 2>&1; then
    failed+=("$p")
    grep -v "ELFCLASS" "build-fuzz/fuzz_$p.log" | tail -n 60
    ls "$findings"
  else
    grep -E "^stat::number_of_executed_units|^stat::new_units_added" "build-fuzz/fuzz_$p.log" || true
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]}" >&2
  exit 1
fi
echo "fuzzing found nothing (${#programs[@]} programs, ${seconds}s each)"
