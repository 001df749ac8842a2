#!/bin/bash
# Times the window from a stroke's release to the selection on screen: opens a photo in Corvella
# on a virtual X display, draws a foreground stroke, a background stroke (with --queued, a second
# one while the first is still computed), undoes and redoes, and prints the window's own timings
# (QUILLANE_TIMING=1): "engine job" (the job on the engine thread) and "asked to shown" (from
# the request to the selection in the view), and "provisional job" lines: the provisional selection
# made on its own thread at each release and shown before the exact one (a summary after the lines
# puts the two moments of each step side by side); with --refine, "精修边缘" is turned on first, and
# "refine job" lines follow: the refined edge made on its own thread after each selection is
# shown, and from asking for it to showing it. Needs xvfb-run and xdotool
# (scripts/install-deps.sh).
#
# With --live, a stroke is first drawn over about 3 s (a move every 30 ms) with "实时预览" (Live
# preview) on, as it is by default, and the provisional selections shown while it is drawn are
# counted.
#
#   bench/window_timing.sh [--queued] [--refine] [--live] [photo]   (from the project root)
set -euo pipefail
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi
queued=0
refine=0
live=0
while [ $# -gt 0 ]; do
  case "$1" in
    --queued) queued=1; shift ;;
    --refine) refine=1; shift ;;
    --live) live=1; shift ;;
    *) break ;;
  esac
done
root=$(cd "$(dirname "$0")/.." && pwd)
photo=${1:-$root/../shared/photos/Dragonfly_by_Bolly.jpg}
program=${CORVELLA:-$root/build/bin/Corvella}
config=$(mktemp -d)
timings=$(mktemp)
trap 'rm -rf "$config" "$timings"' EXIT

QUILLANE_TIMING=1 XDG_CONFIG_HOME=$config "$program" "$photo" 2>"$timings" &
pid=$!
window=
for _ in $(seq 1 50); do
  window=$(xdotool search --onlyvisible --name 'Quillane$' 2>/dev/null | tail -1 || true)
  [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || { echo "the window did not appear" >&2; kill $pid; exit 1; }
sleep 4
xdotool windowmove --sync "$window" 0 0
xdotool windowfocus --sync "$window"
if [ $refine = 1 ]; then
  # The check box sits at (664, 237) in the designed window; the control column keeps to the
  # right edge.
  width=$(xdotool getwindowgeometry --shell "$window" | sed -n 's/^WIDTH=//p')
  xdotool mousemove $((664 + width - 939 + 8)) 245 click 1
  sleep 1
fi
if [ $live = 1 ]; then
  # A background stroke first, so that the live stroke's selections have both kinds of marks.
  xdotool mousemove 80 120 mousedown 3 mousemove 300 115 mousemove 550 120 mouseup 3
  sleep 8
  before=$(grep -c '^quillane: provisional job' "$timings" || true)
  # One xdotool call: 100 moves 30 ms apart (a move every 30 ms, faster than any update).
  moves=()
  for step in $(seq 1 100); do
    moves+=(mousemove $((250 + 3 * step)) $((330 + step % 7)) sleep 0.03)
  done
  xdotool mousemove 250 330 mousedown 1
  started=$(date +%s.%N)
  xdotool "${moves[@]}"
  ended=$(date +%s.%N)
  during=$(grep -c '^quillane: provisional job' "$timings" || true)
  xdotool mouseup 1
  sleep 8
  echo "live: $((during - before)) provisional selections shown while drawing for" \
    "$(echo "$ended - $started" | bc) s"
fi
xdotool mousemove 250 330 mousedown 1 mousemove 300 335 mousemove 350 340 mouseup 1
sleep 6
xdotool mousemove 80 120 mousedown 3 mousemove 300 115 mousemove 550 120 mouseup 3
if [ $queued = 1 ]; then
  sleep 0.3
  xdotool mousemove 500 420 mousedown 3 mousemove 560 425 mouseup 3
fi
sleep 8
xdotool key ctrl+z
sleep 4
xdotool key ctrl+y
sleep 4
kill $pid
wait $pid 2>/dev/null || true
grep '^quillane:' "$timings"
# Each release (stroke, undo, redo) asks for a provisional selection and the exact one; the
# window reports when each was shown, counted from the release (a provisional selection that
# would come after its exact one is not shown, and not reported).
echo "release -> on screen, ms: provisional, exact"
awk '/from the release to the provisional/ { provisional = $(NF - 1) }
     /from the release to the exact/ {
       printf "  release %d: %s, %s\n", ++step, (provisional == "" ? "-" : provisional), $(NF - 1)
       provisional = ""
     }' "$timings"
