#!/usr/bin/env bash
# Side-by-side measurement, one run on this machine: a Letter page at 600 dpi
# filled by one 24-bit picture of 2550 x 3300 pixels stretched to the page,
# printed through the driver for the monochrome Tessamar M600 (halftoned and
# compressed) beside Ghostscript's ljet4 device, and for the colour Tessamar
# C500 (24-bit rows, compressed) beside Ghostscript's colour PCL device
# cljet5c. Every command runs BENCH_RUNS times (default 7), the four taking
# turns; printed are the median whole-process time, the job size and the
# median peak memory (resident set), and the driver's ratios to Ghostscript.
# Needs a normal build (scripts/build.sh normal) and Debian's ghostscript and
# time (installed when missing and run as root).
set -euo pipefail
cd "$(dirname "$0")/.."
host=build/bin/orrihost
[ -x "$host" ] || { echo "bench: build first (bash scripts/build.sh normal)" >&2; exit 1; }
need=()
command -v gs >/dev/null || need+=(ghostscript)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
  else echo "bench: needs ${need[*]} (apt-get install ${need[*]})" >&2; exit 1; fi
fi
runs=${BENCH_RUNS:-7}
work=build/bench
mkdir -p "$work"
[ -f "$work/page.png" ] && [ -f "$work/page.pdf" ] || python3 bench/make_image.py "$work/page.png" "$work/page.pdf"
root="$work/root"
rm -rf "$root"
"$host" --root "$root" install "Tessamar M600" models/TM600.PDD >/dev/null
"$host" --root "$root" install "Tessamar C500" models/TC500.PDD >/dev/null
# The picture fills the printable area of Letter at 600 dpi: 4900 x 6400 pixels.
printf 'name "Benchmark"\npage\nimage %s 0 0 4900 6400\n' "$PWD/$work/page.png" > "$work/page.odoc"

names=("driver (Tessamar M600)" "ghostscript ljet4" "driver (Tessamar C500)" "ghostscript cljet5c")
outs=("$work/driver.prn" "$work/ljet4.pcl" "$work/driver-color.prn" "$work/cljet5c.pcl")
gs_args=(-q -dSAFER -dBATCH -dNOPAUSE -r600 -sPAPERSIZE=letter)
run() {  # runs entry k under GNU time, its peak memory to $work/rss
  local t=(/usr/bin/time -f %M -o "$work/rss")
  case $1 in
    0) "${t[@]}" "$host" --root "$root" print "Tessamar M600" "$work/page.odoc" --out "${outs[0]}" ;;
    1) "${t[@]}" gs "${gs_args[@]}" -sDEVICE=ljet4 -o "${outs[1]}" "$work/page.pdf" ;;
    2) "${t[@]}" "$host" --root "$root" print "Tessamar C500" "$work/page.odoc" --out "${outs[2]}" paper=Letter ;;
    3) "${t[@]}" gs "${gs_args[@]}" -sDEVICE=cljet5c -o "${outs[3]}" "$work/page.pdf" ;;
  esac >/dev/null
}

# times[k] and kib[k]: the runs' wall times (microseconds) and peak memory.
declare -a times kib
for ((i = 0; i < runs; i++)); do
  for k in 0 1 2 3; do
    start=${EPOCHREALTIME/./}
    run "$k"
    end=${EPOCHREALTIME/./}
    times[k]+="$((end - start)) "
    kib[k]+="$(cat "$work/rss") "
  done
done
median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
declare -a t b m
for k in 0 1 2 3; do
  t[k]=$(median "${times[k]}")
  b[k]=$(stat -c %s "${outs[k]}")
  m[k]=$(median "${kib[k]}")
done
printf '%-26s %9s %13s %13s   (median of %d runs)\n' "" "time" "job size" "peak memory" "$runs"
for pair in "0 1" "2 3"; do
  read -r d g <<<"$pair"
  for k in $d $g; do
    awk -v n="${names[k]}" -v t="${t[k]}" -v b="${b[k]}" -v m="${m[k]}" \
      'BEGIN {printf "%-26s %7.3f s %7d bytes %9.1f MiB\n", n, t / 1e6, b, m / 1024}'
  done
  awk -v td="${t[d]}" -v tg="${t[g]}" -v bd="${b[d]}" -v bg="${b[g]}" -v md="${m[d]}" -v mg="${m[g]}" \
    'BEGIN {printf "%-26s %9.2f %13.2f %13.2f\n", "  driver / ghostscript", td / tg, bd / bg, md / mg}'
done
