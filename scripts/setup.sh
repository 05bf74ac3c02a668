#!/usr/bin/env bash
# Fresh machine: install the packages, build, and run the main job: install
# the driver and a sample printer into the machine root and print the sample
# document to a printer job file (build/letter.prn).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh normal
build/bin/orrihost install "Tessamar M600" models/TM600.PDD
build/bin/orrihost print "Tessamar M600" samples/letter.odoc --out build/letter.prn duplex=2
