# SPDX-License-Identifier: Apache-2.0
# Sourced by the shell tests (sh or bash): a test's working folder, which a
# sweep finds again should the test be killed before it removes it itself,
# and the processes the test started there.
#
#   work=$(scratch_folder [PARENT])   a fresh 0700 folder in PARENT, or in the
#                                     system's temporary folder
#   scratch_work                      such a folder in $work, removed (with
#                                     scratch_remove) when the test's shell
#                                     exits
#   scratch_remove "$work"            ends what was started tagged with it,
#                                     then removes it and its note
#   scratch_tagged "$work" PROGRAM... runs the program, it and all it
#                                     starts tagged with the folder
#   scratch_processes "$work"         the ids of the processes tagged with it
#   scratch_end "$work"               ends them (SIGKILL)
#   scratch_note FOLDER PID           notes FOLDER for process PID: status 0,
#                                     or 1 where a note of its name is there
#                                     (TemporaryFolder calls it too)
#
# Where JOBRUNNER_SCRATCH_NOTES names a folder (ctest sets it), the folder is
# noted there before it is made, so that no kill leaves an un-noted folder.
# A note is one line, written whole (a hidden part file linked into place):
#   PID START FOLDER
# PID is the process that made the folder and START its start time (field
# 22 of /proc/PID/stat), so that a process that later gets the same pid is
# not taken for it. scratch_sweep.sh removes each noted folder whose maker is
# gone, and first ends the processes tagged with it.
#
# The tag is JOBRUNNER_TEST_FOLDER=FOLDER in the environment: the folder's
# name is this run's alone, so a finder of it never meets another run's
# processes, nor the test's own shell, which does not carry it.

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

scratch_note() {
  local start part
  mkdir -p "$JOBRUNNER_SCRATCH_NOTES" || return 2
  start=$(scratch_start_time "$2") || return 2
  part=$JOBRUNNER_SCRATCH_NOTES/.$2-${1##*/}
  printf '%s %s %s\n' "$2" "$start" "$1" > "$part" || return 2
  # ln does not replace a note of the same name: another name is taken.
  if ! ln "$part" "$(scratch_note_of "$1")" 2> /dev/null; then
    rm -f "$part"
    return 1
  fi
  rm -f "$part"
}

scratch_folder() {
  local parent folder note
  parent=${1:-${TMPDIR:-/tmp}}
  case $parent in /*) ;; *) parent=$(pwd)/$parent ;; esac
  while :; do
    folder=$(mktemp -u "$parent/jobrunner-test-XXXXXXXXXX") || return 1
    note=
    if [ -n "${JOBRUNNER_SCRATCH_NOTES:-}" ]; then
      scratch_note "$folder" $$ || case $? in 1) continue ;; *) return 1 ;; esac
      note=$(scratch_note_of "$folder")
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
  scratch_end "$1"
  rm -rf --one-file-system -- "$1"
  [ -z "${JOBRUNNER_SCRATCH_NOTES:-}" ] || rm -f "$(scratch_note_of "$1")"
}

# In a subshell that becomes the command (a program, not a function), so
# that the test's own shell stays untagged.
scratch_tagged() (
  JOBRUNNER_TEST_FOLDER=$1
  export JOBRUNNER_TEST_FOLDER
  shift
  exec "$@"
)

# One grep reads every environment (entries end in NUL) and carries no tag.
scratch_processes() {
  grep -lsxzF -- "JOBRUNNER_TEST_FOLDER=$1" /proc/[0-9]*/environ | sed 's|^/proc/\([0-9]*\)/.*|\1|'
  return 0
}

# Ends them, and waits a while for the kernel to take them away.
scratch_end() {
  local pids tries=0
  pids=$(scratch_processes "$1")
  while [ -n "$pids" ] && [ $tries -lt 50 ]; do
    kill -KILL $pids 2> /dev/null
    sleep 0.1
    tries=$((tries + 1))
    pids=$(scratch_processes "$1")
  done
  [ -z "$pids" ] || echo "timed out after 5 s waiting for the processes tagged with $1 to end: $pids" >&2
  return 0
}

scratch_work() {
  work=$(scratch_folder) || exit
  trap 'scratch_remove "$work"' EXIT
}
