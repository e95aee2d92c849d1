#!/usr/bin/env bash
# The saver's sound as a real process: a movie with a 660 Hz stream sound,
# played by the saver on a virtual display into a sound server that the test
# starts with a null output, whose monitor is recorded back.
# Usage: sound_e2e.sh PROGRAM SOUND_TOOL CASE
set -u
program=$1
sound_tool=$2
case_name=$3
source "$(dirname "$0")/../e2e_lib/e2e.sh"

require Xvfb xdotool -- xvfb xdotool
require pulseaudio pactl parecord -- pulseaudio pulseaudio-utils
export QT_QPA_PLATFORM=xcb
# The server's files stay in the test's folder.
export HOME="$work"
export PULSE_RUNTIME_PATH="$XDG_RUNTIME_DIR/pulse"
unset PULSE_SERVER

"$sound_tool" movie "$work/tone.swf" || fail "no movie"
printf '3,2,3,2,False\r\n%s\r\n' "$work/tone.swf" >"$ini"

server_pid=
start_server() {
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
        -L "module-null-sink sink_name=zel_null rate=44100" -L module-native-protocol-unix \
        >"$work/server.txt" 2>&1 &
    server_pid=$!
    for _ in $(seq 50); do
        pactl info >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    fail "the sound server did not start: $(tail -n 3 "$work/server.txt")"
}
stop_server() {
    kill "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
    server_pid=
}

start_saver() {
    (cd "$work" && exec ./zel /s) >"$work/out.txt" 2>&1 &
    saver_pid=$!
    wait_window Form1 "$saver_pid" >/dev/null || fail "no window Form1"
}

# The saver's stream on the server, within SECONDS: prints its description.
wait_stream() {
    for _ in $(seq $(($1 * 10))); do
        pactl list sink-inputs 2>/dev/null | grep -q 'application.name = "ZEL"' && {
            pactl list sink-inputs
            return 0
        }
        sleep 0.1
    done
    return 1
}

# Records the null output for SECONDS, in the background.
start_recording() {
    timeout "$1" parecord --device=zel_null.monitor --file-format=wav --format=s16le \
        --rate=44100 --channels=2 --latency-msec=20 "$work/rec.wav" 2>/dev/null &
    recorder_pid=$!
}

# Waits for the recording and checks that the tone is in it.
expect_tone() {
    wait "$recorder_pid" 2>/dev/null
    local measured
    measured=$("$sound_tool" tone "$work/rec.wav") || fail "the recording cannot be read"
    [ -n "${ZEL_E2E_KEEP:-}" ] && cp "$work/rec.wav" "$ZEL_E2E_KEEP"
    echo "recorded: $measured"
    local pitch rms
    pitch=$(sed 's/.*pitch=\([0-9.]*\).*/\1/' <<<"$measured")
    rms=$(sed 's/.*rms=\([0-9.]*\).*/\1/' <<<"$measured")
    awk -v p="$pitch" 'BEGIN { exit !(p > 650 && p < 670) }' || fail "no 660 Hz tone: $measured"
    # A 0.5 full-scale tone has an RMS of 0.35 (the saver plays at full volume).
    awk -v r="$rms" 'BEGIN { exit !(r > 0.25) }' || fail "the tone is too weak: $measured"
}

end_saver() {
    xdotool mousemove 600 400
    wait_exit "$saver_pid" 2 || fail "the saver still runs after the pointer moved"
    [ "$status" -eq 0 ] || fail "exit status $status"
}

start_display 1024x768
xdotool mousemove 1 1

case "$case_name" in
plays_into_the_sound_server)
    start_server
    start_recording 4
    start_saver
    wait_stream 5 >/dev/null || fail "no stream of ZEL on the server"
    sleep 2
    description=$(wait_stream 1) || fail "the stream of ZEL is gone"
    expect_tone
    grep -q 'media.name = "ZEL"' <<<"$description" || fail "the stream is not named ZEL"
    # What the server reports of the stream: its queue and the output's own.
    buffer=$(sed -n 's/.*Buffer Latency: \([0-9]*\) usec.*/\1/p' <<<"$description" | head -n 1)
    sink=$(sed -n 's/.*Sink Latency: \([0-9]*\) usec.*/\1/p' <<<"$description" | head -n 1)
    # A new sound waits for the server's next request (10 ms) at most, then the queue.
    latency=$(((buffer + sink) / 1000 + 10))
    echo "latency from a sound's start to the output: ${latency} ms (queue ${buffer} us, output ${sink} us, request 10 ms)"
    [ "$latency" -le 100 ] || fail "latency ${latency} ms is over 100 ms"
    end_saver
    ;;
plays_on_silent_without_a_server)
    start_saver
    sleep 3
    kill -0 "$saver_pid" 2>/dev/null || fail "the saver ended without a sound server"
    end_saver
    ;;
recovers_when_the_server_comes_back)
    start_server
    start_saver
    wait_stream 5 >/dev/null || fail "no stream of ZEL on the server"
    stop_server
    sleep 1
    kill -0 "$saver_pid" 2>/dev/null || fail "the saver ended when the server went away"
    start_server
    start_recording 5
    wait_stream 8 >/dev/null || fail "the stream did not come back with the server"
    expect_tone
    end_saver
    ;;
*)
    fail "unknown case $case_name"
    ;;
esac
exit 0
