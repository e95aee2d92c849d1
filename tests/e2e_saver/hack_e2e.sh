#!/usr/bin/env bash
# The saver in XScreenSaver's hack mode, as a real process: it draws into a
# window that the test made (as XScreenSaver makes one), follows its size,
# leaves the pointer alone and ends on SIGTERM.
# Usage: hack_e2e.sh PROGRAM MOVIE_MAKER HOST_WINDOW CASE
set -u
program=$1
make_movies=$2
host_window=$3
case_name=$4
source "$(dirname "$0")/../e2e_lib/e2e.sh"

require Xvfb xdotool xwininfo import convert -- xvfb xdotool x11-utils imagemagick
export QT_QPA_PLATFORM=xcb

# Height 3/4, width 1/2 (denominator first), the red movie.
write_settings() {
    printf '4,3,2,1,False\r\n%s\r\n' "$work/red.swf" >"$ini"
}

# make_host WIDTH HEIGHT: a grey window of that size at (0, 0); sets host.
make_host() {
    "$host_window" "$1" "$2" 404040 >"$work/host.txt" &
    for _ in $(seq 100); do
        host=$(head -n 1 "$work/host.txt")
        [ -n "$host" ] && return 0
        sleep 0.1
    done
    fail "the host window did not appear"
}

# expect_drawn WIDTH HEIGHT BOX: waits up to 10 s until the host shows black
# with the movie's area at BOX (WxH+X+Y, where the pixels are not black), the
# red stage at its centre.
expect_drawn() {
    local box="" centre=""
    for _ in $(seq 50); do
        if import -window "$host" "$work/host.png" 2>/dev/null; then
            box=$(convert "$work/host.png" -format '%@' info:)
            centre=$(convert "$work/host.png" -format '%[fx:round(255*p{'$(($1 / 2))','$(($2 / 2))'}.r)]' info:)
            [ "$box" = "$3" ] && [ "$centre" = 255 ] && return 0
        fi
        sleep 0.2
    done
    fail "the host shows the area $box (expected $3), red $centre at its centre"
}

# sigterm PID: sends SIGTERM and checks that the program ends within a
# second (a generous margin), with status 0.
sigterm() {
    local start=$(date +%s%N)
    kill -TERM "$1"
    wait_exit "$1" 5 || fail "the program still runs 5 s after SIGTERM"
    local ms=$((($(date +%s%N) - start) / 1000000))
    [ "$status" -eq 0 ] || fail "ended with status $status after SIGTERM"
    [ "$ms" -lt 1000 ] || fail "took $ms ms to end after SIGTERM"
}

start_display 1024x768
"$make_movies" "$work" 24 24 red:ff0000 || fail "cannot write the movie"

case "$case_name" in
draws_into_the_given_window_and_follows_its_size)
    write_settings
    make_host 640 360
    xdotool mousemove 700 500
    (cd "$work" && exec ./zel -window-id "$host") >"$work/out.txt" 2>&1 &
    zel_pid=$!
    # 640 x 360: the player is 320 x 270 at (160, 45).
    expect_drawn 640 360 320x270+160+45
    # The pointer is neither parked nor hidden, and moving it ends nothing.
    [ "$(xdotool getmouselocation --shell | head -n 2 | tr '\n' ' ')" = "X=700 Y=500 " ] ||
        fail "the pointer moved: $(xdotool getmouselocation)"
    xdotool mousemove 100 100 mousemove 300 200
    sleep 0.5
    kill -0 "$zel_pid" 2>/dev/null || fail "a pointer move ended the saver"
    # The host grows: the saver follows, 400 x 450 at (200, 75) in 800 x 600.
    xdotool windowsize "$host" 800 600
    expect_drawn 800 600 400x450+200+75
    sigterm "$zel_pid"
    xwininfo -id "$host" -children | grep -q '0 children' || fail "the saver's window stays in the host"
    ;;
root_draws_into_the_window_xscreensaver_names)
    write_settings
    make_host 640 360
    (cd "$work" && XSCREENSAVER_WINDOW=$(printf '0x%x' "$host") exec ./zel -root) >"$work/out.txt" 2>&1 &
    zel_pid=$!
    expect_drawn 640 360 320x270+160+45
    # A second run beside it (XScreenSaver's preview, another screen) and the
    # settings dialog are not refused.
    (cd "$work" && XSCREENSAVER_WINDOW=$host exec ./zel --root) >"$work/second.txt" 2>&1 &
    second=$!
    sleep 1
    kill -0 "$second" 2>/dev/null || fail "a second hack run was refused"
    (cd "$work" && exec ./zel /c) >"$work/dialog.txt" 2>&1 &
    dialog=$!
    wait_window 'ZELの設定' "$dialog" >/dev/null || fail "the dialog was refused beside the hack"
    sigterm "$dialog"
    sigterm "$second"
    sigterm "$zel_pid"
    ;;
sigterm_ends_the_saver_at_once)
    write_settings
    (cd "$work" && exec ./zel /s) >"$work/out.txt" 2>&1 &
    zel_pid=$!
    wait_window Form1 "$zel_pid" >/dev/null || fail "no saver window"
    sleep 0.5
    sigterm "$zel_pid"
    [ -z "$(xdotool search --name '^Form1$' 2>/dev/null)" ] || fail "the window is still there"
    ;;
bad_window_numbers_fail_cleanly)
    for args in "-window-id" "-window-id abc" "--window-id=0x" "-window-id 0" "-window-id -5"; do
        # shellcheck disable=SC2086
        (cd "$work" && timeout 10 ./zel $args) >"$work/out.txt" 2>&1
        rc=$?
        [ $rc -eq 2 ] || fail "zel $args: exit status $rc, expected 2"
        grep -q 'window number' "$work/out.txt" || fail "zel $args said: $(cat "$work/out.txt")"
    done
    (cd "$work" && XSCREENSAVER_WINDOW=nowhere timeout 10 ./zel -root) >"$work/out.txt" 2>&1
    [ $? -eq 2 ] && grep -q XSCREENSAVER_WINDOW "$work/out.txt" || fail "a bad XSCREENSAVER_WINDOW: $(cat "$work/out.txt")"
    # A number that names no window.
    (cd "$work" && timeout 10 ./zel -window-id 0x7ffffff) >"$work/out.txt" 2>&1
    rc=$?
    [ $rc -eq 1 ] || fail "a missing window: exit status $rc"
    grep -q 'no window 0x7ffffff' "$work/out.txt" || fail "a missing window: $(cat "$work/out.txt")"
    [ ! -e "$ini" ] || [ "$(cat "$ini")" = $'3,2,3,2,True\r' ] || fail "the settings file changed"
    ;;
*)
    fail "unknown case $case_name"
    ;;
esac
echo "PASS: $case_name"
