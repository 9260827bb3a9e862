#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The Debian package: made with CPack from the build tree, its fields and
# files as dpkg-deb shows them, lintian's verdict, and the unpacked program
# run end to end. With an EMULATOR (a package for another architecture), the
# program and the status tool it starts run under it.
#   package_test.sh BUILD_DIR VERSION ARCH GOLDEN MARKER_TOOL EXECUTE_MACHINE [EMULATOR]
set -euo pipefail
build=$1 version=$2 arch=$3 golden=$4 marker=$5 machine=$6 emulator=${7:-}
. "$(dirname "$0")/scratch.sh"
scratch_work
fail() { echo "FAIL: $*"; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/packages" > "$work/cpack.log" ||
  { cat "$work/cpack.log"; fail "cpack"; }
deb=$work/packages/jobrunner_${version}_$arch.deb
[[ -f $deb ]] || fail "no $(basename "$deb"): $(ls "$work/packages")"

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == jobrunner ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version)"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture: $(field Architecture)"
[[ $(field Section) == utils ]] || fail "Section: $(field Section)"
[[ $(field Priority) == optional ]] || fail "Priority: $(field Priority)"
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
[[ -z $(field Depends) ]] || fail "it depends on $(field Depends)"
[[ $(field Description | wc -l) == 2 ]] || fail "Description: $(field Description)"

files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }')
expected="-rwxr-xr-x root/root ./usr/bin/jobrunner
-rw-r--r-- root/root ./usr/share/doc/jobrunner/README.md
-rw-r--r-- root/root ./usr/share/doc/jobrunner/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/jobrunner/copyright
-rw-r--r-- root/root ./usr/share/lintian/overrides/jobrunner
-rw-r--r-- root/root ./usr/share/man/man1/jobrunner.1.gz"
[[ $files == "$expected" ]] || fail "files:
$files"

# No error and no warning; the notes lintian prints as I: are listed.
# Its temporary files go with the test's folder.
TMPDIR=$work lintian --display-info "$deb" > "$work/lintian" 2>&1 || true
grep -E '^[EW]: ' "$work/lintian" && fail "lintian"
grep -E '^I: ' "$work/lintian" || true

dpkg-deb -x "$deb" "$work/root"
zcat "$work/root/usr/share/man/man1/jobrunner.1.gz" | grep -q "jobrunner $version" ||
  fail "the man page's footer does not name $version"
mkdir -p "$work/c/condor/bin"
if [[ -n $emulator ]]; then
  # qemu-user runs what its guest starts as a host program.
  printf '#!/bin/sh\nexec %q %q "$@"\n' "$emulator" "$marker" > "$work/c/condor/bin/condor_status"
  chmod +x "$work/c/condor/bin/condor_status"
else
  cp "$marker" "$work/c/condor/bin/condor_status"
fi
status=0
out=$(JOBRUNNER_DRIVE_C=$work/c $emulator "$work/root/usr/bin/jobrunner" 0 in1 in2) || status=$?
[[ $status == 0 ]] || fail "exit status $status"
[[ $out == "Job Time: 0[status tool ran with 0 arguments]" ]] || fail "stdout: $out"
sed "s/slot1@localhost/slot1@$machine/" "$golden" | cmp - "$work/c/jorvu/test23/B_RIWA/D_KLA1.submit" ||
  fail "the submit file is not the golden one"
echo "ok: $(basename "$deb"): fields, files, lintian, and the unpacked program's run"
