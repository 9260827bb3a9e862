#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A power cut at any moment of a run leaves the old submit file or the new
# one, whole, and from the run's exit on the new one.
#
# The file system lies on a loop device over the image the recorder serves
# (power_cut_recorder.py), which logs every write and flush from the first
# mark on. Each state a power cut can leave (the first n writes; and, of the
# writes since the last flush, each one left out in turn) is then mounted as
# a machine mounts its disk after the power comes back (the journal is
# replayed) and checked.
#
#   power_cut_test.sh run FS KIND FOLDER JOBRUNNER STATUS_TOOL RECORDER GOLDEN MACHINE [EMULATOR]
#   power_cut_test.sh cleanup FOLDER
#
# FS is ext4, xfs or btrfs. KIND is the file the run finds:
#   mode_owner   a file of mode 0640 and another owner and group;
#   acl_xattr    the same with an access list entry and a user attribute;
#   first_run    none: drive C: is empty, the run makes the folders;
#   in_place     a file of mode 0640 and another owner and group with a
#                second name, which the run rewrites in place;
#   made_in_place  none, in a folder whose entries cannot be renamed
#                (chattr +a), where the run makes it in place.
# A file written in place may be found as a prefix of the new one before
# the run's exit, as after a kill.
# FOLDER is the test's own. The file systems are mounted in a mount
# namespace of the test's own and go with it; whatever else a killed run left
# there (the recorder and its FUSE mount, a loop device) is taken down at the
# start, and by "cleanup". With an EMULATOR, jobrunner and the status tool are
# programs of another architecture that it runs.
set -euo pipefail

skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
# how STATUS: how a command ended. This test sends no signal but to its
# recorder, so a command killed by one was ended by another process.
how() {
  if (($1 > 128)); then
    echo "was killed by SIG$(kill -l "$1"), which this test did not send: another process ended it"
  else
    echo "exited with status $1"
  fi
}
# A command that fails ends the test with a first line that says which and how.
trap 'fail "line $LINENO: $BASH_COMMAND $(how $?)"' ERR
# quietly COMMAND...: runs it without the shell's own line for a command a
# signal killed, so that the test's line saying so comes first.
quietly() { { "$@" 2>&3; } 3>&2 2> /dev/null; }

# mounts_under FOLDER: "TYPE MOUNT_POINT" of each mount under FOLDER.
mounts_under() {
  local type mount_point
  while read -r type mount_point; do
    mount_point=$(printf '%b' "$mount_point")  # mountinfo escapes blanks as \040
    [[ $mount_point == "$1"/* ]] && printf '%s %s\n' "$type" "$mount_point"
  done < <(awk '{ for (i = 7; i <= NF; i++) if ($i == "-") { print $(i + 1), $5; break } }' \
             /proc/self/mountinfo)
  return 0
}

# recorder_of PID PID_FILE: whether PID is the recorder started in PID_FILE's
# folder (and not a process that got its number since).
recorder_of() {
  [[ -r /proc/$1/cmdline ]] && tr '\0' ' ' 2> /dev/null < "/proc/$1/cmdline" |
    grep -qF "power_cut_recorder.py $(dirname "$2")/"
}

# loops_over FOLDER: the loop devices over files under FOLDER.
loops_over() {
  local backing
  for backing in /sys/block/loop*/loop/backing_file; do
    [[ $(cat "$backing" 2> /dev/null) == "$1"/* ]] || continue
    backing=${backing#/sys/block/}
    echo "/dev/${backing%%/*}"
  done
}

# forget LOOP: btrfs keeps each device it has mounted in a list of its own;
# an unmounted one is taken off it.
forget() {
  ! command -v btrfs > /dev/null || btrfs device scan --forget "$1" > /dev/null 2>&1 || true
}

# take_down FOLDER: unmounts the file systems under FOLDER, ends its
# recorders, detaches the loop devices left over its files, and removes it.
take_down() {
  local folder=$1 type mount_point loop pid_file pid tries
  [[ -e $folder ]] || return 0
  folder=$(realpath "$folder")
  # The file systems on loop devices first, deepest first (each loop device
  # clears itself once its file system is gone), then the recorders' FUSE
  # mounts, which ends the recorders.
  while read -r type mount_point; do
    umount "$mount_point" || umount -l "$mount_point"
  done < <(mounts_under "$folder" | grep -v '^fuse ' | sort -r -k 2)
  while read -r type mount_point; do
    umount "$mount_point" || umount -l "$mount_point"
  done < <(mounts_under "$folder" | sort -r -k 2)
  while read -r pid_file; do
    pid=$(< "$pid_file")
    for ((tries = 0; tries < 50; tries++)); do
      recorder_of "$pid" "$pid_file" || break
      sleep 0.1
    done
    ! recorder_of "$pid" "$pid_file" || kill "$pid"
  done < <(find "$folder" -name recorder.pid)
  for ((tries = 0; tries < 50; tries++)); do
    [[ -n $(loops_over "$folder") ]] || break
    sleep 0.1
  done
  for loop in $(loops_over "$folder"); do
    losetup -d "$loop"
  done
  while read -r loop; do
    forget "$loop"
  done < <(find "$folder" -name loops -exec cat {} +)
  [[ -z $(mounts_under "$folder") ]] || fail "still mounted under $folder: $(mounts_under "$folder")"
  [[ -z $(loops_over "$folder") ]] || fail "loop devices still over $folder: $(loops_over "$folder")"
  rm -rf "$folder"
}

if [[ ${1-} == cleanup ]]; then
  (($# == 2)) || fail "usage: power_cut_test.sh cleanup FOLDER"
  [[ $(uname -s) == Linux && $EUID == 0 ]] || exit 0
  take_down "$2"
  exit 0
fi
[[ ($# == 9 || $# == 10) && $1 == run ]] ||
  fail "usage: power_cut_test.sh run FS KIND FOLDER JOBRUNNER STATUS_TOOL RECORDER GOLDEN MACHINE [EMULATOR]"
fs=$2 kind=$3 folder=$4 jobrunner=$5 status_tool=$6 recorder=$7 golden=$8 machine=$9
emulator=${10:-}

[[ $(uname -s) == Linux ]] || skip "loop devices and FUSE are Linux's"
((EUID == 0)) || skip "it needs root, for loop devices, mounts and FUSE"
[[ -c /dev/fuse ]] || skip "this kernel has no FUSE (/dev/fuse)"
[[ -c /dev/loop-control ]] || skip "this kernel has no loop devices (/dev/loop-control)"
command -v unshare > /dev/null || fail "unshare is missing: install util-linux"
# The file systems are mounted in a mount namespace of the test's own, which
# cannot be made where / is no mount point, as in a plain chroot.
error=$(unshare --mount --propagation slave true 2>&1) ||
  skip "a mount namespace of its own cannot be made here${error:+: $error}"
# Loading a module would change the kernel beyond the test's own things.
grep -qw "$fs" /proc/filesystems ||
  skip "this kernel has no $fs loaded (/proc/filesystems): modprobe $fs first"
# interval: the seconds within which the file system writes on its own what
# it has not yet written (ext4's and btrfs's commit interval, set here; xfs's
# log worker, a setting of the kernel's).
case $fs in
  ext4)
    size=64M package=e2fsprogs interval=5 options=loop,commit=5
    mkfs=(mkfs.ext4 -q -F -b 4096 -E "lazy_itable_init=0,lazy_journal_init=0,nodiscard") ;;
  xfs)
    size=300M package=xfsprogs mkfs=(mkfs.xfs -q -f -K) options=loop  # its smallest size
    interval=$(($(< /proc/sys/fs/xfs/xfssyncd_centisecs) / 100)) ;;
  btrfs)
    size=256M package=btrfs-progs mkfs=(mkfs.btrfs -q -f -K) interval=5
    options=loop,nodiscard,commit=5 ;;
  *) fail "no such file system: $fs" ;;
esac
for tool in "losetup util-linux" "${mkfs[0]} $package" "getfacl acl" "setfacl acl" \
  "getfattr attr" "setfattr attr" "chattr e2fsprogs"; do
  read -r tool package <<< "$tool"
  command -v "$tool" > /dev/null || fail "$tool is missing: install $package"
done
[[ $fs != btrfs ]] || command -v btrfs > /dev/null || fail "btrfs is missing: install btrfs-progs"
# Debian's python3-fusepy is a module of Debian's own python3.
python=/usr/bin/python3
"$python" -c 'import fusepy' 2> /dev/null || fail "fusepy is missing: install python3-fusepy"

umask 022
# Here, the folder and the recorder. The file systems on the loop devices
# are mounted in a mount namespace of their own (the same script, run
# inside): no namespace another program makes meanwhile holds a copy of
# them, and they go when the test ends, however it ends, their loop devices
# with them. The recorder's FUSE mount stays out here, so that the recorder
# never has to end while a namespace's end waits for it to take the last
# writes of a file system it serves.
if [[ ${POWER_CUT_INSIDE-} != 1 ]]; then
  take_down "$folder"
  mkdir -p "$folder/fuse" "$folder/mnt"
  folder=$(realpath "$folder")
  trap 'take_down "$folder"' EXIT
  truncate -s "$size" "$folder/image"
  "$python" "$recorder" "$folder/image" "$folder/fuse" > "$folder/recorder.log" 2>&1 &
  echo $! > "$folder/recorder.pid"
  for ((tries = 0; tries < 300; tries++)); do
    [[ -e $folder/fuse/device ]] && break
    kill -0 "$(< "$folder/recorder.pid")" 2> /dev/null ||
      fail "the recorder did not start: $(< "$folder/recorder.log")"
    sleep 0.1
  done
  [[ -e $folder/fuse/device ]] || fail "timed out after 30 s waiting for the recorder to mount $folder/fuse"
  status=0
  POWER_CUT_INSIDE=1 unshare --mount --propagation slave bash "$0" "$@" || status=$?
  exit "$status"
fi
unset POWER_CUT_INSIDE
folder=$(realpath "$folder")
fuse=$folder/fuse mnt=$folder/mnt
trap '! mountpoint -q "$mnt" || umount "$mnt"' EXIT
drive_c=$mnt/drive_c
submit_folder=$drive_c/jorvu/test23/B_RIWA
submit=$submit_folder/D_KLA1.submit
temporary=.D_KLA1.submit.jobrunner-new

# The description with the given job arguments, from the golden file.
description() {
  sed -n '1,10{s/slot1@localhost"/slot1@'"$machine"'"/;p}' "$golden"
  printf 'Arguments ='
  printf ' %s' "$@"
  printf '\r\nqueue'
}
# A few hundred kilobytes, so that the file takes several writes.
mapfile -t arguments < <(seq -f 'argument%05g' 25000)
description "${arguments[@]}" > "$folder/new"
mapfile -t previous < <(seq -f 'previous%05g' 20000)
description "${previous[@]}" > "$folder/old"
[[ $(sed -n 12p "$folder/new") == queue ]] || fail "$golden has no twelfth line queue"

# What a replacement keeps of the file, or what a new file gets.
# An empty file, as a file written in place can be found, is a regular file.
signature() {
  stat -c '%F, mode %a, owner %u:%g, %h link(s)' "$1" | sed 's/^regular empty file,/regular file,/'
  getfacl -cpn "$1"
  getfattr -hdm- -ehex --absolute-names "$1" | sed '/^# file: /d'
}

# A file system on the recorder's device.
control() { echo "$1" > "$fuse/control"; }
# mount_state FILE: mounts the file system in FILE at $mnt, on a loop device
# of its own, which btrfs is made to forget again by unmount_state.
mount_state() {
  mount -t "$fs" -o "$options" "$1" "$mnt" || return
  findmnt -nvo SOURCE --mountpoint "$mnt" | tee -a "$folder/loops"
}
unmount_state() {
  quietly umount "$mnt" || fail "umount $mnt $(how $?)"
  forget "$1"
}
"${mkfs[@]}" "$fuse/device" > /dev/null
loop=$(mount_state "$fuse/device")

# Drive C: as the run finds it, flushed before the first mark.
mkdir -p "$drive_c/condor/bin"
if [[ -n $emulator ]]; then
  printf '#!/bin/sh\nexec %q %q "$@"\n' "$emulator" "$status_tool" > "$drive_c/condor/bin/condor_status"
  chmod 755 "$drive_c/condor/bin/condor_status"
else
  cp "$status_tool" "$drive_c/condor/bin/condor_status"
fi
case $kind in
  mode_owner | acl_xattr)
    mkdir -p "$submit_folder"
    cp "$folder/old" "$submit"
    chown 4242:4343 "$submit"
    chmod 0640 "$submit"
    if [[ $kind == acl_xattr ]]; then
      setfacl -m u:4444:r "$submit"
      setfattr -n user.comment -v "kept by every run" "$submit"
    fi
    expected=$(signature "$submit") ;;
  in_place)
    mkdir -p "$submit_folder"
    cp "$folder/old" "$submit"
    chown 4242:4343 "$submit"
    chmod 0640 "$submit"
    ln "$submit" "$drive_c/jorvu/second-name"
    expected=$(signature "$submit") ;;
  first_run | made_in_place)
    # A new file gets what any new file gets here.
    echo > "$mnt/fresh"
    expected=$(signature "$mnt/fresh")
    if [[ $kind == made_in_place ]]; then
      mkdir -p "$submit_folder"
      chattr +a "$submit_folder"
    fi ;;
  *) fail "no such kind of run: $kind" ;;
esac
sync -f "$mnt"
control "mark start"
status=0
JOBRUNNER_DRIVE_C=$drive_c ${emulator:+"$emulator"} "$jobrunner" 0 "${arguments[@]}" \
  > "$folder/stdout" 2> "$folder/stderr" || status=$?
control "mark exit"
((status == 0)) || fail "the run $(how "$status"): $(< "$folder/stderr")"
[[ ! -s $folder/stderr ]] || fail "the run said: $(< "$folder/stderr")"
cmp -s "$submit" "$folder/new" || fail "the run did not write the new file"
found=$(signature "$submit")
[[ $found == "$expected" ]] ||
  fail "the run's file is not as expected: $(diff <(echo "$expected") <(echo "$found"))"
# The file system writes on its own what it still had to, as a machine left
# running would, and the rest at the unmount.
sleep $((interval + 3))
control "mark waited"
unmount_state "$loop"
control replay

# look: what the mounted state holds: old, new or none (no file, as before a
# first run), or what is wrong with it.
look() {
  local entry
  while read -r entry; do
    case ${entry#"$drive_c"} in
      "" | /jorvu | /jorvu/test23 | /jorvu/test23/B_RIWA) ;;
      /jorvu/test23/B_RIWA/D_KLA1.submit | "/jorvu/test23/B_RIWA/$temporary") ;;
      /jorvu/second-name) [[ $kind == in_place ]] || { echo "an entry that does not belong there: $entry"; return; } ;;
      *) echo "an entry that does not belong there: $entry"; return ;;
    esac
  done < <(find "$drive_c" -path "$drive_c/condor" -prune -o -print)
  if [[ ! -e $submit && ! -L $submit ]]; then
    [[ $kind == first_run || $kind == made_in_place ]] && echo none || echo "no $submit"
    return
  fi
  local found
  found=$(signature "$submit")
  if [[ $found != "$expected" ]]; then
    echo "not as the run keeps it: $(diff <(echo "$expected") <(echo "$found") | grep '^[<>]' |
      tr '\n' ' ')"
  elif [[ $kind == mode_owner || $kind == acl_xattr || $kind == in_place ]] &&
    cmp -s "$submit" "$folder/old"; then
    echo old
  elif cmp -s "$submit" "$folder/new"; then
    echo new
  elif [[ $kind == *in_place ]] &&
    cmp -s "$submit" <(head -c "$(stat -c %s "$submit")" "$folder/new"); then
    echo prefix
  else
    echo "neither the old file nor the new one ($(stat -c %s "$submit") bytes)"
  fi
}

declare -A held=()
checked=0 during=0 faults=0
fault() {
  ((++faults))
  ((faults > 20)) || echo "$fs, $kind: state $state, $when: $*"
}
while read -r state phase <&3; do
  if loop=$(mount_state "$fuse/state/$state" 2> "$folder/mount.error"); then
    result=$(look)
    unmount_state "$loop"
  else
    result="does not mount: $(< "$folder/mount.error")"
  fi
  ((++checked))
  when="after the run's exit"
  if [[ $phase == start ]]; then
    ((++during))
    when="before the run's exit"
  fi
  case $result in
    new | old | none | prefix)
      if [[ $phase != start && $result != new ]]; then
        case $result in
          old) fault "holds the old file, not the new one" ;;
          prefix) fault "holds a prefix of the new file, not all of it" ;;
          *) fault "holds no file, not the new one" ;;
        esac
      else
        held[$result]=$((${held[$result]-0} + 1))
      fi ;;
    *) fault "$result" ;;
  esac
done 3< "$fuse/states"

before="${held[old]-0} hold the old file"
[[ $kind != first_run && $kind != made_in_place ]] || before="${held[none]-0} hold no file"
[[ $kind != *in_place ]] || before+=", ${held[prefix]-0} a prefix of the new one"
echo "$fs, $kind: $checked states, $during of them before the run's exit: $before," \
  "${held[new]-0} the new one; $faults faulty"
((faults == 0)) || fail "$faults of $checked states a power cut can leave are faulty"
