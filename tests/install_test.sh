#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The README's install command puts exactly the files it lists under ~/.local,
# its uninstall command takes every one of them away again, DESTDIR is
# honoured, the stand-in stays out, and the installed program runs.
#   install_test.sh BUILD_DIR README [EMULATOR]
set -eu
build=$1 readme=$2 emulator=${3:-}
. "$(dirname "$0")/scratch.sh"
scratch_work
fail() { echo "FAIL: $*"; exit 1; }

# The README's two commands, run as written from a folder whose build is this
# tree, with a home folder of the test's own.
install_line=$(grep -m1 '^    cmake --install build --prefix ~/.local' "$readme") ||
  fail "no install command in the README"
uninstall_line=$(grep -m1 '^    rm .*~/.local/bin/jobrunner' "$readme") ||
  fail "no uninstall command in the README"
listed=$(printf '%s\n' "$install_line" | sed 's/.*# //' | tr -d ' ' | tr ',' '\n' | sort)
ln -s "$(cd "$build" && pwd)" "$work/build"
mkdir "$work/home"
(cd "$work" && HOME="$work/home" sh -c "$install_line") > /dev/null
installed=$(cd "$work/home/.local" && find . -type f | sed 's|^\./||' | sort)
[ "$installed" = "$listed" ] || {
  printf 'installed:\n%s\nthe README lists:\n%s\n' "$installed" "$listed"
  fail "the install puts other files than the README lists"
}

mkdir "$work/c"
out=$(JOBRUNNER_DRIVE_C="$work/c" $emulator "$work/home/.local/bin/jobrunner" 0 in1 2> "$work/err") || {
  cat "$work/err"; fail "installed jobrunner failed"; }
[ "$out" = "Job Time: 0" ] || fail "stdout: $out"
grep -q '^Arguments = in1' "$work/c/jorvu/test23/B_RIWA/D_KLA1.submit" || fail "no submit file"

(cd "$work" && HOME="$work/home" sh -c "$uninstall_line")
left=$(find "$work/home/.local" -type f)
[ -z "$left" ] || fail "the uninstall left: $left"

DESTDIR="$work/stage" cmake --install "$build" --prefix /opt/jr > /dev/null
staged=$(cd "$work/stage/opt/jr" && find . -type f | sed 's|^\./||' | sort)
[ "$staged" = "$listed" ] || fail "under DESTDIR: $staged"
if find "$work/home" "$work/stage" -name 'condor_status*' | grep -q .; then
  fail "the stand-in was installed"
fi
echo "the README's install and uninstall commands, and DESTDIR; the installed jobrunner runs"
