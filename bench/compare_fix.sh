#!/usr/bin/env bash
# Every adjustment family as a whole command (decode, adjust, encode JPEG
# quality 92) side by side in one run: `orvella fix` with an empty shader
# cache (cold: Mesa's disk cache and our data directory both fresh) and with
# a warm one (settled by two runs after the cold ones), against the closest
# command of libvips and of ImageMagick on the same photo. Median wall time
# of RUNS runs, peak resident memory from /usr/bin/time -v, and the ratios
# orvella (warm) / vips and / ImageMagick.
#
#   bench/compare_fix.sh [runs] [sizes] [families]
#                         e.g. bench/compare_fix.sh 3 "12 48" "lights noise"
#
# Sizes are megapixels of generated photos (1 = 1155 x 866, 12 = 4000 x 3000,
# 48 = 8000 x 6000), kept in build/bench/; families are names of the list
# below (default: all). ORVELLA_BUILD_DIR picks the build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVELLA_BUILD_DIR:-$root/build}
runs=${1:-3}
sizes=${2:-"1 12"}
only=${3:-}
orvella=$build/hosts/orvella
[ -x "$orvella" ] || { echo "build $orvella first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ORVELLA_QUIET=1 ORVELLA_ASSETS=$root/assets

photo_of() {
  local mp=$1 geometry
  case $mp in 1) geometry=1155x866 ;; 12) geometry=4000x3000 ;; 48) geometry=8000x6000 ;; *) echo "no size $mp" >&2; exit 2 ;; esac
  local photo=$build/bench/photo$mp.jpg
  if [ ! -f "$photo" ]; then
    mkdir -p "$build/bench"
    if [ "$mp" = 48 ]; then
      # ImageMagick's default resource policy cannot hold an 8000 x 6000
      # plasma: four 12 MP ones (other seeds) side by side, joined by vips.
      local q
      for q in 1 2 3 4; do
        convert -seed "$q" -size 4000x3000 plasma:fractal -blur 0x1 -attenuate 0.3 +noise Gaussian -quality 100 \
          "$work/quarter$q.jpg"
      done
      vips arrayjoin "$work/quarter1.jpg $work/quarter2.jpg $work/quarter3.jpg $work/quarter4.jpg" \
        "$photo[Q=92]" --across 2
    else
      convert -size "$geometry" plasma:fractal -blur 0x1 -attenuate 0.3 +noise Gaussian -quality 92 "$photo"
    fi
  fi
  echo "$photo"
}

# A 1 x 29 line for the motion blur of vips (length 29 = 20 steps at working
# size, scaled to the full photo), weights summing to 29.
printf '29 1 29 0\n%s\n' "$(printf '1 %.0s' $(seq 29))" > "$work/line.mat"

# family | orvella --set arguments | vips command | ImageMagick command
# IN and OUT stand for the photo and the output file.
families() {
  cat <<'LIST'
lights|idExposure=+30 idContrast=+10|vips linear -- IN OUT[Q=92] 1.3 -10|convert IN -brightness-contrast 15x10 -quality 92 OUT
colours|idSaturation=+30|vips colourspace IN W/lch.v lch && vips linear W/lch.v W/s.v "1 1.3 1" "0 0 0" && vips colourspace W/s.v OUT[Q=92] srgb|convert IN -modulate 100,130 -quality 92 OUT
whitebalance|idTemperature=+30|vips linear IN OUT[Q=92] "1.08 1 0.92" "0 0 0"|convert IN -color-matrix "1.08 0 0 0 1 0 0 0 0.92" -quality 92 OUT
addnoise|idAddNoise=+40|vips gaussnoise W/n.v WIDTH HEIGHT --sigma 12 --mean 0 && vips add IN W/n.v W/a.v && vips cast W/a.v OUT[Q=92] uchar|convert IN -attenuate 0.4 +noise Gaussian -quality 92 OUT
addblur21|idAddBlur=+60 idAddBlurRadius=+20|vips gaussblur IN OUT[Q=92] 30|convert IN -blur 0x30 -quality 92 OUT
addmotion|idAddMotionBlur=+50 idAddMotionLength=+20|vips conv IN OUT[Q=92] W/line.mat|convert IN -motion-blur 0x14+0 -quality 92 OUT
fixmotion|idFixMotionBlur=+50 idFixMotionLength=+10|vips sharpen IN OUT[Q=92] --sigma 3|convert IN -unsharp 0x3 -quality 92 OUT
sharpen|idFixBlur=+50 idFixBlurRadius=+6|vips sharpen IN OUT[Q=92] --sigma 2|convert IN -unsharp 0x2 -quality 92 OUT
details|idDetails=+50|vips sharpen IN OUT[Q=92] --sigma 1.5|convert IN -unsharp 0x1.5 -quality 92 OUT
removeblur|idRemoveBlur=+50|vips sharpen IN OUT[Q=92] --sigma 2 --m2 4|convert IN -adaptive-sharpen 0x2 -quality 92 OUT
noise|idFixNoise=+50 idFixColorNoise=+30|vips rank IN OUT[Q=92] 5 5 12|convert IN -median 5 -quality 92 OUT
LIST
}

# Runs a command `runs` times; prints the median wall milliseconds and the
# largest peak resident MiB of those runs (both from /usr/bin/time), or
# "failed failed" when a run failed (ImageMagick's resource policy stops
# some of its commands at 48 MP).
measure() {
  local times=() peak=0 ms kb
  for _ in $(seq "$runs"); do
    if [ -n "${before_each:-}" ]; then eval "$before_each"; fi
    if ! /usr/bin/time -f '%e %M' -o "$work/time" bash -c "$1" >/dev/null 2>&1; then
      echo "  failed: $1" >&2
      echo "failed failed"
      return
    fi
    read -r ms kb < <(awk '{printf "%d %d\n", $1 * 1000, $2}' "$work/time")
    times+=("$ms")
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  printf '%s %d\n' "$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')" $((peak / 1024))
}
fresh_caches() {
  rm -rf "$work/mesa" "$work/data"
  mkdir -p "$work/mesa" "$work/data"
}

echo "$runs runs each, $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg) at start; milliseconds (median), peak MiB"
for mp in $sizes; do
  photo=$(photo_of "$mp")
  read -r width height < <(identify -format '%w %h\n' "$photo")
  echo
  echo "$mp MP: $photo ($width x $height)"
  printf '  %-13s %9s %9s %9s %9s | %6s %6s %6s | %8s %8s\n' family cold warm vips magick "MiB" "vips" "magick" "/vips" "/magick"
  while IFS='|' read -r name sets vcmd mcmd; do
    if [ -n "$only" ] && [[ " $only " != *" $name "* ]]; then continue; fi
    args=""
    for s in $sets; do args+=" --set $s"; done
    sub() { local c=${1//IN/$photo}; c=${c//OUT/$work/out.$2.jpg}; c=${c//W\//$work/}; c=${c//WIDTH/$width}; echo "${c//HEIGHT/$height}"; }
    ocmd="rm -f $work/o.jpg; MESA_SHADER_CACHE_DIR=$work/mesa XDG_DATA_HOME=$work/data $orvella fix $photo -o $work/o.jpg$args"
    before_each=fresh_caches
    read -r cold _ < <(measure "$ocmd")
    before_each=""
    # The driver's cache settles over two more runs: after a cold one, each
    # of the next two still makes code for a draw (details: 191 MiB at peak
    # in both, then 188), so both go before the warm runs.
    eval "$ocmd" >/dev/null 2>&1 && eval "$ocmd" >/dev/null 2>&1 || { echo "  $name: orvella failed" >&2; continue; }
    read -r warm omem < <(measure "$ocmd")
    v=$(sub "$vcmd" v); m=$(sub "$mcmd" m)
    read -r vms vmem < <(measure "$v")
    read -r mms mmem < <(measure "$m")
    awk -v n="$name" -v c="$cold" -v w="$warm" -v v="$vms" -v m="$mms" -v om="$omem" -v vm="$vmem" -v mm="$mmem" '
      function ratio(a, b) { return (a == "failed" || b == "failed") ? "-" : sprintf("%.2f", a / b) }
      BEGIN { printf "  %-13s %9s %9s %9s %9s | %6s %6s %6s | %8s %8s\n", n, c, w, v, m, om, vm, mm, ratio(w, v), ratio(w, m) }'
  done < <(families)
done
