#!/usr/bin/env bash
# The Windows zip, made afresh from the Windows build: zel.scr without
# symbols or debug sections, the README's Windows part and the licence as
# text files with CR LF line ends, nothing else.
# Usage: check_zip.sh WINDOWS_BUILD_DIR VERSION
set -u
build=$1
version=$2
source "$(dirname "$0")/../e2e_lib/e2e.sh"

missing() {
    [ -n "${CI:-}" ] && fail "$* (nothing may be missing under CI)"
    echo "SKIP: $*" >&2
    exit $skip
}
[ -f "$build/CPackConfig.cmake" ] && [ -f "$build/zel.scr" ] ||
    missing "the Windows program is not built in $build (cmake --build build-win)"
command -v unzip >/dev/null || missing "unzip is needed (package unzip)"
objdump=$(command -v x86_64-w64-mingw32-objdump || true)
nm=$(command -v x86_64-w64-mingw32-nm || true)
[ -n "$objdump" ] && [ -n "$nm" ] || missing "MinGW-w64's binutils are needed (package binutils-mingw-w64-x86-64)"

cpack -G ZIP --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.txt" 2>&1 ||
    fail "cpack: $(tail -n 5 "$work/cpack.txt")"
zip="$work/out/zel-$version-windows-x64.zip"
[ -f "$zip" ] || fail "no zel-$version-windows-x64.zip: $(ls "$work/out")"
[ "$(unzip -Z1 "$zip" | sort | tr '\n' ' ')" = "LICENSE.txt README-Windows.txt zel.scr " ] ||
    fail "the zip holds: $(unzip -Z1 "$zip" | tr '\n' ' ')"
unzip -q "$zip" -d "$work/zip" || fail "cannot unpack the zip"

"$objdump" -h "$work/zip/zel.scr" | grep -q '\.debug' && fail "zel.scr has debug sections"
"$nm" "$work/zip/zel.scr" 2>&1 | grep -q 'no symbols' || fail "zel.scr has symbols"
"$objdump" -p "$work/zip/zel.scr" | grep -q 'Subsystem.*(Windows GUI)' || fail "zel.scr is not a Windows GUI program"

crlf() { [ "$(grep -c $'\r$' "$1")" -eq "$(wc -l <"$1")" ] && [ "$(wc -l <"$1")" -gt 0 ]; }
readme="$work/zip/README-Windows.txt"
crlf "$readme" || fail "README-Windows.txt does not end every line with CR LF"
grep -q '^## Windows' "$readme" && grep -q 'zel.scr /s' "$readme" || fail "README-Windows.txt lacks the Windows part"
grep -q '^## ' <(grep -v '^## Windows' "$readme") && fail "README-Windows.txt holds more than the Windows part"
crlf "$work/zip/LICENSE.txt" || fail "LICENSE.txt does not end every line with CR LF"
head -n 1 "$work/zip/LICENSE.txt" | grep -q 'MIT License' || fail "LICENSE.txt is not the licence"
echo "PASS: $zip"
