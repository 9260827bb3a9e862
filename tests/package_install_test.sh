#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The Debian package installed with dpkg into a fresh Debian root, used there
# by an ordinary user, and removed again without a trace. Needs root; the
# minbase root is made once with debootstrap and kept in the user's cache
# ($JOBRUNNER_PACKAGE_ROOT moves it); each run works on a copy of it.
#   package_install_test.sh BUILD_DIR VERSION ARCH MARKER_TOOL
set -euo pipefail
build=$1 version=$2 arch=$3 marker=$4
release=$(. /etc/os-release && echo "$VERSION_CODENAME")
cached=${JOBRUNNER_PACKAGE_ROOT:-${XDG_CACHE_HOME:-$HOME/.cache}/jobrunner/debian-$release-minbase}
. "$(dirname "$0")/progress.sh"
skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
[[ $(id -u) == 0 ]] || skip "not root: dpkg -i into a Debian root needs chroot"
command -v debootstrap > /dev/null || skip "debootstrap is not installed"

if [[ ! -e $cached/.jobrunner-ready ]]; then
  rm -rf --one-file-system "$cached"
  mkdir -p "$(dirname "$cached")"
  progress "deb_package_install: making a $release minbase root in $cached with debootstrap, kept for later runs"
  if ! debootstrap --variant=minbase "$release" "$cached" > "$cached.log" 2>&1; then
    tail -5 "$cached.log"
    rm -rf --one-file-system "$cached"
    skip "debootstrap $release failed (are Debian's packages out of reach?)"
  fi
  cp /etc/resolv.conf "$cached/etc/resolv.conf"
  # man, to open the man page as a user would.
  if ! { chroot "$cached" apt-get update -qq &&
         DEBIAN_FRONTEND=noninteractive chroot "$cached" \
           apt-get install -y -qq --no-install-recommends man-db; } >> "$cached.log" 2>&1; then
    tail -5 "$cached.log"
    rm -rf --one-file-system "$cached"
    skip "man-db cannot be installed in the root"
  fi
  chroot "$cached" apt-get clean
  touch "$cached/.jobrunner-ready"
fi

. "$(dirname "$0")/scratch.sh"
scratch_work
root=$work/root
progress "deb_package_install: copying the minbase root, packing the .deb and installing it there"
cp -a "$cached" "$root"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/packages" > /dev/null
cp "$work/packages/jobrunner_${version}_$arch.deb" "$root/tmp/jobrunner.deb"

chroot "$root" dpkg -i /tmp/jobrunner.deb > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i"; }
page=$(chroot "$root" man -w jobrunner) || fail "man -w jobrunner"
[[ $page == /usr/share/man/man1/jobrunner.1.gz ]] || fail "man -w: $page"

# As nobody, in a drive C: of its own, with the marker tool as the status tool.
mkdir -p "$root/tmp/c/condor/bin"
cp "$marker" "$root/tmp/c/condor/bin/condor_status"
chown -R 65534:65534 "$root/tmp/c"
status=0
out=$(chroot --userspec=65534:65534 "$root" env -i PATH=/usr/bin:/bin JOBRUNNER_DRIVE_C=/tmp/c \
        jobrunner 0 in1 2> "$work/err") || status=$?
[[ $status == 0 ]] || fail "exit status $status: $(cat "$work/err")"
[[ ! -s $work/err ]] || fail "stderr: $(cat "$work/err")"
[[ $out == "Job Time: 0[status tool ran with 0 arguments]" ]] || fail "stdout: $out"
grep -q $'^Arguments = in1\r$' "$root/tmp/c/jorvu/test23/B_RIWA/D_KLA1.submit" || fail "the submit file"

listed=$(chroot "$root" dpkg -L jobrunner)
chroot "$root" dpkg -r jobrunner > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -r"; }
left=()
while IFS= read -r path; do
  [[ -e $root$path && ! -d $root$path ]] && left+=("$path")
done <<< "$listed"
(( ${#left[@]} == 0 )) || fail "left after dpkg -r: ${left[*]}"
[[ ! -e $root/usr/share/doc/jobrunner ]] || fail "its doc folder is left"
echo "ok: installed in a fresh $release root, man -w found $page, nobody ran it, removed cleanly"
