#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The kernel's protections in sticky folders, as the program applies them,
# as root. KIND is
#   links  links at the submit file's place are followed as the kernel
#          follows them: with fs.protected_symlinks at 1, a link of another
#          user's in a sticky folder that everyone may write is refused, and
#          the file it names is left alone;
#   files  another user's file or FIFO in a sticky folder is refused as the
#          shell's > would be refused it, as fs.protected_regular and
#          fs.protected_fifos say (1: in folders that everyone may write;
#          2: in those their group may write too), and written otherwise.
# The program reads the settings from /proc/sys: the test gives it each
# value by binding a file of its own over that name, in a mount namespace of
# its own, so the host's setting is never changed. Where the value given is
# the host's own, the kernel's verdict on the same file is checked to agree.
# With an EMULATOR, jobrunner and the marker tool are programs of another
# architecture that it runs.
#   protected_links_test.sh KIND JOBRUNNER MARKER_TOOL [EMULATOR]
set -euo pipefail
kind=$1 jobrunner=$2 marker=$3 emulator=${4:-}
case $kind in
  links) settings=(protected_symlinks) ;;
  files) settings=(protected_regular protected_fifos) ;;
  *) echo "no such kind: $kind"; exit 2 ;;
esac

if [[ ${PROTECTED_LINKS_INSIDE-} != 1 ]]; then
  [[ $(id -u) == 0 ]] || { echo "skipped: needs root to bind files over /proc/sys/fs"; exit 77; }
  host_settings=
  for setting in "${settings[@]}"; do
    [[ -r /proc/sys/fs/$setting ]] || { echo "skipped: /proc/sys/fs/$setting cannot be read here"; exit 77; }
    host_settings+="$setting=$(cat "/proc/sys/fs/$setting") "
  done
  error=$(unshare --mount --propagation private true 2>&1) ||
    { echo "skipped: a mount namespace of its own cannot be made here: $error"; exit 77; }
  PROTECTED_LINKS_INSIDE=1 HOST_SETTINGS=$host_settings exec unshare --mount --propagation private \
    bash "$0" "$@"
fi
. "$(dirname "$0")/scratch.sh"
scratch_work
for setting in "${settings[@]}"; do
  echo 1 > "$work/$setting"
  mount --bind "$work/$setting" "/proc/sys/fs/$setting"
done
# host_has SETTING VALUE: whether the host's own setting is VALUE.
host_has() { [[ " $HOST_SETTINGS" == *" $1=$2 "* ]]; }
chmod 755 "$work"
mkdir -p "$work/c/condor/bin" "$work/outside"
if [[ -n $emulator ]]; then
  printf '#!/bin/sh\nexec %q %q "$@"\n' "$emulator" "$marker" > "$work/c/condor/bin/condor_status"
  chmod 755 "$work/c/condor/bin/condor_status"
else
  cp "$marker" "$work/c/condor/bin/condor_status"
fi
folder=$work/c/jorvu/test23/B_RIWA
link=$folder/D_KLA1.submit
target=$work/outside/roots-file

fail() { echo "FAIL ($what): $*"; exit 1; }
# run_it: runs jobrunner 0 x; its exit status in $status.
run_it() {
  status=0
  JOBRUNNER_DRIVE_C=$work/c ${emulator:+"$emulator"} "$jobrunner" 0 x > "$work/out" 2> "$work/err" 3<&- ||
    status=$?
  [[ $(cat "$work/out") == "Job Time: 0[status tool ran with 0 arguments]" ]] ||
    fail "stdout: $(cat "$work/out")"
}

# check LINK_OWNER FOLDER_OWNER SETTING followed|refused
check() {
  what="link of $1 in a 1777 folder of $2, protected_symlinks=$3"
  rm -rf "$folder"
  mkdir -p "$folder"
  chown "$2" "$folder"
  chmod 1777 "$folder"
  printf "root's own\n" > "$target"
  chmod 644 "$target"
  ln -s "$target" "$link"
  chown -h "$1" "$link"
  echo "$3" > "$work/protected_symlinks"
  run_it
  [[ -L $link ]] || fail "the link is gone"
  # What the shell's >> does through the same link, as the same user, where
  # the kernel's setting is the one the program was given.
  local agrees=
  if host_has protected_symlinks "$3"; then
    agrees=", as the kernel does"
    local kernel=followed
    (: >> "$link") 2> /dev/null || kernel=refused
    [[ $kernel == "$4" ]] || fail "the kernel $kernel the link; the test expects $4"
  fi
  if [[ $4 == refused ]]; then
    [[ $status == 1 ]] || fail "exit status $status"
    [[ $(cat "$work/err") == "jobrunner: cannot write $link: a link in a shared folder was not followed: Permission denied" ]] ||
      fail "stderr: $(cat "$work/err")"
    [[ $(cat "$target") == "root's own" ]] || fail "the file the link names was written"
  else
    [[ $status == 0 ]] || fail "exit status $status: $(cat "$work/err")"
    [[ ! -s $work/err ]] || fail "stderr: $(cat "$work/err")"
    grep -q '^Arguments = x' "$target" || fail "the file the link names was not replaced"
  fi
  [[ $(ls -A "$folder") == D_KLA1.submit ]] || fail "left in the folder: $(ls -A "$folder")"
  echo "ok: $what: $4$agrees"
}

# check_file TYPE FOLDER_MODE SETTING refused|written: another's (nobody's)
# file or FIFO in a sticky folder of root's, of mode FOLDER_MODE, with the
# setting for its type at SETTING.
check_file() {
  local type=$1 file=$folder/D_KLA1.submit setting=protected_regular
  [[ $type == file ]] || setting=protected_fifos
  what="nobody's $type in a $2 folder of root's, $setting=$3"
  rm -rf "$folder"
  mkdir -p "$folder"
  chmod "$2" "$folder"
  if [[ $type == file ]]; then
    printf "nobody's own\n" > "$file"
  else
    mkfifo "$file"
    exec 3<> "$file"  # a reader, which never blocks an open for writing
  fi
  chown nobody: "$file"
  echo "$3" > "$work/$setting"
  run_it
  local agrees=
  if host_has "$setting" "$3"; then
    agrees=", as the kernel does"
    local kernel=written
    (: >> "$file") 2> /dev/null || kernel=refused
    [[ $kernel == "$4" ]] || fail "the kernel $kernel the $type; the test expects $4"
  fi
  local holds
  if [[ $type == file ]]; then
    holds=$(cat "$file")
  else
    holds=$(dd bs=65536 count=1 iflag=nonblock <&3 2> /dev/null | tr -d '\r') || true
    exec 3<&-
  fi
  if [[ $4 == refused ]]; then
    [[ $status == 1 ]] || fail "exit status $status"
    [[ $(cat "$work/err") == "jobrunner: cannot write $file: Permission denied" ]] ||
      fail "stderr: $(cat "$work/err")"
    [[ $type == fifo || $holds == "nobody's own" ]] || fail "the file was written"
    [[ $type == file || -z $holds ]] || fail "the FIFO was written"
  else
    [[ $status == 0 ]] || fail "exit status $status: $(cat "$work/err")"
    [[ ! -s $work/err ]] || fail "stderr: $(cat "$work/err")"
    grep -q '^Arguments = x' <<< "$holds" || fail "the $type was not written: $holds"
  fi
  [[ $(ls -A "$folder") == D_KLA1.submit ]] || fail "left in the folder: $(ls -A "$folder")"
  echo "ok: $what: $4$agrees"
}

if [[ $kind == links ]]; then
  check nobody root 1 refused
  check root root 1 followed
  check nobody nobody 1 followed
  check nobody root 0 followed
else
  for type in file fifo; do
    check_file "$type" 1777 0 written
    check_file "$type" 1777 1 refused
    check_file "$type" 1777 2 refused
    check_file "$type" 1775 1 written
    check_file "$type" 1775 2 refused
    check_file "$type" 0777 2 written
  done
fi
