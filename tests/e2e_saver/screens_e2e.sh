#!/usr/bin/env bash
# The saver over several screens, as a real process: every screen black, the
# movie on the primary one laid out by its fractions of that screen, screens
# that come and go while it runs covered or dropped.
# Usage: screens_e2e.sh PROGRAM MOVIE_MAKER CASE
set -u
program=$1
make_movies=$2
case_name=$3
source "$(dirname "$0")/../e2e_lib/e2e.sh"

require Xvfb xdotool xrandr xwininfo xdpyinfo import convert -- xvfb xdotool x11-xserver-utils x11-utils imagemagick
export QT_QPA_PLATFORM=xcb

start_saver() {
    (cd "$work" && exec ./zel /s) >"$work/out.txt" 2>&1 &
    saver_pid=$!
    wait_window Form1 "$saver_pid" >/dev/null || fail "no window Form1"
    sleep 0.5
}

# brightest REGION: the brightest channel (0 to 255) of a part of the screen.
brightest() {
    import -window root -crop "$1" +repage "$work/region.png" 2>/dev/null &&
        convert "$work/region.png" -format '%[fx:round(255*maxima)]' info:
}

# red_at X Y: true when the screen's pixel there is the red stage.
red_at() {
    import -window root -crop "1x1+$1+$2" +repage "$work/pixel.png" 2>/dev/null &&
        [ "$(convert "$work/pixel.png" -format '%[fx:round(255*r)],%[fx:round(255*g)]' info:)" = "255,0" ]
}

# until_true SECONDS COMMAND...: polls the command every 0.2 s.
until_true() {
    local tries=$(($1 * 5))
    shift
    for _ in $(seq "$tries"); do
        "$@" && return 0
        sleep 0.2
    done
    return 1
}

is_black() { [ "$(brightest "$1")" -le 1 ]; }

# The saver's windows over the second screen's place, mapped.
covers() {
    xwininfo -root -children | grep -F ' 800x600+1024+0 ' | awk '{ print $1 }' | while read -r id; do
        xwininfo -id "$id" | grep -q 'IsViewable' && echo "$id"
    done | wc -l
}
covered() { [ "$(covers)" -eq 1 ]; }
no_cover() { [ "$(covers)" -eq 0 ]; }

# Height 2/3 and width 2/3 of the primary screen, the red movie.
settings() {
    "$make_movies" "$work" 24 24 red:ff0000 || fail "cannot write the movie"
    printf '3,2,3,2,False\r\n%s\r\n' "$work/red.swf" >"$ini"
}

case "$case_name" in
two_heads_black_with_the_movie_on_the_primary)
    start_two_heads
    heads=$(xdpyinfo -ext XINERAMA 2>/dev/null | grep 'head #' | tr -s ' ')
    grep -q '1024x768 @ 0,0' <<<"$heads" && grep -q '800x600 @ 1024,0' <<<"$heads" ||
        fail "the server's heads: $heads"
    settings
    start_saver
    # The movie in the middle of the primary, 683 x 512 pixels at (171, 128).
    until_true 10 red_at 512 384 || fail "no movie at the primary screen's centre"
    is_black 171x128+0+0 || fail "the primary's corner is not black"
    is_black 800x600+1024+0 || fail "the second screen is not black"
    [ "$(xdotool getmouselocation --shell | head -n 2 | tr '\n' ' ')" = "X=1 Y=1 " ] ||
        fail "the pointer is not parked on the primary: $(xdotool getmouselocation)"
    # The pointer rules are the same: onto the second screen, the saver ends.
    xdotool mousemove 1400 300
    wait_exit "$saver_pid" 2 || fail "the saver still runs with the pointer on the second screen"
    [ "$status" -eq 0 ] || fail "exit status $status"
    ;;
screens_that_come_and_go_are_covered_or_dropped)
    # One screen of X, as RandR monitors: the primary 1024 x 768 and another
    # 800 x 600 right of it. The root is black too, so a cover is told by its
    # window.
    start_display 1824x768
    xrandr --setmonitor primary 1024/270x768/200+0+0 screen >/dev/null 2>&1 &&
        xrandr --setmonitor second 800/210x600/160+1024+0 none >/dev/null 2>&1 ||
        fail "the monitors could not be set: $(xrandr --listmonitors 2>&1)"
    settings
    start_saver
    until_true 10 red_at 512 384 || fail "no movie at the primary screen's centre"
    until_true 5 covered || fail "the second screen has no cover"
    is_black 800x600+1024+0 || fail "the second screen is not black"
    # The second screen goes: its cover goes with it, and the saver runs on.
    xrandr --delmonitor second >/dev/null 2>&1 || fail "the second monitor could not be removed"
    until_true 5 no_cover || fail "the cover stays where no screen is"
    kill -0 "$saver_pid" 2>/dev/null || fail "the saver ended when a screen went"
    red_at 512 384 || fail "the movie is gone from the primary"
    # It comes back: covered again.
    xrandr --setmonitor second 800/210x600/160+1024+0 none >/dev/null 2>&1 ||
        fail "the second monitor could not be set again"
    until_true 5 covered || fail "the screen that came back is not covered"
    is_black 800x600+1024+0 || fail "the cover of the screen that came back is not black"
    kill -0 "$saver_pid" 2>/dev/null || fail "the saver ended when a screen came"
    xdotool mousemove 600 600
    wait_exit "$saver_pid" 2 || fail "the saver did not end on a pointer move"
    [ "$status" -eq 0 ] || fail "exit status $status"
    ;;
*)
    fail "unknown case $case_name"
    ;;
esac
echo "PASS: $case_name"
