#!/usr/bin/env bash
# Side-by-side measurement, one run on this machine: a Letter page at 600 dpi
# filled by one 24-bit picture of 2550 x 3300 pixels stretched to the page,
# printed through the driver (halftoned and compressed for the monochrome
# Tessamar M600) and through Ghostscript's ljet4 device. Prints the two
# whole-process times and the two job sizes. Needs a normal build
# (scripts/build.sh normal) and Debian's ghostscript (installed when missing
# and run as root).
set -euo pipefail
cd "$(dirname "$0")/.."
host=build/bin/orrihost
[ -x "$host" ] || { echo "bench: build first (bash scripts/build.sh normal)" >&2; exit 1; }
if ! command -v gs >/dev/null; then
  if [ "$(id -u)" = 0 ]; then DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ghostscript >/dev/null
  else echo "bench: needs ghostscript (apt-get install ghostscript)" >&2; exit 1; fi
fi
work=build/bench
mkdir -p "$work"
[ -f "$work/page.png" ] && [ -f "$work/page.pdf" ] || python3 bench/make_image.py "$work/page.png" "$work/page.pdf"
root="$work/root"
rm -rf "$root"
"$host" --root "$root" install "Tessamar M600" models/TM600.PDD >/dev/null
# The picture fills the printable area of Letter at 600 dpi: 4900 x 6400 pixels.
printf 'name "Benchmark"\npage\nimage %s 0 0 4900 6400\n' "$PWD/$work/page.png" > "$work/page.odoc"

seconds() {  # whole-process wall time of a command, in seconds
  local start end us
  start=${EPOCHREALTIME/./}
  "$@" >/dev/null
  end=${EPOCHREALTIME/./}
  us=$((end - start))
  printf '%d.%02d' $((us / 1000000)) $(((us % 1000000) / 10000))
}
driver_time=$(seconds "$host" --root "$root" print "Tessamar M600" "$work/page.odoc" --out "$work/driver.prn")
gs_time=$(seconds gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ljet4 -r600 -sPAPERSIZE=letter \
  -o "$work/ljet4.pcl" "$work/page.pdf")
printf '%-28s %8s s %10d bytes\n' "driver (Tessamar M600)" "$driver_time" "$(stat -c %s "$work/driver.prn")"
printf '%-28s %8s s %10d bytes\n' "ghostscript ljet4" "$gs_time" "$(stat -c %s "$work/ljet4.pcl")"
