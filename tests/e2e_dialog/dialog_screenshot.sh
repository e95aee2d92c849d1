#!/usr/bin/env bash
# Takes the README's picture of the settings dialog: the built program on a
# virtual display with a few movies in its list, the second one selected.
# Usage: dialog_screenshot.sh PROGRAM OUTPUT.png   (needs xvfb, xdotool, imagemagick)
set -euo pipefail
program=$(realpath "$1")
output=$(realpath -m "$2")

work=$(mktemp -d)
cleanup() {
    [ -n "${zel_pid:-}" ] && kill "$zel_pid" 2>/dev/null
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n 1 "$work/display")" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=xcb
mkdir -m 700 "$XDG_RUNTIME_DIR"

cp "$program" "$work/zel"
printf '3,2,3,2,True\r\n%s\r\n%s\r\n%s\r\n%s\r\n' /home/user/movies/sunrise.swf \
    /home/user/movies/ocean_waves.swf /home/user/movies/夜空.swf /home/user/movies/aurora.swf \
    >"$work/ZelData.ini"
(cd "$work" && exec ./zel /c) >/dev/null 2>&1 &
zel_pid=$!
win=
for _ in $(seq 100); do
    win=$(xdotool search --onlyvisible --name '^ZELの設定$' 2>/dev/null | head -n 1) && [ -n "$win" ] && break
    sleep 0.1
done
[ -n "$win" ] || { echo "the dialog did not open" >&2; exit 1; }
# The second line of the list: the list stands at 48,232 of the client area.
xdotool mousemove --window "$win" 80 255 click 1
xdotool mousemove --window "$win" 360 10
sleep 0.5
import -window "$win" "$output"
echo "wrote $output"
