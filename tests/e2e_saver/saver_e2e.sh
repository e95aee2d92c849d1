#!/usr/bin/env bash
# The saver as a real process: the built program in a temporary folder with a
# ZelData.ini listing movies written by the project's SWF writer, on a virtual
# display driven by xdotool.
# Usage: saver_e2e.sh PROGRAM MOVIE_MAKER CURSOR_PROBE|"" CASE
set -u
program=$1
make_movies=$2
cursor_probe=$3
case_name=$4
width=1024
height=768
source "$(dirname "$0")/../e2e_lib/e2e.sh"

require Xvfb xdotool xwininfo import convert -- xvfb xdotool x11-utils imagemagick
export QT_QPA_PLATFORM=xcb

# ZelData.ini: line 1, then one movie a line, every line ended by CR LF.
write_settings() {
    local line1=$1
    shift
    {
        printf '%s\r\n' "$line1"
        for m in "$@"; do printf '%s\r\n' "$work/$m.swf"; done
    } >"$work/ZelData.ini"
}

# Starts the saver and waits until its window is up and the first tick is past.
start_saver() {
    (cd "$work" && exec ./zel /s) >"$work/out.txt" 2>&1 &
    saver_pid=$!
    window=$(wait_window Form1 "$saver_pid") || fail "no window Form1"
    sleep 0.5
}

# Waits up to $1 seconds for the saver to end; sets status.
wait_end() {
    wait_exit "$saver_pid" "$1"
}

# FILE X Y: the colour of one pixel as "r,g,b", 0 to 255 each.
rgb_at() {
    convert "$1" -format "%[fx:round(255*p{$2,$3}.r)],%[fx:round(255*p{$2,$3}.g)],%[fx:round(255*p{$2,$3}.b)]" info:
}

pixel() {  # X Y: the colour of one screen pixel, as rgb_at
    import -window root -crop "1x1+$1+$2" +repage "$work/pixel.png" 2>/dev/null &&
        rgb_at "$work/pixel.png" 0 0
}

cursor_state() {
    if [ -z "$cursor_probe" ]; then
        echo "NOTE: the pointer's visibility is not checked: no XFixes probe was built" >&2
        echo "unknown"
    else
        "$cursor_probe"
    fi
}

start_display "${width}x${height}"
"$make_movies" "$work" 24 24 red:ff0000 green:00ff00 blue:0000ff || fail "cannot write the movies"

case "$case_name" in
window_covers_screen_black_around_movie)
    # Width 1/2, height 3/4 (denominator first in the file).
    write_settings "4,3,2,1,False" red
    start_saver
    info=$(xwininfo -id "$window")
    for want in "Absolute upper-left X:  0" "Absolute upper-left Y:  0" "Width: $width" \
        "Height: $height" "Map State: IsViewable"; do
        grep -qF "$want" <<<"$info" || fail "window: expected '$want' in: $info"
    done
    [ "$(xdotool getmouselocation --shell | head -n 2 | tr '\n' ' ')" = "X=1 Y=1 " ] ||
        fail "the pointer is not at (1, 1): $(xdotool getmouselocation)"
    case "$(cursor_state)" in
    hidden | unknown) ;;
    *) fail "the pointer is not hidden" ;;
    esac
    import -window root "$work/shot.png" || fail "no screenshot"
    # Everything outside the player's area is exactly black: the trim box of
    # the pixels that differ from the black corner is the area itself.
    # 1024 x 768 pixels: the area is 512 x 576 at (256, 96).
    corner=$(rgb_at "$work/shot.png" 0 0)
    [ "$corner" = "0,0,0" ] || fail "the corner is $corner"
    box=$(convert "$work/shot.png" -format '%@' info:)
    [ "$box" = "512x576+256+96" ] || fail "the movie's area is $box, expected 512x576+256+96"
    # Shown whole with its proportions: bands of the player's background
    # 000001 above and below the stage, the stage's colour in the middle.
    band=$(rgb_at "$work/shot.png" 260 100)
    [ "$band" = "0,0,1" ] || fail "no background band above the stage: $band"
    stage=$(rgb_at "$work/shot.png" 512 384)
    [ "$stage" = "255,0,0" ] || fail "the stage is not red: $stage"
    ;;
plays_in_list_order)
    write_settings "3,2,3,2,False" red green blue
    start_saver
    seen=""
    last=""
    end=$((SECONDS + 8))
    while [ $SECONDS -lt $end ]; do
        c=$(pixel $((width / 2)) $((height / 2)))
        case "$c" in
        255,0,0) c=R ;;
        0,255,0) c=G ;;
        0,0,255) c=B ;;
        *) c="" ;;
        esac
        if [ -n "$c" ] && [ "$c" != "$last" ]; then
            seen="$seen$c"
            last=$c
        fi
        [ ${#seen} -ge 5 ] && break
    done
    [ "$seen" = "RGBRG" ] || fail "movies shown in the order '$seen', expected RGBRG"
    ;;
pointer_move_ends_at_once)
    write_settings "3,2,3,2,True" red
    start_saver
    # Inside the parking square (20 pixels = 300 twips at 96 dpi) it goes on.
    xdotool mousemove 20 20
    sleep 0.5
    kill -0 "$saver_pid" 2>/dev/null || fail "a move inside the square ended the saver"
    # Onto the black surface, outside the player: it ends at once.
    xdotool mousemove 60 60
    wait_end 1 || fail "the saver still runs after the pointer left the square"
    [ "$status" -eq 0 ] || fail "exit status $status"
    [ -z "$(xdotool search --name '^Form1$' 2>/dev/null)" ] || fail "the window is still there"
    case "$(cursor_state)" in
    shown | unknown) ;;
    *) fail "the pointer is still hidden" ;;
    esac
    ;;
empty_playlist_stays_black)
    write_settings "3,2,3,2,True"
    start_saver
    import -window root "$work/shot.png" || fail "no screenshot"
    # Black, with the empty player's background 000001 at most.
    brightest=$(convert "$work/shot.png" -format '%[fx:round(255*maxima)]' info:)
    [ "$brightest" -le 1 ] || fail "the screen is not black: brightest channel $brightest"
    # Past 500 pixels the tick's poll ends it even over the player.
    xdotool mousemove 600 400
    wait_end 2 || fail "the saver still runs with the pointer at (600, 400)"
    [ "$status" -eq 0 ] || fail "exit status $status"
    ;;
hostile_movies_end_on_pointer_move)
    # Each hostile movie alone, while the saver is busy with it: the pointer
    # moved over the movie (only the tick's poll sees it there) or onto the
    # black surface ends the saver within the margin, and so does SIGTERM.
    "$make_movies" "$work" --hostile || fail "cannot write the hostile movies"
    for movie in many_placements morph_ratios ramps_under_transforms deep_nesting many_edges \
                 self_placing_tree endless_scripts; do
        for how in over_movie over_black sigterm; do
            write_settings "3,2,3,2,False" "$movie"
            start_saver
            sleep 1
            kill -0 "$saver_pid" 2>/dev/null || fail "$movie: the saver ended by itself"
            case "$how" in
            over_movie) xdotool mousemove $((width / 2)) $((height / 2)) ;;
            over_black) xdotool mousemove 60 60 ;;
            sigterm) kill -TERM "$saver_pid" ;;
            esac
            wait_end 2 || fail "$movie ($how): the saver still runs 2 s later"
            if [ "$how" != sigterm ]; then
                [ "$status" -eq 0 ] || fail "$movie ($how): exit status $status"
            fi
            xdotool mousemove 1 1
        done
    done
    ;;
hostile_movie_gives_way_to_the_next)
    # A movie too complex to draw counts as unreadable: the next one plays,
    # and a playlist of only such movies shows black.
    "$make_movies" "$work" --hostile || fail "cannot write the hostile movies"
    write_settings "3,2,3,2,False" many_placements red
    start_saver
    seen=""
    end=$((SECONDS + 8))
    while [ $SECONDS -lt $end ]; do
        [ "$(pixel $((width / 2)) $((height / 2)))" = "255,0,0" ] && { seen=red; break; }
        sleep 0.2
    done
    [ "$seen" = red ] || fail "the movie after the hostile one did not show"
    xdotool mousemove 60 60
    wait_end 2 || fail "the saver still runs"
    write_settings "3,2,3,2,False" many_placements morph_ratios
    start_saver
    sleep 2
    import -window root "$work/shot.png" || fail "no screenshot"
    brightest=$(convert "$work/shot.png" -format '%[fx:round(255*maxima)]' info:)
    [ "$brightest" -le 1 ] || fail "the screen is not black: brightest channel $brightest"
    xdotool mousemove 60 60
    wait_end 2 || fail "the saver still runs"
    ;;
*)
    fail "unknown case $case_name"
    ;;
esac
echo "PASS: $case_name"
