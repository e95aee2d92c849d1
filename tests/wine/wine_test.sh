#!/usr/bin/env bash
# The Windows program zel.scr and its backend under Wine, on a virtual
# display, each run in a fresh folder of its own.
# Usage: wine_test.sh CASE
# Environment: ZEL_WIN_BUILD_DIR (the Windows build), ZEL_WINE_STATE (a folder
# for the Wine prefix and the runs), ZEL_SAMPLES_DIR (the sample movies).
set -u
case_name=${1:?usage: wine_test.sh CASE}
skip_code=77

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Something the test needs is missing: a skip, except under CI, which has
# everything and must not pass by skipping.
missing() {
    if [ -n "${CI:-}" ]; then
        fail "$* (nothing may be missing under CI)"
    fi
    echo "SKIP: $*" >&2
    exit $skip_code
}

wine=$(command -v wine64 || true)
[ -z "$wine" ] && [ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64
[ -n "$wine" ] || missing "wine64 is not installed"
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || true)
[ -n "$wineserver" ] || missing "wineserver is not installed"
for tool in Xvfb xdotool import convert cmp stat; do
    command -v "$tool" >/dev/null || missing "$tool is not installed"
done

build=${ZEL_WIN_BUILD_DIR:?}
scr=$build/zel.scr
spy=$build/tests-wine/zel-winspy.exe
backend=$build/tests-wine/zel-backend-test.exe
for file in "$scr" "$spy" "$backend"; do
    [ -f "$file" ] || missing "$file is not built (cmake --build build-win)"
done

state=${ZEL_WINE_STATE:?}
mkdir -p "$state"
export WINEPREFIX=$state/prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine names files by the locale's character set: UTF-8, so that any name works.
export LANG=C.UTF-8 LC_ALL=C.UTF-8

screen_w=1024
screen_h=768

work=$(mktemp -d "$state/run-$case_name-XXXXXX")
cleanup() {
    [ -n "${dpi_changed:-}" ] && "$wine" reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1
    [ -n "${vidmode_changed:-}" ] && "$wine" reg delete 'HKCU\Software\Wine\X11 Driver' /v UseXVidMode /f >/dev/null 2>&1
    # Ends every process of this private prefix: only this test's.
    "$wineserver" -k 2>/dev/null
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
    [ -n "${two_heads_pid:-}" ] && kill "$two_heads_pid" 2>/dev/null && wait "$two_heads_pid" 2>/dev/null
    unlock_folders
    [ -n "${ZEL_WINE_KEEP:-}" ] || rm -rf "$work"
}

# lock_folder DIR: a folder that this user cannot write: by its mode, or for
# root, who writes any folder whatever its mode, by the immutable attribute.
locked=()
lock_folder() {
    if [ "$(id -u)" -ne 0 ]; then
        chmod a-w "$1"
    elif ! chattr +i "$1" 2>/dev/null; then
        missing "no folder can be made unwritable for root here (chattr +i fails)"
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
trap cleanup EXIT
ini=$work/ZelData.ini
win_work="Z:${work//\//\\}"

source "${ZEL_SOURCE_DIR:?}/tests/e2e_lib/two_heads.sh"
if [ "$case_name" = saver_two_monitors ]; then
    # Two monitors, as Wine finds them on a server with two Xinerama heads.
    why=$(two_heads_unavailable)
    [ -z "$why" ] || missing "$why"
    start_two_heads_server "$work" ||
        fail "X.Org with two dummy screens did not start: $(two_heads_errors "$work")"
else
    # A virtual display of its own: Xvfb picks a free one and names it on the
    # descriptor, so that tests running side by side never share one.
    # -noreset: a server that resets when its last client leaves turns away a
    # program that connects meanwhile (see tests/e2e_lib/e2e.sh).
    Xvfb -displayfd 3 -screen 0 "${screen_w}x${screen_h}x24" -nolisten tcp -noreset \
        3>"$work/display" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        if [ -s "$work/display" ]; then
            export DISPLAY=":$(head -n 1 "$work/display")"
            xdotool getdisplaygeometry >/dev/null 2>&1 && break
        fi
        sleep 0.1
    done
    xdotool getdisplaygeometry >/dev/null 2>&1 || fail "no virtual display could be started"
fi

# --- helpers ----------------------------------------------------------------

# The program, copied into the run's folder: its settings file lives beside it.
cp "$scr" "$work/zel.scr"

# Runs zel.scr with a time limit and waits for it; sets rc and seconds.
run() {
    local start=$SECONDS
    timeout 60 "$wine" "$work/zel.scr" "$@" >"$work/out.txt" 2>&1
    rc=$?
    seconds=$((SECONDS - start))
}

# Starts zel.scr in the background; sets pid.
start() {
    "$wine" "$work/zel.scr" "$@" >"$work/out.txt" 2>&1 &
    pid=$!
}

# Waits up to 20 s for the started program to end; checks status 0.
expect_end() {
    for _ in $(seq 200); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        kill "$pid"
        fail "$1: the program did not end"
    fi
    wait "$pid"
    local status=$?
    [ "$status" -eq 0 ] || fail "$1: exit status $status"
}

spy() {
    "$wine" "$spy" "$@"
}

# Waits for the window with this caption and keeps its description in $view.
view=""
wait_window() {
    view=$(spy wait "$1" 30) || fail "no window \"$1\" appeared"
    dpi=$(awk -F'|' '$1 == "dpi" { print $2 }' <<<"$view")
    dpi_y=$(awk -F'|' '$1 == "dpi" { print $3 }' <<<"$view")
}

# Twips to pixels at the screen's resolution, as the program converts them.
px() { echo $((($1 * dpi + 720) / 1440)); }
py() { echo $((($1 * dpi_y + 720) / 1440)); }

# The child lines of $view as "CLASS|TEXT|LEFT,TOP,WIDTH,HEIGHT|ENABLED|EXTRA".
children() {
    awk -F'|' '$1 == "child" { print $2 "|" $3 "|" $4 "|" $5 "|" $10 }' <<<"$view"
}

bytes_of() { od -An -c "$1" | tr -s ' \n' ' '; }

expect_file() {
    local expected=$1 what=$2
    [ -f "$ini" ] || fail "$what: no settings file"
    cmp -s <(printf '%b' "$expected") "$ini" ||
        fail "$what: the settings file holds [$(bytes_of "$ini")]"
}

mtime() { stat -c %y "$ini"; }

# Fraction of the brightest channel in a region of a screenshot (0 to 1).
brightest() {
    convert "$1" -crop "$2" +repage -format '%[fx:maxima]' info:
}

# --- cases ------------------------------------------------------------------

case_prefix() {
    rm -rf "$WINEPREFIX"
    "$wine" wineboot -i >"$work/out.txt" 2>&1 || fail "wineboot: $(tail -3 "$work/out.txt")"
    "$wineserver" -w
    [ -f "$WINEPREFIX/system.reg" ] || fail "the prefix was not made"
}

case_remove_prefix() {
    "$wineserver" -k 2>/dev/null
    rm -rf "$WINEPREFIX"
    [ ! -e "$WINEPREFIX" ] || fail "the prefix is still there"
}

backend() {
    cp "$backend" "$work/"
    (cd "$work" && timeout 150 "$wine" ./zel-backend-test.exe "$@") || fail "the backend test failed"
}

case_backend_text() { ZEL_BACKEND_TESTS=text backend; }

case_backend_text_cp932() {
    # The code page of a Japanese system: only the conversions, since Wine
    # cannot name files without the locale's character set.
    LC_ALL=ja_JP.UTF-8 LANG=ja_JP.UTF-8 ZEL_EXPECTED_ACP=932 ZEL_BACKEND_TESTS=text backend
}

text_engine() {
    local program=$build/tests-wine/zel-text-engine-test.exe
    [ -f "$program" ] || missing "$program is not built"
    cp "$program" "$work/"
    (cd "$work" && timeout 150 "$wine" ./zel-text-engine-test.exe) || fail "the engine's text test failed"
}

case_text_engine() { text_engine; }

case_text_engine_cp932() {
    LC_ALL=ja_JP.UTF-8 LANG=ja_JP.UTF-8 ZEL_EXPECTED_ACP=932 text_engine
}

case_images_engine() {
    local program=$build/tests-wine/zel-images-engine-test.exe
    [ -f "$program" ] || missing "$program is not built"
    cp "$program" "$work/"
    (cd "$work" && timeout 150 "$wine" ./zel-images-engine-test.exe) || fail "the engine's bitmap test failed"
}

case_backend_files() {
    ZEL_BACKEND_TESTS=files ZEL_EXPECTED_ARGUMENTS="/c:1234 x" backend /c:1234 x
}

case_backend_windows() { ZEL_BACKEND_TESTS=windows backend; }

case_preview() {
    local arguments
    for arguments in "/p 1234" "/p" "/P:5678"; do
        rm -f "$ini"
        # shellcheck disable=SC2086
        run $arguments
        [ "$rc" -eq 0 ] || fail "$arguments: exit status $rc"
        [ "$seconds" -le 15 ] || fail "$arguments: took $seconds s"
        expect_file '3,2,3,2,True\r\n' "$arguments"
    done
    # From a folder with a blank in its name: the quoted program name is not
    # taken for arguments.
    mkdir -p "$work/Program Files/ZEL"
    cp "$scr" "$work/Program Files/ZEL/zel.scr"
    timeout 60 "$wine" "$work/Program Files/ZEL/zel.scr" /p >"$work/out.txt" 2>&1 ||
        fail "/p from a folder with a blank: exit status $?"
    cmp -s <(printf '3,2,3,2,True\r\n') "$work/Program Files/ZEL/ZelData.ini" ||
        fail "/p from a folder with a blank did not write its default file"
    # A stored file is read, not rewritten.
    printf '4,3,5,4,False\r\nC:\\m\\a.swf\r\n' >"$ini"
    local before
    before=$(mtime)
    sleep 1.1
    run /p 99
    [ "$rc" -eq 0 ] || fail "/p with a stored file: exit status $rc"
    expect_file '4,3,5,4,False\r\nC:\\m\\a.swf\r\n' "/p with a stored file"
    [ "$(mtime)" = "$before" ] || fail "/p rewrote the stored file"
}

case_program_file() {
    # No DLL beyond those of Windows itself (the audio compression manager,
    # msacm32, decodes MP3 and is part of every Windows since 95).
    local objdump dlls dll
    objdump=$(command -v x86_64-w64-mingw32-objdump || command -v objdump || true)
    [ -n "$objdump" ] || missing "no objdump for PE files"
    dlls=$("$objdump" -p "$scr" | awk '/DLL Name:/ { print tolower($3) }')
    [ -n "$dlls" ] || fail "no imports read from $scr"
    for dll in $dlls; do
        case $dll in
            kernel32.dll | user32.dll | gdi32.dll | comctl32.dll | comdlg32.dll | msvcrt.dll | \
                advapi32.dll | shell32.dll | ole32.dll | oleaut32.dll | version.dll | ucrtbase.dll | \
                msacm32.dll | \
                api-ms-win-*.dll) ;;
            *) fail "zel.scr needs $dll, which Windows does not have" ;;
        esac
    done
    # The resources, as the system reads them.
    local logo_size
    logo_size=$(stat -c %s "${ZEL_SOURCE_DIR:?}/platform/resources/logo.jpg")
    spy resources "$win_work\\zel.scr" >"$work/resources.txt" || fail "no resources read"
    diff <(cat <<EOF
fileversion|2.1.0.0
productversion|2.1.0.0
translation|041104B0
string|FileVersion|2.01
string|ProductVersion|2.01
string|ProductName|ZEL
name|ZEL
logo|$logo_size
icon|32|32|0|8
manifest|dpiAware=true|common-controls-6=yes
EOF
    ) "$work/resources.txt" >"$work/diff.txt" || fail "the resources differ (expected <, read >):
$(cat "$work/diff.txt")"
}

case_password_and_second_start() {
    start /a 1234
    wait_window ZEL
    local buttons
    buttons=$(children | awk -F'|' '$1 == "Button" { print $2 }')
    [ "$buttons" = "OK" ] || fail "the box's buttons are [$buttons], not OK alone"
    children | grep -q '^Static|パスワードには対応していません|' ||
        fail "the box does not say that passwords are not supported: $view"
    awk -F'|' '$1 == "child" && $9 == "1"' <<<"$view" | grep -q . && fail "the box shows an icon"
    expect_file '3,2,3,2,True\r\n' "the first start"

    # A second start, in any mode, ends at once without touching the file.
    rm -f "$ini"
    local arguments
    for arguments in "/p" "/c" "/s" ""; do
        # shellcheck disable=SC2086
        run $arguments
        [ "$rc" -eq 0 ] || fail "second start \"$arguments\": exit status $rc"
        [ "$seconds" -le 15 ] || fail "second start \"$arguments\": took $seconds s"
        [ -e "$ini" ] && fail "second start \"$arguments\" wrote the settings file"
    done
    spy wait "ZELの設定" 1 >/dev/null && fail "a second start opened the settings dialog"
    spy wait Form1 1 >/dev/null && fail "a second start opened the saver"

    spy key ZEL return || fail "the box is gone before OK"
    expect_end "after OK in the password box"
    spy gone ZEL 5 || fail "the box is still there"

    # The instance's name went with it: the next start runs.
    run /p
    [ "$rc" -eq 0 ] || fail "start after the first ended: exit status $rc"
    expect_file '3,2,3,2,True\r\n' "start after the first ended"
}

# The dialog's controls in focus order, each as CLASS|TEXT|PLACE|ENABLED|EXTRA;
# arguments: the four box texts, the two option states, Up/Down enabled, items.
expected_dialog() {
    local h0=$1 h1=$2 w0=$3 w1=$4 o1=$5 o2=$6 updown=$7 items=$8
    place() {  # left top width height (twips from the client corner)
        local l t
        l=$(px "$1")
        t=$(py "$2")
        echo "$l,$t,$(($(px $(($1 + $3))) - l)),$(($(py $(($2 + $4))) - t))"
    }
    cat <<EOF
Button|スクリーンのサイズ|$(place 3180 2520 2055 2895)|1|checked=0
Static|縦|$(place 3540 3240 375 255)|1|-
Static|横|$(place 3540 4560 375 255)|1|-
Edit|$h0|$(place 3900 3000 615 270)|1|-
Edit|$h1|$(place 3900 3480 615 270)|1|-
Edit|$w0|$(place 3900 4320 615 270)|1|-
Edit|$w1|$(place 3900 4800 615 270)|1|-
Button|プレイリスト|$(place 360 2520 2655 3495)|1|checked=0
Button|ランダム再生|$(place 600 2760 2175 255)|1|checked=$o1
Button|再生順序指定|$(place 600 3120 2295 255)|1|checked=$o2
ListBox||$(place 720 3480 1695 2040)|1|sel=-1,items=$items
Button|上|$(place 2520 3480 375 975)|$updown|checked=0
Button|下|$(place 2520 4680 375 855)|$updown|checked=0
Button|OK|$(place 4260 5640 975 375)|1|checked=0
Button|キャンセル|$(place 3180 5640 975 375)|1|checked=0
Button|追加|$(place 1680 5640 735 255)|1|checked=0
Static|ZEL|$(place 360 240 2040 870)|1|-
Static|<about>|$(place 360 1320 1935 975)|1|-
Static||$(px 2520),$(py 120),181,146|1|-
Button|削除|$(place 720 5640 735 255)|0|checked=0
Static||$(px 3780),$(py 3360),$(($(px 4620) - $(px 3780))),1|1|-
Static||$(px 3780),$(py 4680),$(($(px 4620) - $(px 3780))),1|1|-
EOF
}

check_dialog() {
    local window style client about
    window=$(awk -F'|' '$1 == "window"' <<<"$view")
    client=$(cut -d'|' -f4 <<<"$window" | cut -d, -f3,4)
    [ "$client" = "$(px 5535),$(py 6225)" ] || fail "the client area is $client pixels"
    style=$((16#$(cut -d'|' -f5 <<<"$window")))
    # A caption and the system menu; no sizing frame, no minimise or maximise box.
    [ $((style & 0x00C80000)) -eq $((0x00C80000)) ] || fail "window style $style"
    [ $((style & 0x00070000)) -eq 0 ] || fail "window style $style"
    # A taskbar button like any top-level window: not a tool window.
    [ $((16#$(cut -d'|' -f6 <<<"$window") & 0x80)) -eq 0 ] || fail "the dialog has no taskbar button"
    # The about text: filled at load, first line the product and version.
    about=$(children | sed -n 18p | cut -d'|' -f2)
    [[ $about == ZEL* ]] || fail "the about text is [$about]"
    diff <(expected_dialog "$@") <(children | awk -F'|' 'NR == 18 { $2 = "<about>" } 1' OFS='|') >"$work/diff.txt" ||
        fail "the dialog's controls differ (expected <, shown >):
$(cat "$work/diff.txt")"
    # The focus in txtHeight(0), the first control that takes it.
    local first focus
    first=$(awk -F'|' '$1 == "child" { n++ } $1 == "child" && n == 4 { print $8 }' <<<"$view")
    focus=$(awk -F'|' '$1 == "focus" { print $4 }' <<<"$view")
    [ -n "$first" ] && [ "$focus" = "$first" ] ||
        fail "the focus is not in txtHeight(0): $(grep '^focus' <<<"$view")"
}

case_settings_default_and_escape() {
    start  # no arguments: the settings dialog
    wait_window "ZELの設定"
    expect_file '3,2,3,2,True\r\n' "the default file"
    check_dialog 2 3 2 3 1 0 0 ""
    local before
    before=$(mtime)
    spy key "ZELの設定" escape || fail "the dialog is gone before Esc"
    expect_end "after Esc"
    [ "$(mtime)" = "$before" ] || fail "Esc wrote the settings file"
    expect_file '3,2,3,2,True\r\n' "after Esc"
}

case_settings_ordered_and_ok() {
    printf '4,3,5,4,False\r\nZ:\\movies\\a.swf\r\nb.swf\r\n' >"$ini"
    start /c:1234
    wait_window "ZELの設定"
    check_dialog 3 4 4 5 0 1 1 "a.swf;;"
    # The user types 1 into the upper height box (child 3) and presses Enter.
    spy settext "ZELの設定" 3 1 || fail "no upper height box"
    spy key "ZELの設定" return || fail "the dialog is gone before Enter"
    expect_end "after Enter"
    expect_file '4,1,5,4,False\r\nZ:\\movies\\a.swf\r\nb.swf\r\n' "after OK"
}

case_settings_in_the_users_folder() {
    # The program in a folder that it cannot write, as in C:\Windows\System32.
    local bin=$work/bin appdata user_ini
    appdata="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming"
    [ -d "$appdata" ] || fail "no application data folder at $appdata"
    user_ini=$appdata/ZEL/ZelData.ini
    rm -rf "$appdata/ZEL"
    mkdir "$bin"
    cp "$scr" "$bin/zel.scr"
    printf '4,3,5,4,False\r\nZ:\\movies\\a.swf\r\n' >"$bin/ZelData.ini"
    cp "$bin/ZelData.ini" "$work/installed"
    lock_folder "$bin"
    # The file that came with the program is read, and nothing is written...
    timeout 60 "$wine" "$bin/zel.scr" /p >"$work/out.txt" 2>&1 || fail "/p: exit status $?"
    [ ! -e "$user_ini" ] || fail "a preview wrote the user's file"
    "$wine" "$bin/zel.scr" /c >"$work/out.txt" 2>&1 &
    pid=$!
    wait_window "ZELの設定"
    children | grep -q '^ListBox||.*items=a.swf;$' ||
        fail "the dialog does not show the installed file: $(children | grep ListBox)"
    # ...until OK, which writes the settings to the user's folder.
    spy key "ZELの設定" return || fail "the dialog is gone before Enter"
    expect_end "after Enter"
    cmp -s "$user_ini" "$work/installed" || fail "the user's file holds [$(bytes_of "$user_ini")]"
    cmp -s "$bin/ZelData.ini" "$work/installed" || fail "the installed file changed"
    # From then on the user's file is read.
    printf '3,1,3,1,True\r\n' >"$user_ini"
    "$wine" "$bin/zel.scr" /c >"$work/out.txt" 2>&1 &
    pid=$!
    wait_window "ZELの設定"
    children | grep -q '^ListBox||.*items=$' ||
        fail "the dialog does not show the user's file: $(children | grep ListBox)"
    spy key "ZELの設定" escape || fail "the dialog is gone before Esc"
    expect_end "after Esc"
    # With no file anywhere, the default file goes to the user's folder.
    unlock_folders
    rm "$bin/ZelData.ini" "$user_ini"
    lock_folder "$bin"
    timeout 60 "$wine" "$bin/zel.scr" /p >"$work/out.txt" 2>&1 || fail "/p: exit status $?"
    cmp -s <(printf '3,2,3,2,True\r\n') "$user_ini" || fail "the user's default file: [$(bytes_of "$user_ini")]"
    [ ! -e "$bin/ZelData.ini" ] || fail "a file appeared beside the program"
    rm -rf "$appdata/ZEL"
}

case_settings_read_only_file_and_link() {
    # A read-only file: the save error names it, the dialog stays, the file
    # is kept.
    printf '4,3,5,4,False\r\nZ:\\movies\\a.swf\r\n' >"$ini"
    cp "$ini" "$work/stored"
    chmod 444 "$ini"
    start /c
    wait_window "ZELの設定"
    spy key "ZELの設定" return || fail "the dialog is gone before Enter"
    local box
    box=$(spy wait ZEL 30) || fail "no save error"
    grep -q '保存できませんでした' <<<"$box" || fail "the message box: $box"
    # The spy writes each backslash of a text as two.
    grep -qF "${win_work//\\/\\\\}\\\\ZelData.ini" <<<"$box" ||
        fail "the message does not name the file: $box"
    spy key ZEL return || fail "the message box is gone"
    spy wait "ZELの設定" 10 >/dev/null || fail "the dialog closed after the failed save"
    cmp -s "$ini" "$work/stored" || fail "the read-only file changed"
    spy key "ZELの設定" escape || fail "the dialog is gone before Esc"
    expect_end "after Esc"
    ls "$work" | grep -q zeltmp && fail "a temporary file was left: $(ls "$work")"
    # A link: written through to its target, and it stays a link.
    chmod 644 "$ini"
    mkdir "$work/real"
    mv "$ini" "$work/real/ZelData.ini"
    ln -s real/ZelData.ini "$ini"
    start /c
    wait_window "ZELの設定"
    spy settext "ZELの設定" 3 1 || fail "no upper height box"
    spy key "ZELの設定" return || fail "the dialog is gone before Enter"
    expect_end "after Enter"
    [ -L "$ini" ] || fail "the link was replaced by a file"
    cmp -s <(printf '4,1,5,4,False\r\nZ:\\movies\\a.swf\r\n') "$work/real/ZelData.ini" ||
        fail "the link's target holds [$(bytes_of "$work/real/ZelData.ini")]"
    [ "$(ls -A "$work/real")" = ZelData.ini ] || fail "left beside the target: $(ls -A "$work/real")"
}

# The line of the dialog's child with this text: CLASS|TEXT|PLACE|ENABLED|EXTRA.
child_line() { children | awk -F'|' -v t="$1" '$2 == t' | head -n 1; }
enabled_of() { child_line "$1" | cut -d'|' -f4; }

case_settings_add_movie() {
    : >"$work/movie one.swf"
    start /c
    wait_window "ZELの設定"

    # Giving up in the Open dialog changes nothing.
    spy click "ZELの設定" 追加 || fail "no Add button"
    view=$(spy wait "ファイルの追加" 30) || fail "no Open dialog titled ファイルの追加"
    grep -q '^child|ComboBox|Shockwave Flash (\*\.swf)' <<<"$view" ||
        fail "the Open dialog does not offer the .swf filter: $(grep ComboBox <<<"$view")"
    spy command "ファイルの追加" 2 || fail "the Open dialog is gone before Cancel"
    spy gone "ファイルの追加" 10 || fail "the Open dialog stays after Cancel"
    wait_window "ZELの設定"
    children | grep -q '^ListBox||.*|sel=-1,items=$' || fail "Cancel changed the list: $(children | grep ListBox)"
    [ "$(enabled_of 削除)" = 0 ] || fail "Cancel enabled Delete"

    # A chosen file: its name in the list, selected, and Up, Down, Delete enabled.
    spy click "ZELの設定" 追加 || fail "no Add button"
    spy wait "ファイルの追加" 30 >/dev/null || fail "no Open dialog the second time"
    spy setid "ファイルの追加" 0x47c "$win_work\\movie one.swf" || fail "no file name box"
    spy command "ファイルの追加" 1 || fail "the Open dialog is gone before Open"
    spy gone "ファイルの追加" 10 || fail "the Open dialog stays after Open"
    wait_window "ZELの設定"
    children | grep -q '^ListBox||.*|sel=0,items=movie one.swf;$' ||
        fail "the list does not show the new file: $(children | grep ListBox)"
    local button
    for button in 上 下 削除; do
        [ "$(enabled_of "$button")" = 1 ] || fail "$button is not enabled after Add"
    done
    spy click "ZELの設定" OK || fail "no OK button"
    expect_end "after OK"
    expect_file "3,2,3,2,True\r\n${win_work//\\/\\\\}\\\\movie one.swf\r\n" "after Add and OK"
}

case_settings_at_144_dpi() {
    # A screen of 144 dots per inch: the places convert at that resolution.
    dpi_changed=1
    "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null ||
        fail "the resolution cannot be set"
    start /c
    wait_window "ZELの設定"
    [ "$dpi" = 144 ] || fail "the screen has $dpi dots per inch, not 144"
    check_dialog 2 3 2 3 1 0 0 ""
    spy key "ZELの設定" escape || fail "the dialog is gone before Esc"
    expect_end "after Esc"
}

case_settings_close_box() {
    printf '4,3,5,4,False\r\nZ:\\movies\\a.swf\r\n' >"$ini"
    start /C
    wait_window "ZELの設定"
    local before
    before=$(mtime)
    spy close "ZELの設定" || fail "the dialog is gone before the close"
    expect_end "after the close box"
    [ "$(mtime)" = "$before" ] || fail "the close box wrote the settings file"
}

pointer() { xdotool getmouselocation | sed -E 's/^x:([0-9]+) y:([0-9]+).*/\1,\2/'; }

# The saver's window: the whole screen, frameless, topmost, not in the taskbar.
check_saver_window() {
    local window style exstyle
    window=$(awk -F'|' '$1 == "window"' <<<"$view")
    [ "$(cut -d'|' -f4 <<<"$window")" = "0,0,$screen_w,$screen_h" ] ||
        fail "the saver does not cover the screen: $window"
    style=$((16#$(cut -d'|' -f5 <<<"$window")))
    exstyle=$((16#$(cut -d'|' -f6 <<<"$window")))
    [ $((style & 0x80000000)) -ne 0 ] && [ $((style & 0x00C00000)) -eq 0 ] ||
        fail "the saver has a frame: style $style"
    [ $((exstyle & 0x8)) -ne 0 ] || fail "the saver is not topmost: $exstyle"
    [ $((exstyle & 0x80)) -ne 0 ] || fail "the saver would have a taskbar button: $exstyle"
    [ "$(pointer)" = "1,1" ] || fail "the pointer is at $(pointer), not parked at 1,1"
}

case_saver_movie_and_pointer() {
    local samples=${ZEL_SAMPLES_DIR:-}
    ls "$samples"/*.swf >/dev/null 2>&1 || missing "no sample movies in $samples (target zel_samples)"
    local movies
    mapfile -t movies < <(ls "$samples"/*.swf | head -n 2)
    cp "${movies[@]}" "$work/"
    printf '3,2,3,2,True\r\n%s\\%s\r\n%s\\%s\r\n' "$win_work" "$(basename "${movies[0]}")" \
        "$win_work" "$(basename "${movies[1]}")" >"$ini"
    start /s
    wait_window Form1
    check_saver_window
    # The default 2/3 fractions: the movie's area is centred, in pixels
    # [w/6, 5w/6) x [h/6, 5h/6); the rest of the screen is black. The first
    # movie is loaded at the first tick: a few shots give it time.
    local left=$((screen_w / 6)) top=$((screen_h / 6)) m=6
    local inner="$((screen_w * 2 / 3 - 2 * m))x$((screen_h * 2 / 3 - 2 * m))+$((left + m))+$((top + m))"
    local inside=0 black region
    for _ in $(seq 20); do
        sleep 0.5
        import -window root "$work/shot.png" || fail "no screenshot"
        inside=$(brightest "$work/shot.png" "$inner")
        awk -v v="$inside" 'BEGIN { exit !(v > 0.2) }' && break
    done
    awk -v v="$inside" 'BEGIN { exit !(v > 0.2) }' || fail "no movie in the centred area ($inside)"
    for region in "$((left - m))x${screen_h}+0+0" "$((left - m))x${screen_h}+$((screen_w - left + m))+0" \
        "${screen_w}x$((top - m))+0+0" "${screen_w}x$((top - m))+0+$((screen_h - top + m))"; do
        black=$(brightest "$work/shot.png" "$region")
        [ "$black" = "0" ] || fail "not black around the movie in $region ($black)"
    done

    # Inside the 500-twip square the saver stays, whatever is clicked or
    # typed; beyond it, over its own black surface, it ends.
    xdotool mousemove 20 20
    sleep 0.5
    xdotool click 1
    spy key Form1 escape || fail "the saver's window is gone"
    spy key Form1 space || fail "the saver's window is gone"
    sleep 1
    kill -0 "$pid" 2>/dev/null || fail "the saver ended with the pointer inside the square"
    xdotool mousemove 100 20
    expect_end "after the pointer left the square"
}

case_saver_pointer_poll() {
    # An empty playlist: all black; the pointer moved onto the empty movie
    # area reaches the window only through the tick's poll.
    printf '3,2,3,2,True\r\n' >"$ini"
    start /s
    wait_window Form1
    check_saver_window
    sleep 1
    import -window root "$work/shot.png" || fail "no screenshot"
    # The empty player shows its background colour 000001, black to the eye.
    local brightest_value
    brightest_value=$(brightest "$work/shot.png" "${screen_w}x${screen_h}+0+0")
    awk -v v="$brightest_value" 'BEGIN { exit !(v <= 1 / 255 + 1e-6) }' ||
        fail "the screen is not black with an empty playlist ($brightest_value)"
    xdotool mousemove $((screen_w / 2)) $((screen_h / 2))
    expect_end "after the pointer moved over the movie area"
}

# Waits up to $1 seconds for the started program to end; false if it still runs.
ends_within() {
    local tenths=$(($1 * 10))
    for _ in $(seq "$tenths"); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
    ! kill -0 "$pid" 2>/dev/null
}

case_saver_hostile_movies() {
    # Movies that cost far more to draw than they weigh: while the saver is
    # busy with one, a pointer move over the movie (only the tick's poll sees
    # it there) or onto the black surface ends it within the margin; and one
    # too complex to draw gives way to the next movie.
    local hostile=${ZEL_HOSTILE_DIR:-}
    ls "$hostile"/*.swf >/dev/null 2>&1 || missing "no hostile movies in $hostile (target zel_hostile)"
    local samples=${ZEL_SAMPLES_DIR:-}
    local movie where
    for movie in many_placements morph_ratios ramps_under_transforms many_edges; do
        for where in "$((screen_w / 2)) $((screen_h / 2))" "100 20"; do
            cp "$hostile/$movie.swf" "$work/"
            printf '3,2,3,2,False
%s\%s.swf
' "$win_work" "$movie" >"$ini"
            xdotool mousemove 1 1
            start /s
            wait_window Form1
            sleep 1
            kill -0 "$pid" 2>/dev/null || fail "$movie: the saver ended by itself"
            # shellcheck disable=SC2086
            xdotool mousemove $where
            ends_within 2 || fail "$movie: the saver still runs 2 s after the pointer moved to $where"
            wait "$pid" || fail "$movie: exit status $?"
        done
    done
    ls "$samples"/*.swf >/dev/null 2>&1 || missing "no sample movies in $samples (target zel_samples)"
    local sample
    sample=$(ls "$samples"/*.swf | head -n 1)
    cp "$sample" "$work/"
    printf '3,2,3,2,False\r\n%s\\many_placements.swf\r\n%s\\%s\r\n' "$win_work" "$win_work" \
        "$(basename "$sample")" >"$ini"
    xdotool mousemove 1 1
    start /s
    wait_window Form1
    local inner="$((screen_w / 3))x$((screen_h / 3))+$((screen_w / 3))+$((screen_h / 3))" inside=0
    for _ in $(seq 20); do
        sleep 0.5
        import -window root "$work/shot.png" || fail "no screenshot"
        inside=$(brightest "$work/shot.png" "$inner")
        awk -v v="$inside" 'BEGIN { exit !(v > 0.2) }' && break
    done
    awk -v v="$inside" 'BEGIN { exit !(v > 0.2) }' || fail "the movie after the hostile one did not show"
    xdotool mousemove 100 20
    expect_end "after the pointer moved"
}

case_saver_colours() {
    # A movie whose script fills its whole stage red: the screen shows red,
    # not blue, wherever the movie is.
    local asm=${ZEL_SWFASM:-}
    [ -x "$asm" ] || missing "no swfasm (target swfasm)"
    local line
    call() {  # call METHOD ARGS...: _root.METHOD(ARGS), its result dropped
        local method=$1
        shift
        local args=("$@") i
        for ((i = ${#args[@]} - 1; i >= 0; i--)); do echo "Push ${args[i]}"; done
        printf 'Push %d, "_root"\nGetVariable\nPush "%s"\nCallMethod\nPop\n' "${#args[@]}" "$method"
    }
    {
        call beginFill 0xFF0000
        call moveTo 0 0
        for line in "4000 0" "4000 4000" "0 4000" "0 0"; do
            # shellcheck disable=SC2086
            call lineTo $line
        done
        call endFill
        echo Stop
    } >"$work/red.txt"
    "$asm" "$work/red.txt" "$work/red.swf" || fail "swfasm could not make the red movie"
    printf '3,2,3,2,True\r\n%s\\red.swf\r\n' "$win_work" >"$ini"
    xdotool mousemove 1 1
    start /s
    wait_window Form1
    local centre="$((screen_w / 6))x$((screen_h / 6))+$((screen_w * 5 / 12))+$((screen_h * 5 / 12))"
    local colour=""
    for _ in $(seq 20); do
        sleep 0.5
        import -window root "$work/shot.png" || fail "no screenshot"
        colour=$(convert "$work/shot.png" -crop "$centre" +repage \
            -format '%[fx:mean.r] %[fx:mean.g] %[fx:mean.b]' info:)
        awk -v c="$colour" 'BEGIN { split(c, v, " "); exit !(v[1] > 0.9) }' && break
    done
    awk -v c="$colour" 'BEGIN { split(c, v, " "); exit !(v[1] > 0.9 && v[2] < 0.1 && v[3] < 0.1) }' ||
        fail "the movie's red shows as red, green, blue $colour"
    xdotool mousemove 100 20
    expect_end "after the pointer moved"
}

case_saver_two_monitors() {
    # Wine 8 loses the second head while it asks the server's XF86VidMode for
    # display modes (its device listing ends with "free(): invalid pointer");
    # without that query it finds both.
    "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v UseXVidMode /d N /f >/dev/null 2>&1 ||
        fail "cannot set UseXVidMode"
    vidmode_changed=1
    "$wineserver" -w
    # The monitors as the program sees them: the primary at (0, 0).
    spy monitors - >"$work/monitors.txt" || fail "no monitors listed"
    diff <(printf 'monitor|0,0,1024,768|1\nmonitor|1024,0,800,600|0\n') <(sort "$work/monitors.txt") ||
        fail "the monitors are not the two heads: $(cat "$work/monitors.txt")"
    local samples=${ZEL_SAMPLES_DIR:-}
    ls "$samples"/*.swf >/dev/null 2>&1 || missing "no sample movies in $samples (target zel_samples)"
    local movie
    movie=$(ls "$samples"/*.swf | head -n 1)
    cp "$movie" "$work/"
    printf '3,2,3,2,True\r\n%s\\%s\r\n' "$win_work" "$(basename "$movie")" >"$ini"
    start /s
    wait_window Form1
    # The saver on the primary, a black cover on the other monitor.
    check_saver_window
    spy list - | grep -q '^top|ZELCover||1024,0,800,600$' ||
        fail "no cover over the second monitor: $(spy list - | grep -v '^top|.*|0,0,0,0$')"
    local inside=0
    for _ in $(seq 20); do
        sleep 0.5
        import -window root "$work/shot.png" || fail "no screenshot"
        inside=$(brightest "$work/shot.png" "500x350+262+209")
        awk -v v="$inside" 'BEGIN { exit !(v > 0.2) }' && break
    done
    awk -v v="$inside" 'BEGIN { exit !(v > 0.2) }' || fail "no movie on the primary ($inside)"
    [ "$(brightest "$work/shot.png" "800x600+1024+0")" = 0 ] || fail "the second monitor is not black"
    # Onto the second monitor the pointer leaves the square: the saver ends.
    xdotool mousemove 1400 300
    expect_end "after the pointer moved onto the second monitor"
}

# --- sound --------------------------------------------------------------------

# A movie whose stream sound is a 660 Hz MP3 tone (the system's MP3 decoder
# under Wine), the saver's only one.
sound_movie() {
    local tool=${ZEL_SOUND_TOOL:-}
    [ -x "$tool" ] || missing "the sound tool is not built (target zel_sound_e2e_tool)"
    "$tool" mp3-movie "$work/tone.swf" || fail "no sound movie"
    printf '3,2,3,2,False\r\n%s\\tone.swf\r\n' "$win_work" >"$ini"
}

# The saver plays for a while and ends at once when the pointer moves.
play_and_end() {
    start /s
    wait_window Form1
    sleep "$1"
    kill -0 "$pid" 2>/dev/null || fail "the saver ended by itself while playing sound"
    local begin=$SECONDS
    xdotool mousemove 100 20
    expect_end "after the pointer moved"
    [ $((SECONDS - begin)) -le 5 ] || fail "the saver took $((SECONDS - begin)) s to end"
}

case_saver_sound_without_a_device() {
    sound_movie
    # No sound server to be found: Wine has no audio device.
    export XDG_RUNTIME_DIR=$work/run
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    unset PULSE_SERVER
    play_and_end 3
}

case_saver_sound_into_a_sound_server() {
    for tool in pulseaudio pactl parecord; do
        command -v "$tool" >/dev/null || missing "$tool is not installed (pulseaudio, pulseaudio-utils)"
    done
    sound_movie
    export XDG_RUNTIME_DIR=$work/run HOME=$work
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    unset PULSE_SERVER
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
        -L "module-null-sink sink_name=zel_null rate=44100" -L module-native-protocol-unix \
        >"$work/server.txt" 2>&1 &
    local server=$!
    for _ in $(seq 50); do
        pactl info >/dev/null 2>&1 && break
        sleep 0.1
    done
    pactl info >/dev/null 2>&1 || fail "the sound server did not start"
    timeout 8 parecord --device=zel_null.monitor --file-format=wav --format=s16le --rate=44100 \
        --channels=2 --latency-msec=20 "$work/rec.wav" 2>/dev/null &
    local recorder=$!
    play_and_end 5
    wait "$recorder"
    kill "$server" 2>/dev/null
    local measured pitch
    measured=$("$ZEL_SOUND_TOOL" tone "$work/rec.wav") || fail "the recording cannot be read"
    echo "recorded: $measured"
    pitch=$(sed 's/.*pitch=\([0-9.]*\).*/\1/' <<<"$measured")
    awk -v p="$pitch" 'BEGIN { exit !(p > 650 && p < 670) }' || fail "no 660 Hz tone: $measured"
}

type "case_$case_name" >/dev/null 2>&1 || fail "no such case: $case_name"
"case_$case_name"
echo "PASS: $case_name"
