#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Links at the submit file's place are followed as the kernel follows them:
# with fs.protected_symlinks at 1, a link of another user's in a sticky
# folder that everyone may write is refused, and the file it names is left
# alone. As root; the setting is put back on every exit, and by a later run
# (or the cleanup fixture) where a killed run could not. With an EMULATOR,
# jobrunner and the marker tool are programs of another architecture that it
# runs.
#   protected_links_test.sh restore STATE
#   protected_links_test.sh run STATE JOBRUNNER MARKER_TOOL [EMULATOR]
set -euo pipefail
mode=$1 state=$2
setting=/proc/sys/fs/protected_symlinks

restore() {
  if [[ -f $state ]]; then
    cat "$state" > "$setting"
    rm -f "$state"
    echo "fs.protected_symlinks put back to $(cat "$setting")"
  fi
}

if [[ $mode == restore ]]; then
  [[ $(id -u) == 0 ]] || exit 0
  restore
  exit 0
fi

jobrunner=$3 marker=$4 emulator=${5:-}
[[ $(id -u) == 0 ]] || { echo "skipped: needs root to change fs.protected_symlinks"; exit 77; }
[[ -w $setting ]] || { echo "skipped: $setting cannot be written here"; exit 77; }
restore
cat "$setting" > "$state"
. "$(dirname "$0")/scratch.sh"
work=$(scratch_folder)
trap 'restore; scratch_remove "$work"' EXIT
trap 'exit 1' INT TERM HUP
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
  echo "$3" > "$setting"
  local status=0
  JOBRUNNER_DRIVE_C=$work/c ${emulator:+"$emulator"} "$jobrunner" 0 x > "$work/out" 2> "$work/err" ||
    status=$?
  [[ $(cat "$work/out") == "Job Time: 0[status tool ran with 0 arguments]" ]] ||
    fail "stdout: $(cat "$work/out")"
  [[ -L $link ]] || fail "the link is gone"
  # What the shell's >> does through the same link, as the same user.
  local kernel=followed
  (: >> "$link") 2> /dev/null || kernel=refused
  [[ $kernel == "$4" ]] || fail "the kernel $kernel the link; the test expects $4"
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
  echo "ok: $what: $4"
}

check nobody root 1 refused
check root root 1 followed
check nobody nobody 1 followed
check nobody root 0 followed
