#!/usr/bin/env bash
# The settings dialog of the built program as a real process on a virtual
# display, in a temporary folder of its own.
# Usage: dialog_e2e.sh PROGRAM CASE
set -u
program=$1
case_name=$2
skip=77

work=$(mktemp -d)
cleanup() {
    [ -n "${zel_pid:-}" ] && kill -9 "$zel_pid" 2>/dev/null
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
ini="$work/ZelData.ini"

fail() {
    echo "FAIL: $*" >&2
    [ -f "$work/out.txt" ] && sed 's/^/  zel: /' "$work/out.txt" >&2
    exit 1
}

for tool in Xvfb xdotool xwininfo; do
    command -v "$tool" >/dev/null || {
        echo "SKIP: $tool is needed (packages xvfb, xdotool, x11-utils)" >&2
        exit $skip
    }
done
fc-list :lang=ja | grep -q . || {
    echo "SKIP: a Japanese font is needed (package fonts-ipafont-gothic)" >&2
    exit $skip
}

cp "$program" "$work/zel"
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb

# A display of its own: Xvfb picks a free number, so that tests running side by
# side never share one.
start_display() {
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.05
    done
    [ -s "$work/display" ] || fail "no virtual display could be started"
    export DISPLAY=":$(head -n 1 "$work/display")"
    for _ in $(seq 50); do
        xdotool getdisplaygeometry >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    fail "the virtual display $DISPLAY does not answer"
}

# Starts the program with the given arguments and waits up to 10 s for the
# dialog; sets zel_pid and win.
open_dialog() {
    (cd "$work" && exec ./zel "$@") >"$work/out.txt" 2>&1 &
    zel_pid=$!
    win=
    for _ in $(seq 100); do
        win=$(xdotool search --onlyvisible --name '^ZELの設定$' 2>/dev/null | head -n 1)
        [ -n "$win" ] && break
        kill -0 "$zel_pid" 2>/dev/null || fail "the program ended without showing the dialog"
        sleep 0.1
    done
    [ -n "$win" ] || fail "no window titled ZELの設定"
    # Let the first paint and the focus settle.
    sleep 0.3
    xdotool windowfocus --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
}

# Waits up to 10 s for the program to end; fails unless it ends with status 0.
wait_end() {
    for _ in $(seq 100); do
        kill -0 "$zel_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$zel_pid" 2>/dev/null && fail "the program did not end after $1"
    wait "$zel_pid"
    local rc=$?
    zel_pid=
    [ $rc -eq 0 ] || fail "the program ended with status $rc after $1"
}

stored='4,3,5,4,False\r\n/movies/sunrise.swf\r\n/movies/夜空 と 海.swf\r\n'

start_display
case "$case_name" in
window_title_and_size)
    printf "$stored" >"$ini"
    for args in "/c" ""; do
        open_dialog $args
        size=$(xwininfo -id "$win" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
        [ "$size" = "369x415" ] || fail "zel $args: client area $size, not 369x415"
        xdotool key Escape
        wait_end "Esc (zel $args)"
    done
    ;;
escape_leaves_the_file)
    printf "$stored" >"$ini"
    cp "$ini" "$work/before"
    inode=$(stat -c %i "$ini")
    open_dialog /c
    xdotool key Escape
    wait_end "Esc"
    cmp -s "$ini" "$work/before" || fail "the settings file changed"
    [ "$(stat -c %i "$ini")" = "$inode" ] || fail "the settings file was written again"
    ;;
enter_writes_the_file_back)
    printf "$stored" >"$ini"
    cp "$ini" "$work/before"
    inode=$(stat -c %i "$ini")
    open_dialog /C:1234
    xdotool key Return
    wait_end "Enter"
    # Written anew (a new file took the old one's place), with the same bytes.
    [ "$(stat -c %i "$ini")" != "$inode" ] || fail "Enter did not write the settings file"
    cmp -s "$ini" "$work/before" || fail "the file written back differs: $(od -c "$ini" | head)"
    ;;
*)
    fail "unknown case $case_name"
    ;;
esac
echo "PASS: $case_name"
