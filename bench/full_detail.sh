#!/usr/bin/env bash
# What a save keeps of a photo larger than the working size, between two
# builds: the fine detail of the saved photo against the original (the
# energy above half the working copy's Nyquist frequency, bench_detail_energy)
# and the wall time and peak memory of the whole `orvella fix`.
#
#   bench/full_detail.sh BASE_BIN NEW_BIN [PHOTO ...]
#
# PHOTO defaults to build/bench/photo12.jpg (4000 x 3000, the photo of
# fix_families.sh) and build/bench/photo48.jpg (8000 x 6000), made here when
# missing. Outputs are
# PNG, so the energy is the pixels' own. Cases: no adjustment, a pointwise
# look (lights and colours) and a spatial one (sharpen beside it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVELLA_BUILD_DIR:-$root/build}
export ORVELLA_QUIET=1 ORVELLA_ASSETS=$root/assets
[ $# -ge 2 ] || { sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
base=$(realpath "$1"); new=$(realpath "$2"); shift 2
energy=$build/bench/bench_detail_energy

# The 48-megapixel photo is four of the 12 side by side (ImageMagick's
# default resource limits refuse a plasma of that size).
default_photos() {
  local p12=$build/bench/photo12.jpg p48=$build/bench/photo48.jpg
  mkdir -p "$build/bench"
  [ -f "$p12" ] || convert -size 4000x3000 plasma:fractal -blur 0x1 -attenuate 0.3 +noise Gaussian -quality 92 "$p12"
  [ -f "$p48" ] || vips arrayjoin "$p12 $p12 $p12 $p12" "$p48[Q=92]" --across 2
  echo "$p12" "$p48"
}
photos=("$@")
[ ${#photos[@]} -gt 0 ] || read -r -a photos < <(default_photos)

cases() {
  cat <<'LIST'
none|
pointwise|idExposure=+30 idShadows=+20 idContrast=+10 idSaturation=+20 idTemperature=+10
spatial|idExposure=+30 idFixBlur=+50 idFixBlurRadius=+6
LIST
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%-10s %-10s %-5s %9s %9s  %s\n' photo case build "wall s" "peak MiB" "detail (saved / original)"
for photo in "${photos[@]}"; do
  djpeg -pnm "$photo" > "$work/original.ppm"
  convert "$work/original.ppm" "$work/original.png"
  while IFS='|' read -r name sets; do
    args=()
    for s in $sets; do args+=(--set "$s"); done
    for which in base new; do
      bin=$base; [ $which = new ] && bin=$new
      out=$work/$which-$name.png
      rm -f "$out"
      /usr/bin/time -v "$bin" fix "$photo" -o "$out" ${args[@]+"${args[@]}"} >/dev/null 2>"$work/time"
      wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s}' "$work/time")
      peak=$(awk -F': ' '/Maximum resident set size/ {printf "%.0f", $2 / 1024}' "$work/time")
      detail=$("$energy" "$work/original.png" "$out" | sed 's/.*ratio //')
      printf '%-10s %-10s %-5s %9.2f %9s  %s\n' "$(basename "$photo")" "$name" $which "$wall" "$peak" "$detail"
    done
    if cmp -s "$work/base-$name.png" "$work/new-$name.png"; then echo "           $name: base and new identical"; fi
  done < <(cases)
done
