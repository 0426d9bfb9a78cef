#!/usr/bin/env bash
# Frame rates of the editor with a 12 MP photo open (working size 2830 x 2122):
# idle, dragging a slider thumb, and panning the zoomed photo with one finger,
# in a real SDL window under Xvfb and in the headless EGL pbuffer, same size,
# side by side. Each row runs for S seconds of real time with real frame
# deltas; frames are unthrottled (no sleep to the frame interval), so the
# figures are what the machine can draw, not a 60 Hz cap.
#
#   bench/editor_window.sh [seconds]     (ORVELLA_BUILD_DIR, default build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVELLA_BUILD_DIR:-$root/build}
bin=$build/bench/bench_editor_flows
seconds=${1:-4}
size=720x1180
dpi=320
[ -x "$bin" ] || { echo "build $bin first (target bench_editor_flows)" >&2; exit 2; }
command -v xvfb-run >/dev/null || { echo "xvfb-run is not installed" >&2; exit 2; }
export ORVELLA_ASSETS=$root/assets ORVELLA_QUIET=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

flags=(--size=$size --dpi=$dpi --fps-seconds="$seconds" --benchmark_filter='Editor/Fps' --benchmark_format=csv)
echo "frame rates at $size, $seconds s per row, $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg)"
ORVELLA_BENCH_DIR=$work "$bin" --surface=headless "${flags[@]}" 2>/dev/null | grep '^"Editor' >"$work/headless.csv"
ORVELLA_BENCH_DIR=$work xvfb-run -a -s "-screen 0 1200x1200x24" "$bin" --surface=window "${flags[@]}" 2>/dev/null \
  | grep '^"Editor' >"$work/window.csv"

# CSV columns: name,iterations,real_time,cpu_time,time_unit,bytes_per_second,
# items_per_second,label,error_occurred,error_message, then the counters in
# alphabetical order: fps,frames,max_ms,moved_pct,p50_ms,p95_ms.
awk -F, '
  FNR == 1 { file++ }
  { gsub(/"/, ""); row[file, $1] = $0; names[$1] = 1 }
  END {
    printf "  %-22s %10s %10s %8s   %-24s %-24s\n", "row", "pbuffer", "window", "w/p", "pbuffer p50/p95/max ms", "window p50/p95/max ms"
    n = split("Editor/Fps/idle/iterations:1/manual_time Editor/Fps/slider_drag/iterations:1/manual_time Editor/Fps/pan_zoomed/iterations:1/manual_time", order, " ")
    for (i = 1; i <= n; i++) {
      k = order[i]
      if (!((1, k) in row) || !((2, k) in row)) { printf "  %-22s missing\n", k; continue }
      split(row[1, k], h, ","); split(row[2, k], w, ",")
      label = k; sub(/^Editor\/Fps\//, "", label); sub(/\/iterations.*/, "", label)
      printf "  %-22s %7.1f fps %6.1f fps %7.2f   %6.1f/%6.1f/%6.1f      %6.1f/%6.1f/%6.1f   moved %3.0f%% / %3.0f%%\n",
        label, h[11], w[11], w[11] / h[11], h[15], h[16], h[13], w[15], w[16], w[13], h[14], w[14]
    }
  }' "$work/headless.csv" "$work/window.csv"
