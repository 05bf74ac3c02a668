#!/usr/bin/env bash
# Fresh machine: install the packages, build, and run the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh normal
build/bin/orrihost info
