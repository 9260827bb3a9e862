#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The Windows zip: made with CPack from the Windows tree, its four files, the
# exe stripped with its resources kept, the manual's CR LF line ends, and the
# unpacked jobrunner.exe run under Wine against a fresh prefix.
#   zip_test.sh BUILD_DIR VERSION GOLDEN WINE_RUN WINE MARKER_TOOL EXECUTE_MACHINE
set -euo pipefail
build=$1 version=$2 golden=$3 wine_run=$4 wine=$5 marker=$6 machine=$7
. "$(dirname "$0")/scratch.sh"
work=$(scratch_folder)
prefix=$work/wine
trap '"$wine_run" "$wine" "$prefix" --stop > /dev/null 2>&1 || true; scratch_remove "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work/packages" > "$work/cpack.log" ||
  { cat "$work/cpack.log"; fail "cpack"; }
zip=$work/packages/jobrunner-$version-win64.zip
[[ -f $zip ]] || fail "no $(basename "$zip"): $(ls "$work/packages")"
mkdir "$work/unpacked"
(cd "$work/unpacked" && unzip -q "$zip")
names=$(cd "$work/unpacked" && ls -A | sort | tr '\n' ' ')
[[ $names == "LICENSE README.md jobrunner.exe jobrunner.txt " ]] || fail "the zip holds: $names"

exe=$work/unpacked/jobrunner.exe
sections=$(x86_64-w64-mingw32-objdump -h "$exe" | awk '$2 ~ /^\./ {print $2}' | tr '\n' ' ')
[[ $sections == *.rsrc* ]] || fail "jobrunner.exe has no resources: $sections"
[[ $sections != *debug* ]] || fail "jobrunner.exe is not stripped: $sections"

manual=$work/unpacked/jobrunner.txt
[[ $(wc -l < "$manual") -gt 50 ]] || fail "the manual is short: $(wc -l < "$manual") lines"
[[ $(grep -c $'\r$' "$manual") == $(wc -l < "$manual") ]] || fail "a line of the manual lacks its CR"
! grep -q $'[\b\x1b]' "$manual" || fail "the manual holds overstrikes or escapes"
grep -q "jobrunner $version" "$manual" || fail "the manual's footer does not name $version"

"$wine_run" "$wine" "$prefix" --fresh > /dev/null
mkdir -p "$prefix/drive_c/condor/bin"
cp "$marker" "$prefix/drive_c/condor/bin/condor_status.exe"
status=0
out=$("$wine_run" "$wine" "$prefix" "$work/unpacked/jobrunner.exe" 0 in1 in2) || status=$?
[[ $status == 0 ]] || fail "exit status $status"
[[ $out == $'Job Time: 0[status tool ran with 0 arguments]\r' ]] || fail "stdout: $(cat -A <<< "$out")"
sed "s/slot1@localhost/slot1@$machine/" "$golden" |
  cmp - "$prefix/drive_c/jorvu/test23/B_RIWA/D_KLA1.submit" || fail "the submit file is not the golden one"
echo "ok: $(basename "$zip"): four files, the manual in CR LF, and the unpacked jobrunner.exe's run"
