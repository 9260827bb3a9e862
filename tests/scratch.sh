# SPDX-License-Identifier: Apache-2.0
# Sourced by the shell tests (sh or bash): a test's working folder, which a
# sweep finds again should the test be killed before it removes it itself.
#
#   work=$(scratch_folder [PARENT])   a fresh 0700 folder in PARENT, or in the
#                                     system's temporary folder
#   scratch_remove "$work"            removes it and its note
#   processes_whose cmdline|environ GREP_ARGUMENTS...
#                                     the ids of the processes that a test
#                                     left, found by their command line or
#                                     environment (an entry a line)
#
# Where JOBRUNNER_SCRATCH_NOTES names a folder (ctest sets it), the folder is
# noted there before it is made, so that no kill leaves an un-noted folder.
# A note is one line, written whole (a hidden part file linked into place):
#   PID START FOLDER
# PID is the shell that made the folder and START its start time (field 22
# of /proc/PID/stat), so that a process that later gets the same pid is not
# taken for it. scratch_sweep.sh removes each noted folder whose maker is
# gone; TemporaryFolder writes the same notes.

# scratch_start_time PID: the process's start time; fails if there is none.
scratch_start_time() {
  local stat
  stat=$(cat "/proc/$1/stat" 2> /dev/null) || return 1
  # The command name in parentheses may hold spaces: count from after it.
  set -- ${stat##*") "}
  [ $# -ge 20 ] || return 1
  shift 19
  echo "$1"
}

scratch_note_of() { echo "$JOBRUNNER_SCRATCH_NOTES/${1##*/}"; }

scratch_folder() {
  local parent folder note part start
  parent=${1:-${TMPDIR:-/tmp}}
  case $parent in /*) ;; *) parent=$(pwd)/$parent ;; esac
  while :; do
    folder=$(mktemp -u "$parent/jobrunner-test-XXXXXXXXXX") || return 1
    note=
    if [ -n "${JOBRUNNER_SCRATCH_NOTES:-}" ]; then
      mkdir -p "$JOBRUNNER_SCRATCH_NOTES" || return 1
      start=$(scratch_start_time $$) || return 1
      note=$(scratch_note_of "$folder")
      part=$JOBRUNNER_SCRATCH_NOTES/.$$-${folder##*/}
      printf '%s %s %s\n' $$ "$start" "$folder" > "$part" || return 1
      # ln does not replace a note of the same name: another name is taken.
      if ! ln "$part" "$note" 2> /dev/null; then
        rm -f "$part"
        continue
      fi
      rm -f "$part"
    fi
    # mkdir makes it only where nothing has the name yet.
    if mkdir -m 700 "$folder" 2> /dev/null; then
      echo "$folder"
      return 0
    fi
    [ -z "$note" ] || rm -f "$note"
    # Another name only where this one was taken.
    if [ ! -e "$folder" ] && [ ! -L "$folder" ]; then
      echo "cannot make a folder in $parent" >&2
      return 1
    fi
  done
}

scratch_remove() {
  rm -rf --one-file-system -- "$1"
  [ -z "${JOBRUNNER_SCRATCH_NOTES:-}" ] || rm -f "$(scratch_note_of "$1")"
}

processes_whose() {
  local what=$1 proc
  shift
  for proc in /proc/[0-9]*; do
    { tr '\0' '\n' < "$proc/$what"; } 2> /dev/null | grep -q "$@" && echo "${proc#/proc/}"
  done
  return 0
}
