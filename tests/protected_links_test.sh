#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Links at the submit file's place are followed as the kernel follows them:
# with fs.protected_symlinks at 1, a link of another user's in a sticky
# folder that everyone may write is refused, and the file it names is left
# alone. As root. The program reads the setting from /proc/sys: the test
# gives it each value by binding a file of its own over that name, in a
# mount namespace of its own, so the host's setting is never changed. Where
# the value given is the host's own, the kernel's verdict on the same link
# is checked to agree. With an EMULATOR, jobrunner and the marker tool are
# programs of another architecture that it runs.
#   protected_links_test.sh JOBRUNNER MARKER_TOOL [EMULATOR]
set -euo pipefail
jobrunner=$1 marker=$2 emulator=${3:-}
setting=/proc/sys/fs/protected_symlinks

if [[ ${PROTECTED_LINKS_INSIDE-} != 1 ]]; then
  [[ $(id -u) == 0 ]] || { echo "skipped: needs root to bind a file over $setting"; exit 77; }
  [[ -r $setting ]] || { echo "skipped: $setting cannot be read here"; exit 77; }
  error=$(unshare --mount --propagation private true 2>&1) ||
    { echo "skipped: a mount namespace of its own cannot be made here: $error"; exit 77; }
  PROTECTED_LINKS_INSIDE=1 HOST_SETTING=$(cat "$setting") exec unshare --mount --propagation private \
    bash "$0" "$@"
fi
. "$(dirname "$0")/scratch.sh"
work=$(scratch_folder)
trap 'scratch_remove "$work"' EXIT
echo 1 > "$work/protected_symlinks"
mount --bind "$work/protected_symlinks" "$setting"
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
  echo "$3" > "$work/protected_symlinks"
  local status=0
  JOBRUNNER_DRIVE_C=$work/c ${emulator:+"$emulator"} "$jobrunner" 0 x > "$work/out" 2> "$work/err" ||
    status=$?
  [[ $(cat "$work/out") == "Job Time: 0[status tool ran with 0 arguments]" ]] ||
    fail "stdout: $(cat "$work/out")"
  [[ -L $link ]] || fail "the link is gone"
  # What the shell's >> does through the same link, as the same user, where
  # the kernel's setting is the one the program was given.
  local agrees=
  if [[ $3 == "$HOST_SETTING" ]]; then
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

check nobody root 1 refused
check root root 1 followed
check nobody nobody 1 followed
check nobody root 0 followed
