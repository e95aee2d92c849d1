#!/usr/bin/env bash
# The built program as a real process in a temporary folder: start-up, the
# settings file and the single-instance rule.
# Usage: startup_e2e.sh PROGRAM CASE
set -u
program=$1
case_name=$2
source "$(dirname "$0")/../e2e_lib/e2e.sh"

# Runs the program with a time limit; sets rc.
run() {
    (cd "$work" && timeout 10 ./zel "$@") >"$work/out.txt" 2>&1
    rc=$?
}

with_display() {
    require Xvfb xdotool -- xvfb xdotool
    start_display
}

case "$case_name" in
preview_writes_default_file)
    # No display is needed for a preview run.
    unset DISPLAY
    run /p 1234
    [ $rc -eq 0 ] || fail "exit status $rc"
    [ "$(od -An -c "$ini" | tr -s ' ')" = " 3 , 2 , 3 , 2 , T r u e \r \n" ] || fail "default file: $(od -c "$ini")"
    [ "$(stat -c %s "$ini")" -eq 14 ] || fail "default file is not 14 bytes"
    ;;
zero_byte_file_stays)
    unset DISPLAY
    : >"$ini"
    run /p
    [ $rc -eq 0 ] || fail "exit status $rc"
    [ "$(stat -c %s "$ini")" -eq 0 ] || fail "the empty file was written"
    ;;
stored_file_untouched)
    unset DISPLAY
    printf '4,3,5,4,False\r\n/movies/a.swf\r\n\r\n/movies/b,c.swf\n' >"$ini"
    cp "$ini" "$work/before"
    run /P
    [ $rc -eq 0 ] || fail "exit status $rc"
    cmp -s "$ini" "$work/before" || fail "the stored file changed"
    ;;
password_box_and_second_start)
    with_display
    (cd "$work" && exec ./zel /a 4321) >"$work/first.txt" 2>&1 &
    first_pid=$!
    box=$(wait_window ZEL "$first_pid") || fail "no window captioned ZEL"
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
    wait_exit "$first_pid" 10 || fail "the password run did not end after OK"
    [ "$status" -eq 0 ] || fail "the password run ended with status $status"
    ;;
crashed_instance_leaves_no_lock)
    with_display
    (cd "$work" && exec ./zel /a) >/dev/null 2>&1 &
    first_pid=$!
    wait_window ZEL "$first_pid" >/dev/null || fail "no window captioned ZEL"
    kill -9 "$first_pid"
    wait "$first_pid" 2>/dev/null
    rm -f "$ini"
    run /p
    [ $rc -eq 0 ] || fail "exit status $rc"
    [ -f "$ini" ] || fail "a crashed run still locks out the next one"
    ;;
started_by_xautolock_when_idle)
    # As a desktop without XScreenSaver runs the saver: xautolock starts
    # `zel /s` when the session is idle (here at once, asked to), and a
    # second start meanwhile ends at once.
    with_display
    require xautolock -- xautolock
    printf '3,2,3,2,True\r\n' >"$ini"
    xset s off 2>/dev/null
    xautolock -time 1 -locker "$work/zel /s" >"$work/xautolock.txt" 2>&1 &
    xautolock_pid=$!
    # A request before xautolock has settled in is lost, or refused while it
    # has not yet announced itself on the display: asked again each second
    # until the saver is up.
    saver=""
    for i in $(seq 200); do
        [ $((i % 10)) -eq 1 ] && { xautolock -locknow >/dev/null 2>&1 || true; }
        saver=$(pgrep -f "^$work/zel /s\$" | head -n 1)
        [ -n "$saver" ] && xdotool search --onlyvisible --name '^Form1$' >/dev/null 2>&1 && break
        sleep 0.1
    done
    [ -n "$saver" ] || fail "xautolock did not start the saver"
    run /s
    [ $rc -eq 0 ] || fail "a second start while the saver runs: exit status $rc"
    [ "$(pgrep -fc "^$work/zel /s\$")" -eq 1 ] || fail "two savers run"
    kill -0 "$saver" 2>/dev/null || fail "the saver ended at the second start"
    # The user comes back: the saver ends, and xautolock waits for the next idle time.
    xdotool mousemove 600 400
    for _ in $(seq 30); do
        kill -0 "$saver" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$saver" 2>/dev/null && fail "the saver still runs after the pointer moved"
    kill -0 "$xautolock_pid" 2>/dev/null || fail "xautolock ended with the saver"
    ;;
*)
    fail "unknown case $case_name"
    ;;
esac
echo "PASS: $case_name"
