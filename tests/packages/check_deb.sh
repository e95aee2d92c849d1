#!/usr/bin/env bash
# The Debian package, made afresh from the build, installed into a scratch
# root (dpkg -x) and checked: its dependencies, its files in their places,
# the installed program starting and finding its settings, the thumbnailer.
# Usage: check_deb.sh CPACK_CONFIG VERSION SAMPLES_DIR
set -u
config=$1
version=$2
samples=$3
source "$(dirname "$0")/../e2e_lib/e2e.sh"

require cpack dpkg-deb dpkg readelf file -- cmake dpkg binutils file
arch=$(dpkg --print-architecture)
cpack -G DEB --config "$config" -B "$work/out" >"$work/cpack.txt" 2>&1 ||
    fail "cpack: $(tail -n 5 "$work/cpack.txt")"
deb="$work/out/zel_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no package zel_${version}_${arch}.deb: $(ls "$work/out")"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = zel ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
depends=$(field Depends)
depended() { tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | grep -qx "$1"; }
root="$work/root"
dpkg -x "$deb" "$root" || fail "dpkg -x failed"

# Every library that the programs link comes from a package it depends on.
for exe in zel swf2png; do
    [ -x "$root/usr/bin/$exe" ] || fail "no /usr/bin/$exe"
    file "$root/usr/bin/$exe" | grep -q ', stripped' || fail "$exe is not stripped: $(file "$root/usr/bin/$exe")"
    for soname in $(readelf -d "$root/usr/bin/$exe" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        path=$(ldconfig -p | awk -v n="$soname" '$1 == n && /x86-64|x86_64|AArch64|aarch64/ { print $NF; exit }')
        [ -n "$path" ] || path=$(ldconfig -p | awk -v n="$soname" '$1 == n { print $NF; exit }')
        [ -n "$path" ] || fail "$exe needs $soname, which this system does not have"
        real=$(readlink -f "$path")
        owner=$(dpkg -S "$real" 2>/dev/null || dpkg -S "${real/#\/usr\/lib\//\/lib\/}" 2>/dev/null ||
            dpkg -S "$path" 2>/dev/null || dpkg -S "${path/#\/lib\//\/usr\/lib\/}" 2>/dev/null)
        package=$(head -n 1 <<<"$owner" | cut -d: -f1)
        [ -n "$package" ] || fail "no package owns $real ($soname)"
        depended "$package" || fail "$exe needs $soname of $package, which Depends lacks: $depends"
    done
done
# The platform plugin that the dialog and the saver need on X.
depended libqt6gui6 || fail "Depends lacks libqt6gui6 (the xcb platform plugin): $depends"

# The files, where the desktop looks for them.
for f in share/xscreensaver/config/zel.xml share/applications/zel-settings.desktop \
    share/icons/hicolor/32x32/apps/zel.png share/thumbnailers/zel.thumbnailer \
    share/man/man1/zel.1 share/man/man1/swf2png.1 share/doc/zel/copyright; do
    [ -s "$root/usr/$f" ] || fail "no /usr/$f"
done
if command -v xmllint >/dev/null; then
    xmllint --noout "$root/usr/share/xscreensaver/config/zel.xml" || fail "zel.xml is not well-formed"
fi
grep -q '<screensaver name="zel"' "$root/usr/share/xscreensaver/config/zel.xml" || fail "zel.xml names no screensaver zel"
grep -q '<command arg="-root"/>' "$root/usr/share/xscreensaver/config/zel.xml" || fail "zel.xml does not run zel -root"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$root/usr/share/applications/zel-settings.desktop" ||
        fail "the desktop entry is not valid"
fi
grep -qx 'Exec=zel /c' "$root/usr/share/applications/zel-settings.desktop" || fail "the desktop entry does not open the dialog"
if command -v man >/dev/null; then
    for page in zel swf2png; do
        warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$root/usr/share/man/man1/$page.1" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "$page(1): $warnings"
    done
fi

# The installed program starts, and with its folder closed to the user
# (/usr/bin) finds its settings in the user's folder.
lock_folder "$root/usr/bin"
"$root/usr/bin/zel" /p >"$work/out.txt" 2>&1 || fail "zel /p: exit status $? ($(cat "$work/out.txt"))"
[ "$(od -An -c "$user_ini" 2>/dev/null | tr -s ' ')" = " 3 , 2 , 3 , 2 , T r u e \r \n" ] ||
    fail "no default settings in the user's folder: $(od -c "$user_ini" 2>&1)"
[ ! -e "$root/usr/bin/ZelData.ini" ] || fail "a settings file beside the installed program"
printf '4,3,5,4,False\r\n/movies/a.swf\r\n' >"$user_ini"
cp "$user_ini" "$work/mine"
"$root/usr/bin/zel" /p >"$work/out.txt" 2>&1 || fail "zel /p with settings: exit status $?"
cmp -s "$user_ini" "$work/mine" || fail "a preview rewrote the user's settings"

# The thumbnailer, as a file manager runs it.
exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/thumbnailers/zel.thumbnailer")
movie=$(ls "$samples"/*.swf 2>/dev/null | head -n 1)
[ -n "$movie" ] || fail "no sample movie in $samples"
command=${exec_line//%s/128}
command=${command//%i/$movie}
command=${command//%o/$work/thumbnail.png}
# shellcheck disable=SC2086
PATH="$root/usr/bin:$PATH" $command || fail "the thumbnailer failed: $command"
size=$(file "$work/thumbnail.png" | grep -o '[0-9]* x [0-9]*')
w=${size% x *}
h=${size#* x }
[ "$((w > h ? w : h))" -eq 128 ] || fail "the thumbnail is $size, not 128 on its longer side"
echo "PASS: $deb"
