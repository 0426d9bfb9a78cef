#!/usr/bin/env bash
# Many photos at once, side by side in one run: 50 photos of 12 megapixels
# (4000 x 3000, made once into the build folder, never into git) through
#
#   fix     orvella fix P... --set idExposure=+20 -d OUT
#           vips linear (x 1.2), one process per photo, $(nproc) at a time
#           mogrify -evaluate multiply 1.2 (one process, all photos)
#   resize  orvella resize P... --long-side 2048 -d OUT
#           vips thumbnail 2048, one process per photo, $(nproc) at a time
#           mogrify -filter Lanczos -resize 2048x2048
#
# JPEG quality 92 everywhere. The brightening is not the same operation in
# each tool (ours is the editor's exposure pass on the GPU at working size,
# scaled back to the full size); it is what a user of each would write.
# Prints the wall time of one run of each, the processor time it took (user
# + system, of every thread and process: on a machine shared with other
# work this moves less than the wall time) and the peak resident memory
# from /usr/bin/time -v. For the xargs runs that is the largest single
# process, not the sum of the ones running together: their real total is
# higher.
#
# ORVELLA_BEFORE=PROGRAM adds that build of orvella (another checkout's
# build/hosts/orvella) to both comparisons, run just before this one, with
# the ratio between the two.
#
#   bench/compare_batch.sh [count]      (ORVELLA_BUILD_DIR, ORVELLA_BEFORE)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVELLA_BUILD_DIR:-$root/build}
count=${1:-50}
orvella=$build/hosts/orvella
[ -x "$orvella" ] || { echo "build $orvella first" >&2; exit 2; }
before=${ORVELLA_BEFORE:-}
[ -z "$before" ] || [ -x "$before" ] || { echo "ORVELLA_BEFORE=$before is not a program" >&2; exit 2; }
for tool in vips mogrify convert /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "compare_batch: $tool is not installed; skipped" >&2; exit 0; }
done
export ORVELLA_QUIET=1 ORVELLA_ASSETS=$root/assets
cores=$(nproc)

photos=$build/bench/batch12
if [ "$(ls "$photos"/p*.jpg 2>/dev/null | wc -l)" -lt "$count" ]; then
  echo "making $count photos of 4000 x 3000 in $photos" >&2
  mkdir -p "$photos"
  [ -f "$photos/base.ppm" ] || convert -size 4000x3000 plasma:fractal -blur 0x1 -attenuate 0.3 +noise Gaussian "$photos/base.ppm"
  # Each photo is the base rolled by its own offset, so no two are alike.
  seq 1 "$count" | xargs -P 6 -I{} sh -c \
    'i={}; convert "$0/base.ppm" -roll +$((i * 77))+$((i * 53)) -quality 92 "$0/p$(printf %02d $i).jpg"' "$photos"
fi
list=$(ls "$photos"/p*.jpg | head -n "$count")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "$count photos of $(identify -format '%wx%h' "$(echo "$list" | head -1)"), $(du -ck $list | tail -1 | cut -f1) KiB;" \
  "$cores cores, load $(cut -d' ' -f1-3 /proc/loadavg); one run each"
declare -A secs mem cpu
run() {
  local name=$1
  shift
  rm -rf "$work/out" && mkdir -p "$work/out"
  local t0 t1
  t0=$(date +%s%N)
  /usr/bin/time -v -o "$work/time" "$@" >/dev/null 2>"$work/err" || { echo "  $name failed:" >&2; tail -5 "$work/err" >&2; }
  t1=$(date +%s%N)
  secs[$name]=$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.2f", (b - a) / 1e9}')
  mem[$name]=$(awk -F: '/Maximum resident/ {printf "%.0f", $2/1024}' "$work/time")
  cpu[$name]=$(awk -F: '/User time|System time/ {t += $2} END {printf "%.1f", t}' "$work/time")
  printf '  %-22s %8s s  %6s s cpu  %6s MiB peak  %3s files\n' "$name" "${secs[$name]}" "${cpu[$name]}" "${mem[$name]}" \
    "$(ls "$work/out" | wc -l)"
}
ratio() { awk -v o="${secs[$1]}" -v v="${secs[$2]}" -v m="${secs[$3]}" -v a="${mem[$1]}" -v b="${mem[$2]}" -v c="${mem[$3]}" \
  -v x="${cpu[$1]}" -v y="${cpu[$2]}" -v z="${cpu[$3]}" -v label="$1" 'BEGIN {
  printf "  %s: time / vips = %.2f, / mogrify = %.2f;  cpu / vips = %.2f, / mogrify = %.2f;  peak memory / vips = %.2f, / mogrify = %.2f\n",
    label, o / v, o / m, x / y, x / z, a / b, a / c }'; }
against() { awk -v o="${secs[$1]}" -v p="${secs[$2]}" -v x="${cpu[$1]}" -v y="${cpu[$2]}" -v a="${mem[$1]}" -v b="${mem[$2]}" 'BEGIN {
  printf "  this build / before: time %.2f, cpu %.2f, peak memory %.2f\n", o / p, x / y, a / b }'; }

echo "fix (exposure +20 / brighten x 1.2)"
# shellcheck disable=SC2086
[ -z "$before" ] || run "orvella fix (before)" "$before" fix $list --set idExposure=+20 -d "$work/out"
# shellcheck disable=SC2086
run "orvella fix" "$orvella" fix $list --set idExposure=+20 -d "$work/out"
run "vips linear" sh -c "echo \"\$0\" | xargs -P $cores -I{} sh -c 'vips linear {} \"$work/out/\$(basename {})[Q=92]\" 1.2 0'" "$list"
# shellcheck disable=SC2086
run "mogrify" mogrify -path "$work/out" -evaluate multiply 1.2 -quality 92 $list
ratio "orvella fix" "vips linear" "mogrify"
[ -z "$before" ] || { ratio "orvella fix (before)" "vips linear" "mogrify"; against "orvella fix" "orvella fix (before)"; }

echo "resize (long side 2048)"
# shellcheck disable=SC2086
[ -z "$before" ] || run "orvella resize (before)" "$before" resize $list --long-side 2048 -d "$work/out"
# shellcheck disable=SC2086
run "orvella resize" "$orvella" resize $list --long-side 2048 -d "$work/out"
run "vips thumbnail" sh -c "echo \"\$0\" | xargs -P $cores -I{} sh -c 'vips thumbnail {} \"$work/out/\$(basename {})[Q=92]\" 2048'" "$list"
# shellcheck disable=SC2086
run "mogrify" mogrify -path "$work/out" -filter Lanczos -resize 2048x2048 -quality 92 $list
ratio "orvella resize" "vips thumbnail" "mogrify"
[ -z "$before" ] || { ratio "orvella resize (before)" "vips thumbnail" "mogrify"; against "orvella resize" "orvella resize (before)"; }
