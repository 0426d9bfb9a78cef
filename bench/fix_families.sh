#!/usr/bin/env bash
# One `orvella fix` per adjustment family on the same photo, for checking
# that a change to the pipeline leaves every family's pixels as they were:
#
#   bench/fix_families.sh list                  the families and their --set arguments
#   bench/fix_families.sh run BIN DIR [PHOTO]   writes DIR/<family>.png with BIN
#   bench/fix_families.sh cmp BASE_BIN NEW_BIN [PHOTO]
#                                               runs both and compares every output with cmp
#
# PHOTO defaults to build/bench/photo12.jpg (4000 x 3000, quality 92, made
# here when missing). PNG output, so cmp compares the pixels themselves.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export ORVELLA_QUIET=1 ORVELLA_ASSETS=$root/assets

# family | --set arguments
families() {
  cat <<'LIST'
lights|idExposure=+30 idShadows=+20 idContrast=+10
colours|idSaturation=+30 idVibrance=+20 idHue=+10
whitebalance|idTemperature=+30 idTint=-20
addnoise|idAddNoise=+40 idAddColorNoise=+30
addblur21|idAddBlur=+60 idAddBlurRadius=+20
addblur5|idAddBlur=+40 idAddBlurRadius=+4
addmotion|idAddMotionBlur=+50 idAddMotionLength=+20
fixmotion|idFixMotionBlur=+50 idFixMotionLength=+10
sharpen|idFixBlur=+50 idFixBlurRadius=+6
details|idDetails=+50
detailsminus|idDetails=-40
removeblur|idRemoveBlur=+50
focus|idFocus=+40
focusminus|idFocus=-40
removeblurnoise|idRemoveBlur=+50 idRemoveBlurNoise=+60 idDetails=+30
noise|idFixNoise=+50 idFixColorNoise=+30
noise12|idFixNoise=+60 idFixNoiseRadius=+12
detailsnoise|idFixDetailsNoise=+50 idFixNoise=+40
mixed|idRemoveBlur=+40 idFixBlur=+30 idExposure=+20 idFixNoise=+40 idAddNoise=+20
LIST
}

default_photo() {
  local photo=$root/build/bench/photo12.jpg
  if [ ! -f "$photo" ]; then
    mkdir -p "$(dirname "$photo")"
    convert -size 4000x3000 plasma:fractal -blur 0x1 -attenuate 0.3 +noise Gaussian -quality 92 "$photo"
  fi
  echo "$photo"
}

run_all() {
  local bin=$1 dir=$2 photo=$3
  mkdir -p "$dir"
  families | while IFS='|' read -r name sets; do
    local args=()
    for s in $sets; do args+=(--set "$s"); done
    rm -f "$dir/$name.png"
    "$bin" fix "$photo" -o "$dir/$name.png" "${args[@]}" >/dev/null 2>"$dir/$name.err" ||
      { echo "$name: failed, see $dir/$name.err" >&2; exit 1; }
  done
}

case ${1:-} in
  list) families ;;
  run) run_all "$(realpath "$2")" "$3" "$(realpath "${4:-$(default_photo)}")" ;;
  cmp)
    photo=$(realpath "${4:-$(default_photo)}")
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    run_all "$(realpath "$2")" "$work/base" "$photo"
    run_all "$(realpath "$3")" "$work/new" "$photo"
    status=0
    while IFS='|' read -r name _; do
      if cmp -s "$work/base/$name.png" "$work/new/$name.png"; then echo "  $name: identical"
      else echo "  $name: DIFFERS"; status=1; fi
    done < <(families)
    exit $status ;;
  *) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
esac
