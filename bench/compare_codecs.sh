#!/usr/bin/env bash
# Times the engine's JPEG decode and encode against libjpeg-turbo's own tools
# on one 12-megapixel photo, side by side:
#   djpeg / cjpeg   the command-line codecs (file in, file out)
#   tjbench         libjpeg-turbo's benchmark (memory to memory, the floor)
#   bench_engine_gl the engine (memory to memory) and bare libjpeg calls
# Usage: bench/compare_codecs.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${ORVELLA_BUILD_DIR:-$root/build}}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
photo=$work/photo.jpg
convert -size 4000x3000 plasma:fractal -blur 0x1 -quality 92 "$photo"
djpeg -outfile "$work/photo.ppm" "$photo"
echo "photo: $(identify -format '%wx%h' "$photo"), $(stat -c %s "$photo") bytes"

best_of() {  # best_of N command... : fastest wall time in milliseconds
  local n=$1; shift; local best=
  for _ in $(seq "$n"); do
    local t0 t1; t0=$(date +%s%N); "$@" >/dev/null 2>&1; t1=$(date +%s%N)
    local ms=$(( (t1 - t0) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}
echo "djpeg  decode to PPM:   $(best_of 5 djpeg -outfile "$work/out.ppm" "$photo") ms"
echo "cjpeg  encode q92:      $(best_of 5 cjpeg -quality 92 -outfile "$work/out.jpg" "$work/photo.ppm") ms"
echo "-- tjbench (decode and encode, 4:2:0, q92)"
(cd "$work" && tjbench photo.ppm 92 -subsamp 420 -benchtime 2 -warmup 1 2>&1 | grep -E 'Compress|Decompress') || true
echo "-- tjbench decoding this very file"
(cd "$work" && tjbench photo.jpg -benchtime 2 -warmup 1 2>&1 | grep -E 'Decompress') || true
echo "-- engine"
ORVELLA_BENCH_PHOTO="$photo" ORVELLA_QUIET=1 "$build/bench/bench_engine_gl" --benchmark_filter='Jpeg' \
  --benchmark_min_time=2
