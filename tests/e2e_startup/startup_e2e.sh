#!/usr/bin/env bash
# The built program as a real process in a temporary folder: start-up, the
# settings file and the single-instance rule.
# Usage: startup_e2e.sh PROGRAM CASE
set -u
program=$1
case_name=$2
skip=77

work=$(mktemp -d)
cleanup() {
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
    [ -n "${first_pid:-}" ] && kill -9 "$first_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
cp "$program" "$work/zel"
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
ini="$work/ZelData.ini"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Runs the program with a time limit; sets rc.
run() {
    timeout 10 "$work/zel" "$@" >"$work/out.txt" 2>&1
    rc=$?
}

start_display() {
    command -v Xvfb >/dev/null && command -v xdotool >/dev/null || {
        echo "SKIP: Xvfb and xdotool are needed" >&2
        exit $skip
    }
    # Xvfb picks a free display itself and names it on the descriptor, so
    # that tests running side by side never share one.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        if [ -s "$work/display" ]; then
            export DISPLAY=":$(head -n 1 "$work/display")"
            xdotool getdisplaygeometry >/dev/null 2>&1 && return 0
        fi
        sleep 0.1
    done
    fail "no virtual display could be started"
}

# Waits up to 10 s for a window with exactly this title; prints its id.
wait_window() {
    for _ in $(seq 100); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}

case "$case_name" in
preview_writes_default_file)
    # No display is needed for a preview run.
    unset DISPLAY WAYLAND_DISPLAY
    run /p 1234
    [ $rc -eq 0 ] || fail "exit status $rc"
    [ "$(od -An -c "$ini" | tr -s ' ')" = " 3 , 2 , 3 , 2 , T r u e \r \n" ] || fail "default file: $(od -c "$ini")"
    [ "$(stat -c %s "$ini")" -eq 14 ] || fail "default file is not 14 bytes"
    ;;
zero_byte_file_stays)
    unset DISPLAY WAYLAND_DISPLAY
    : >"$ini"
    run /p
    [ $rc -eq 0 ] || fail "exit status $rc"
    [ "$(stat -c %s "$ini")" -eq 0 ] || fail "the empty file was written"
    ;;
stored_file_untouched)
    unset DISPLAY WAYLAND_DISPLAY
    printf '4,3,5,4,False\r\n/movies/a.swf\r\n\r\n/movies/b,c.swf\n' >"$ini"
    cp "$ini" "$work/before"
    run /P
    [ $rc -eq 0 ] || fail "exit status $rc"
    cmp -s "$ini" "$work/before" || fail "the stored file changed"
    ;;
password_box_and_second_start)
    start_display
    "$work/zel" /a 4321 >"$work/first.txt" 2>&1 &
    first_pid=$!
    box=$(wait_window ZEL) || fail "no window captioned ZEL"
    [ -f "$ini" ] || fail "the first run did not write the default file"
    # The second start, in any mode, ends at once without reading or writing.
    rm "$ini"
    for mode in /s /c /p /a ""; do
        start=$(date +%s%N)
        run $mode
        elapsed=$((($(date +%s%N) - start) / 1000000))
        [ $rc -eq 0 ] || fail "second start $mode: exit status $rc"
        [ ! -e "$ini" ] || fail "second start $mode touched the settings file"
        [ $elapsed -lt 5000 ] || fail "second start $mode took ${elapsed} ms"
    done
    [ "$(xdotool search --onlyvisible --name '^ZEL$' | wc -l)" -eq 1 ] || fail "a second window appeared"
    kill -0 "$first_pid" 2>/dev/null || fail "the first run ended"
    # OK closes the box, and the run ends.
    xdotool windowactivate --sync "$box" 2>/dev/null || xdotool windowfocus "$box"
    xdotool key --window "$box" Return
    for _ in $(seq 100); do kill -0 "$first_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$first_pid" 2>/dev/null && fail "the password run did not end after OK"
    wait "$first_pid"
    rc=$?
    first_pid=
    [ $rc -eq 0 ] || fail "the password run ended with status $rc"
    ;;
crashed_instance_leaves_no_lock)
    start_display
    "$work/zel" /a >/dev/null 2>&1 &
    first_pid=$!
    wait_window ZEL >/dev/null || fail "no window captioned ZEL"
    kill -9 "$first_pid"
    wait "$first_pid" 2>/dev/null
    first_pid=
    rm -f "$ini"
    run /p
    [ $rc -eq 0 ] || fail "exit status $rc"
    [ -f "$ini" ] || fail "a crashed run still locks out the next one"
    ;;
*)
    fail "unknown case $case_name"
    ;;
esac
echo "PASS: $case_name"
