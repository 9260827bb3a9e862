#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The pool inside a plain chroot, as a package build root is: where the
# chroot's / is no mount point, the pool is skipped with that reason; where it
# is a mount point of its own, the pool comes up with its machines in the
# chroot's Condor root and nowhere else, answers, and goes down leaving
# nothing. The chroot is the host's /usr and /etc, read-only, with the Condor
# root read-only at a path that does not exist outside it; all of it is
# mounted in a mount namespace of this test's own and goes with it.
#   chroot_test.sh STATE POOL
set -euo pipefail
state_file=$1 pool=$2
read -r pool_status pool_detail < "$state_file" || { echo "no pool state"; exit 1; }
case $pool_status in
  ready) ;;
  skip) echo "skipped: $pool_detail"; exit 77 ;;
  *) echo "the pool is not up: $pool_detail"; exit 1 ;;
esac
condor_root=$("$pool" root)
tools=$(cd "$(dirname "$pool")" && pwd)
fail() { echo "FAIL: $*"; exit 1; }

# Everything started in the chroot carries this run's tag, so that it ends
# with the test, and after a kill with the sweep.
. "$(dirname "$0")/../scratch.sh"
scratch_work

scratch_tagged "$work" unshare --mount --propagation private bash -s "$work" "$condor_root" "$tools" <<'INNER'
set -euo pipefail
work=$1 condor_root=$2 tools=$3
fail() { echo "FAIL: $*"; exit 1; }
jail=$work/jail
mkdir -p "$jail"/{usr,etc,proc,dev,tmp,root,srv,opt/tools}
for link in bin sbin lib lib64; do ln -s "usr/$link" "$jail/$link"; done
mount -o bind,ro /usr "$jail/usr"
mount -o bind,ro /etc "$jail/etc"
mount -o bind,ro "$tools" "$jail/opt/tools"
mount -t proc proc "$jail/proc"
mount --rbind /dev "$jail/dev"
for folder in tmp root srv; do mount -t tmpfs tmpfs "$jail/$folder"; done
mkdir "$jail/srv/condor"
mount -o bind,ro "$condor_root" "$jail/srv/condor"
# Outside the chroot the same path names an empty folder: a machine that
# left the chroot would find no Condor there.
mount -t tmpfs tmpfs /srv

in_jail() {
  chroot "$jail" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root JOBRUNNER_TEST_FOLDER="$work" \
    JOBRUNNER_CONDOR_ROOT=/srv/condor /opt/tools/condor-pool "$@"
}

status=0
out=$(in_jail up 2>&1) || status=$?
[[ $status == 77 ]] || fail "in a plain chroot, up exited $status: $out"
[[ $out == *"skipped: "*"/ is no mount point"* ]] || fail "the reason: $out"
echo "ok: in a plain chroot: $out"

mount --rbind "$jail" "$jail"
out=$(in_jail up 2>&1) || { in_jail down > /dev/null 2>&1 || true; fail "up: $out"; }
names=$(in_jail run cm condor_status -af Name 2>&1 | sort | tr '\n' ' ') || true
down=$(in_jail down 2>&1) || fail "down: $down"
[[ $names == "slot1@exec01.pool.test slot1@exec02.pool.test " ]] || fail "the pool's slots: $names"
echo "ok: with the chroot's / a mount point: the pool's slots are $names; $down"
INNER
