#!/usr/bin/env bash
# The first slider release of each adjustment group ten seconds after the
# launch, against its steady time, with an empty driver shader cache, with
# and without the editor's background warm-up:
#
#   bench/first_release.sh [SECONDS] [GROUPS] [MODES]
#
# SECONDS defaults to 10; GROUPS to every group of bench_editor_flows
# (lights colors white_balance remove_blur sharpen fix_motion add_blur
# add_motion fix_noise add_noise); MODES to "off on" (on: the lowest
# priority, as the application runs it; normal: at normal priority). Each
# run is a process of its own on a fresh Mesa cache and data directory (the
# launch of a new installation), through the headless host on the 12 MP
# photo; the modes alternate within each group. Prints first, steady and
# first / steady per group and mode (the goal is at most 1.2), and how many
# programs the warm-up had drawn when the first release came. For remove_blur
# and fix_noise, "steady" is a release that rebuilds their detail layers or
# noise mask with compiled programs, as their first release does.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVELLA_BUILD_DIR:-$root/build}
bin=$build/bench/bench_editor_flows
[ -x "$bin" ] || { echo "build $bin first (scripts/build)" >&2; exit 2; }
export ORVELLA_ASSETS=$root/assets ORVELLA_QUIET=1
unset MESA_GLSL_CACHE_DIR
seconds=${1:-10}
groups=${2:-"lights colors white_balance remove_blur sharpen fix_motion add_blur add_motion fix_noise add_noise"}
modes=${3:-"off on"}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%-14s %-7s %10s %10s %8s %6s\n' group warm-up first_ms steady_ms ratio drawn
for g in $groups; do
  for m in $modes; do
    out=$work/$g.$m.json
    # A fresh working directory per run: its own Mesa cache and data. The
    # photo is made by the first run and handed to the others.
    dir=$(mktemp -d -p "$work")
    [ -f "$work/photo12_o1.jpg" ] && cp "$work/photo12_o1.jpg" "$dir/"
    ORVELLA_BENCH_DIR=$dir "$bin" --shader-cache=cold --warm-up="$m" \
      --first-after="$seconds" --benchmark_filter="SliderRelease/$g/(first|steady|cache_build|mask_build)/" \
      --benchmark_out="$out" --benchmark_out_format=json >/dev/null 2>&1 || { echo "$g $m: failed" >&2; continue; }
    [ -f "$work/photo12_o1.jpg" ] || cp "$dir/photo12_o1.jpg" "$work/" 2>/dev/null || true
    rm -rf "$dir"
    python3 - "$out" "$g" "$m" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
first = [r for r in runs if "/first/" in r["name"] + "/"]
# The groups with a cache compare with a rebuild of it on compiled programs.
steady = [r for r in runs if any("/%s/" % k in r["name"] + "/" for k in ("steady", "cache_build", "mask_build"))]
def ms(r): return r["real_time"] * {"ms": 1, "us": 1e-3, "ns": 1e-6, "s": 1e3}[r["time_unit"]]
if first and steady:
    f, s = ms(first[0]), ms(steady[0])
    print("%-14s %-7s %10.0f %10.0f %8.2f %6d" % (sys.argv[2], sys.argv[3], f, s, f / s,
                                                int(first[0].get("warm_up_drawn", 0))))
PY
  done
done
