#!/usr/bin/env bash
# The 12-megapixel resize side by side in one run: `orvella resize` against
# what a user would reach for instead, libvips (`vips resize`, lanczos3) and
# ImageMagick (`convert -filter Lanczos -resize`), same photo, same target
# (2830 on the long side), JPEG quality 92 everywhere. Then the resampling
# step alone: our resample() (from bench_image_pipeline) against vips on raw
# .v files with four threads. Prints median wall times of N runs, ratios, and
# peak memory from /usr/bin/time -v.
#
#   bench/compare_resize.sh [runs]      (ORVELLA_BUILD_DIR, ORVELLA_BENCH_PHOTO)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVELLA_BUILD_DIR:-$root/build-image}
runs=${1:-5}
orvella=$build/hosts/orvella
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ORVELLA_QUIET=1 ORVELLA_ASSETS=$root/assets

photo=${ORVELLA_BENCH_PHOTO:-$build/bench/photo12.jpg}
if [ ! -f "$photo" ]; then
  echo "making $photo (4000 x 3000)" >&2
  mkdir -p "$(dirname "$photo")"
  convert -size 4000x3000 plasma:fractal -blur 0x1 -attenuate 0.3 +noise Gaussian -quality 92 "$photo"
fi
[ -x "$orvella" ] || { echo "build $orvella first" >&2; exit 2; }

# median wall milliseconds of `runs` runs of a command
median_ms() {
  local times=()
  for _ in $(seq "$runs"); do
    local t0 t1
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s%N)
    times+=($(( (t1 - t0) / 1000000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}
peak_mb() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident/ {printf "%.0f", $2/1024}'
}

echo "photo: $photo ($(identify -format '%wx%h' "$photo"), $(du -k "$photo" | cut -f1) KiB), $runs runs each, $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg)"
declare -A ms mem
run() {
  local name=$1
  shift
  ms[$name]=$(median_ms "$@")
  mem[$name]=$(peak_mb "$@")
  printf '  %-28s %6s ms  %5s MiB\n' "$name" "${ms[$name]}" "${mem[$name]}"
}
echo "whole job: decode, resize to 2830, encode"
run orvella "$orvella" resize "$photo" "$work/o.jpg" --long-side 2830
run vips "vips" resize "$photo" "$work/v.jpg[Q=92]" 0.7075 --kernel lanczos3
run "vips (4 threads)" env VIPS_CONCURRENCY=4 vips resize "$photo" "$work/v4.jpg[Q=92]" 0.7075 --kernel lanczos3
run imagemagick convert "$photo" -filter Lanczos -resize 2830x2830 -quality 92 "$work/m.jpg"
awk -v o="${ms[orvella]}" -v v="${ms[vips]}" -v v4="${ms[vips (4 threads)]}" -v m="${ms[imagemagick]}" 'BEGIN {
  printf "  orvella / vips = %.2f, orvella / vips(4) = %.2f, orvella / imagemagick = %.2f\n", o / v, o / v4, o / m }'

echo "resampling step alone: 4000x3000 -> 2830x2122, four threads"
vips copy "$photo" "$work/in.v"
vipsStep=$(VIPS_CONCURRENCY=4 median_ms vips resize "$work/in.v" "$work/out.v" 0.7075 --kernel lanczos3)
ours=$(ORVELLA_BENCH_PHOTO=$photo "$build/bench/bench_image_pipeline" --benchmark_filter='ResampleTo2830' \
  --benchmark_format=csv 2>/dev/null | awk -F, '/ResampleTo2830/ {printf "%.0f", $3}')
printf '  %-28s %6s ms\n  %-28s %6s ms (raw .v in and out)\n' "resample() lanczos3" "$ours" "vips resize, 4 threads" "$vipsStep"
awk -v o="$ours" -v v="$vipsStep" 'BEGIN { printf "  resample / vips = %.2f\n", o / v }'
