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

# Starts the program (the copy in $bin, by default the run's folder) with the
# given arguments and waits up to 10 s for the dialog; sets zel_pid and win.
bin=$work
open_dialog() {
    (cd "$bin" && exec ./zel "$@") >"$work/out.txt" 2>&1 &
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
read_only_folder_keeps_the_settings_for_the_user)
    bin=$work/bin
    mkdir "$bin"
    cp "$work/zel" "$bin/zel"
    lock_folder "$bin"
    # Nothing to read and nowhere beside the program to write: the defaults
    # go to the user's folder.
    (cd "$bin" && ./zel /p) || fail "/p ended with status $?"
    [ "$(od -An -c "$user_ini" | tr -s ' ')" = " 3 , 2 , 3 , 2 , T r u e \r \n" ] ||
        fail "the user's default file: $(od -c "$user_ini" 2>&1)"
    [ "$(stat -c %a "$XDG_CONFIG_HOME/zel")" = 700 ] || fail "the user's folder is not private"
    # A file that came with the program is read until the user saves; OK then
    # writes the settings to the user's folder and leaves that file alone.
    rm "$user_ini"
    unlock_folders
    printf "$stored" >"$bin/ZelData.ini"
    cp "$bin/ZelData.ini" "$work/before"
    lock_folder "$bin"
    (cd "$bin" && ./zel /p) || fail "/p ended with status $?"
    [ ! -e "$user_ini" ] || fail "a preview wrote the user's file"
    open_dialog /c
    xdotool key Return
    wait_end "Enter"
    cmp -s "$user_ini" "$work/before" || fail "the user's file: $(od -c "$user_ini" 2>&1 | head)"
    cmp -s "$bin/ZelData.ini" "$work/before" || fail "the file beside the program changed"
    # From then on the user's file is read: OK writes back what it holds.
    printf '3,1,3,1,True\r\n/movies/mine.swf\r\n' >"$user_ini"
    cp "$user_ini" "$work/mine"
    open_dialog /c
    xdotool key Return
    wait_end "Enter"
    cmp -s "$user_ini" "$work/mine" || fail "the dialog did not read the user's file: $(od -c "$user_ini" | head)"
    ;;
symlink_is_written_through)
    mkdir "$work/real"
    printf "$stored" >"$work/real/ZelData.ini"
    cp "$work/real/ZelData.ini" "$work/before"
    inode=$(stat -c %i "$work/real/ZelData.ini")
    ln -s real/ZelData.ini "$ini"
    open_dialog /c
    xdotool key Return
    wait_end "Enter"
    [ -L "$ini" ] || fail "the link was replaced by a file"
    [ "$(stat -c %i "$work/real/ZelData.ini")" != "$inode" ] || fail "the link's target was not written"
    cmp -s "$work/real/ZelData.ini" "$work/before" || fail "the target: $(od -c "$work/real/ZelData.ini" | head)"
    [ "$(ls -A "$work/real")" = ZelData.ini ] || fail "left beside the target: $(ls -A "$work/real")"
    ;;
read_only_file_is_kept)
    printf "$stored" >"$ini"
    chmod 444 "$ini"
    cp "$ini" "$work/before"
    inode=$(stat -c %i "$ini")
    open_dialog /c
    xdotool key Return
    # The save error, and the dialog stays for the user to mend the cause.
    box=$(wait_window ZEL "$zel_pid") || fail "no message box after Enter"
    xdotool windowactivate --sync "$box" 2>/dev/null || xdotool windowfocus "$box"
    xdotool key --window "$box" Return
    sleep 0.3
    kill -0 "$zel_pid" 2>/dev/null || fail "the dialog closed after the failed save"
    [ "$(stat -c %i "$ini")" = "$inode" ] && cmp -s "$ini" "$work/before" || fail "the read-only file changed"
    [ "$(stat -c %a "$ini")" = 444 ] || fail "the file's mode changed"
    [ "$(ls -A "$work" | grep -c zeltmp)" -eq 0 ] || fail "a temporary file was left"
    ;;
*)
    fail "unknown case $case_name"
    ;;
esac
echo "PASS: $case_name"
