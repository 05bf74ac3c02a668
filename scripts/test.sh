#!/usr/bin/env bash
# Builds and runs the whole test suite twice: normally and under
# AddressSanitizer + UBSan; before the second run, the fuzz programs run for
# ORRI_FUZZ_SECONDS (default 60) each.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
for kind in normal sanitize; do
  bash scripts/build.sh "$kind"
  dir=build; [ "$kind" = sanitize ] && dir=build-sanitize
  # The fuzz programs (their own clang build), a bounded time each.
  [ "$kind" = sanitize ] && bash scripts/fuzz.sh "${ORRI_FUZZ_SECONDS:-60}"
  echo "== tests ($kind)"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
done
