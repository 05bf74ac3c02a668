#!/usr/bin/env bash
# Configures and builds one configuration: build.sh [normal|sanitize]
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-normal}
case "$kind" in
  normal) dir=build; flags=() ;;
  sanitize) dir=build-sanitize; flags=(-DORRI_SANITIZE=ON) ;;
  *) echo "usage: build.sh [normal|sanitize]" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
ninja -C "$dir"
