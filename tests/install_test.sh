#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# cmake --install puts jobrunner and its man page under the prefix, honours
# DESTDIR, leaves the stand-in out, and the installed program runs.
#   install_test.sh BUILD_DIR [EMULATOR]
set -eu
build=$1 emulator=${2:-}
. "$(dirname "$0")/scratch.sh"
work=$(scratch_folder)
trap 'scratch_remove "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" > /dev/null
DESTDIR="$work/stage" cmake --install "$build" --prefix /opt/jr > /dev/null

for root in "$work/prefix" "$work/stage/opt/jr"; do
  [ -x "$root/bin/jobrunner" ] || { echo "no $root/bin/jobrunner"; exit 1; }
  [ -f "$root/share/man/man1/jobrunner.1.gz" ] || { echo "no man page under $root"; exit 1; }
  [ -f "$root/share/doc/jobrunner/copyright" ] || { echo "no copyright under $root"; exit 1; }
  if find "$root" -name condor_status | grep -q .; then
    echo "the stand-in was installed under $root"; exit 1
  fi
done

mkdir "$work/c"
out=$(JOBRUNNER_DRIVE_C="$work/c" $emulator "$work/prefix/bin/jobrunner" 0 in1 2> "$work/err") || {
  echo "installed jobrunner failed"; cat "$work/err"; exit 1; }
[ "$out" = "Job Time: 0" ] || { echo "stdout: $out"; exit 1; }
grep -q '^Arguments = in1' "$work/c/jorvu/test23/B_RIWA/D_KLA1.submit"
echo "installed into a prefix and under DESTDIR; the installed jobrunner runs"
