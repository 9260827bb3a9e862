#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Removes the working folders of tests that were killed before they could
# remove them: each folder noted in NOTES (see scratch.sh) whose maker is
# gone, then its note, once the processes the test started tagged with it
# have ended (scratch_tagged). A folder whose maker still runs stays, so the
# sweep may run beside other tests. Only a folder of this user's is removed: a link
# or another user's folder found in a noted folder's place stays, and the
# note goes. Run by ctest before and after the tests.
#   scratch_sweep.sh NOTES
set -uo pipefail
notes=$1
. "$(dirname "$0")/scratch.sh"
[[ -d $notes ]] || exit 0
uid=$(id -u)
status=0

# remove FOLDER MAKER: the folder, if it is this user's own.
remove() {
  local found
  # stat without -L looks at a link itself, not at what it names.
  found=$(stat -c '%F %u' -- "$1" 2> /dev/null) || return 0
  if [[ $found != "directory $uid" ]]; then
    echo "left alone: $1, no folder of this user's ($found)"
    return 0
  fi
  # A killed tmux test's server, whose socket lies in the folder, ends with it.
  local entry
  for entry in "$1"/*; do
    [[ -S $entry && ! -L $entry ]] && command -v tmux > /dev/null &&
      tmux -S "$entry" kill-server 2> /dev/null
  done
  # Tests take rights away from their folders, and as root may make them
  # append-only: both are given back where the removal needs it.
  local try
  for try in rights attributes; do
    find "$1" -xdev -type d ! -perm -u=rwx -exec chmod u+rwx {} + 2> /dev/null
    if rm -rf --one-file-system -- "$1" 2> /dev/null; then
      echo "removed $1, left by process $2"
      return 0
    fi
    [[ $try == rights ]] && command -v chattr > /dev/null && chattr -R -a -i -- "$1" 2> /dev/null
  done
  echo "cannot remove $1, left by process $2: $(rm -rf --one-file-system -- "$1" 2>&1 | head -1)"
  status=1
  return 1
}

shopt -s nullglob
for note in "$notes"/* "$notes"/.[0-9]*; do
  name=${note##*/}
  if [[ $name == .* ]]; then
    # A part note, left where its maker was killed as it wrote it: no folder
    # was made for it yet.
    pid=${name#.}
    [[ -e /proc/${pid%%-*} ]] || rm -f -- "$note"
    continue
  fi
  pid= start= folder=
  if ! { read -r pid start folder < "$note"; } 2> /dev/null; then
    # Its test removed it since: nothing to do.
    [[ -e $note ]] || continue
  fi
  if ! [[ $pid =~ ^[0-9]+$ && $start =~ ^[0-9]+$ && $folder == /* ]]; then
    echo "not a note: $note"
    status=1
    continue
  fi
  [[ $(scratch_start_time "$pid") == "$start" ]] && continue
  scratch_end "$folder"
  # A note whose folder could not be removed stays, for the next sweep.
  remove "$folder" "$pid" && rm -f -- "$note"
done
exit $status
