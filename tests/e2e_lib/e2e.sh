# Shared by the end-to-end scripts: sourced after `program` is set (by the
# scripts that run the built program). It makes a temporary folder holding a
# copy of the program and a private runtime folder (so the single-instance
# lock is the test's own), and removes it and every process the script
# started when the script ends.
skip=77
source "$(dirname "${BASH_SOURCE[0]}")/two_heads.sh"

work=$(mktemp -d)
locked=()
e2e_cleanup() {
    # X.Org, ended by TERM, gives its screens back in order.
    [ -n "${two_heads_pid:-}" ] && kill "$two_heads_pid" 2>/dev/null && wait "$two_heads_pid" 2>/dev/null
    pkill -KILL -P $$ 2>/dev/null
    unlock_folders
    rm -rf "$work"
}
trap e2e_cleanup EXIT

[ -n "${program:-}" ] && cp "$program" "$work/zel"
ini="$work/ZelData.ini"
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The user's own settings folder, used where the program's cannot be written.
export XDG_CONFIG_HOME="$work/config"
user_ini="$XDG_CONFIG_HOME/zel/ZelData.ini"
unset WAYLAND_DISPLAY

fail() {
    echo "FAIL: $*" >&2
    [ -s "$work/out.txt" ] && sed 's/^/  zel: /' "$work/out.txt" >&2
    exit 1
}

# require TOOL... -- PACKAGES: skips the test, naming the packages, when a tool is missing.
require() {
    local tools=() packages
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do
        tools+=("$1")
        shift
    done
    shift
    packages="$*"
    for tool in "${tools[@]}"; do
        command -v "$tool" >/dev/null || {
            echo "SKIP: $tool is needed (packages $packages)" >&2
            exit $skip
        }
    done
}

# start_display [WIDTHxHEIGHT]: a virtual display of the test's own. Xvfb picks
# a free number and names it on the descriptor, so that tests running side by
# side never share one. -noreset: by default the server resets when its last
# client leaves, and a program that connects during the reset (just after an
# xdotool call, say) is turned away; on a busy machine that window is wide.
start_display() {
    Xvfb -displayfd 3 -screen 0 "${1:-1024x768}x24" -nolisten tcp -noreset 3>"$work/display" \
        >/dev/null 2>&1 &
    local xvfb=$!
    for _ in $(seq 100); do
        if [ -s "$work/display" ]; then
            export DISPLAY=":$(head -n 1 "$work/display")"
            xdotool getdisplaygeometry >/dev/null 2>&1 && return 0
        fi
        kill -0 "$xvfb" 2>/dev/null || break
        sleep 0.1
    done
    fail "no virtual display could be started"
}

# start_two_heads: a display of two screens joined by Xinerama (see
# two_heads.sh). Skips, saying why, where it cannot run (under CI, which has
# everything it needs, it fails instead).
start_two_heads() {
    local why
    why=$(two_heads_unavailable)
    if [ -n "$why" ]; then
        [ -n "${CI:-}" ] && fail "$why (nothing may be missing under CI)"
        echo "SKIP: $why" >&2
        exit $skip
    fi
    start_two_heads_server "$work" || fail "X.Org with two dummy screens did not start: $(two_heads_errors "$work")"
}

# wait_window TITLE [PID]: waits up to 10 s for a visible window with exactly
# this title and prints its id; fails early when PID ends first.
wait_window() {
    local id
    for _ in $(seq 100); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        [ -n "${2:-}" ] && ! kill -0 "$2" 2>/dev/null && return 1
        sleep 0.1
    done
    return 1
}

# wait_exit PID SECONDS: waits for PID to end; sets `status` to its exit status.
wait_exit() {
    for _ in $(seq $(($2 * 10))); do
        if ! kill -0 "$1" 2>/dev/null; then
            wait "$1"
            status=$?
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# lock_folder DIR: makes DIR a folder that this user cannot write: by its
# mode, or for root, who writes any folder whatever its mode, by the
# immutable attribute. Skips the test, saying why, where neither works.
lock_folder() {
    if [ "$(id -u)" -ne 0 ]; then
        chmod a-w "$1"
    elif ! chattr +i "$1" 2>/dev/null; then
        echo "SKIP: no folder can be made unwritable for root here (chattr +i fails)" >&2
        exit $skip
    fi
    locked+=("$1")
}

unlock_folders() {
    local folder
    for folder in "${locked[@]}"; do
        chattr -i "$folder" 2>/dev/null
        chmod u+w "$folder" 2>/dev/null
    done
    locked=()
}
