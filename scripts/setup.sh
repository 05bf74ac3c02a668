#!/usr/bin/env bash
# Fresh machine: install the packages, build, and run the main job: install
# the driver and a sample printer into the machine root and show what the
# driver offers for it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh normal
build/bin/orrihost info
build/bin/orrihost install "Tessamar M600" models/TM600.PDD
build/bin/orrihost options "Tessamar M600" paper=A4 duplex=1 nup=2
