#!/usr/bin/env bash
# The settings dialog of the built program as a real process on a virtual
# display, in a temporary folder of its own.
# Usage: dialog_e2e.sh PROGRAM CASE
set -u
program=$1
case_name=$2
source "$(dirname "$0")/../e2e_lib/e2e.sh"

require Xvfb xdotool xwininfo -- xvfb xdotool x11-utils
fc-list :lang=ja | grep -q . || {
    echo "SKIP: a Japanese font is needed (package fonts-ipafont-gothic)" >&2
    exit $skip
}
export QT_QPA_PLATFORM=xcb

# Starts the program with the given arguments and waits up to 10 s for the
# dialog; sets zel_pid and win.
open_dialog() {
    (cd "$work" && exec ./zel "$@") >"$work/out.txt" 2>&1 &
    zel_pid=$!
    win=$(wait_window 'ZELの設定' "$zel_pid") || fail "no window titled ZELの設定"
    # Let the first paint and the focus settle.
    sleep 0.3
    xdotool windowfocus --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
}

# Waits up to 10 s for the program to end; fails unless it ends with status 0.
wait_end() {
    wait_exit "$zel_pid" 10 || fail "the program did not end after $1"
    [ "$status" -eq 0 ] || fail "the program ended with status $status after $1"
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
