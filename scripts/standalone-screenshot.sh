#!/usr/bin/env bash
# Opens the Standalone app on a virtual X display, takes a screenshot, and checks
# that the editor in it matches the headless snapshot (tools/snapshot) outside the
# parts that move (the meter and the two readouts).
#
#   scripts/standalone-screenshot.sh [output directory]    (default: build/screenshots)
#
# Needs xvfb, imagemagick and x11-utils (scripts/install-deps.sh) and a build with
# the Vantorel_Standalone and vantorel-snapshot targets.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VANTOREL_BUILD_DIR:-$root/build}"
out="${1:-$build/screenshots}"
app="$build/Vantorel_artefacts/Release/Standalone/Vantorel"
screen_w=800 screen_h=520 editor_w=534 editor_h=327

mkdir -p "$out"
"$build/tools/vantorel-snapshot" "$out" > /dev/null

display=":$((200 + $$ % 100))"
Xvfb "$display" -screen 0 "${screen_w}x${screen_h}x24" -nolisten tcp > /dev/null 2>&1 &
xvfb_pid=$!
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2> /dev/null || true
  kill "$xvfb_pid" 2> /dev/null || true
}
trap cleanup EXIT
sleep 1

DISPLAY="$display" "$app" > "$out/standalone.log" 2>&1 &
app_pid=$!

# Wait for the window, then give the editor a moment to paint.
for _ in $(seq 50); do
  DISPLAY="$display" xwininfo -root -tree 2> /dev/null | grep -q '"Vantorel"' && break
  sleep 0.2
done
sleep 2
DISPLAY="$display" import -window root "$out/standalone.png"

# The window is centred; find the editor's top edge by matching the snapshot's title band.
x=$(( (screen_w - editor_w) / 2 ))
convert "$out/editor.png" -crop "${editor_w}x60+0+0" +repage "$out/.band.png"
best_y=0 best=1
for y in $(seq 0 $((screen_h - editor_h))); do
  convert "$out/standalone.png" -crop "${editor_w}x60+${x}+${y}" +repage "$out/.candidate.png"
  err=$(compare -metric RMSE "$out/.band.png" "$out/.candidate.png" null: 2>&1 | sed 's/.*(\(.*\))/\1/' || true)
  if awk -v e="$err" -v b="$best" 'BEGIN { exit !(e < b) }'; then best=$err best_y=$y; fi
done

mask=(-fill black -draw "rectangle 14,150 519,246" -draw "rectangle 294,284 398,300")
convert "$out/standalone.png" -crop "${editor_w}x${editor_h}+${x}+${best_y}" +repage "$out/standalone-editor.png"
convert "$out/standalone-editor.png" "${mask[@]}" "$out/.a.png"
convert "$out/editor.png" "${mask[@]}" "$out/.b.png"
difference=$(compare -metric RMSE "$out/.a.png" "$out/.b.png" null: 2>&1 | sed 's/.*(\(.*\))/\1/' || true)
convert "$out/editor.png" "$out/standalone-editor.png" +append "$out/side-by-side.png"
rm -f "$out"/.band.png "$out"/.candidate.png "$out"/.a.png "$out"/.b.png

echo "screenshot: $out/standalone.png (editor found at $x,$best_y)"
echo "side by side with the snapshot: $out/side-by-side.png"
echo "difference outside the meter and readouts (RMSE, 0..1): $difference"
awk -v d="$difference" 'BEGIN { exit !(d < 0.02) }' || { echo "the Standalone editor does not match the snapshot" >&2; exit 1; }
