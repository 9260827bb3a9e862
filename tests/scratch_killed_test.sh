#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Real tests killed with SIGKILL mid-run, as ctest kills one at its time-out:
# a countdown case (a shell test, its tmux server out of its process group)
# and a GoogleTest case (TemporaryFolder). Each notes its folder in the notes
# folder the other tests use (this test's own when run by hand), so that
# what they leave is swept also should this test be killed; a sweep while
# one runs leaves its folder, the kill leaves the folder behind, and the
# sweep after removes it and ends what still ran there. With an EMULATOR,
# the programs are of another architecture.
#   scratch_killed_test.sh COUNTDOWN_TEST JOBRUNNER MARKER_TOOL PROGRAM_TESTS GTEST_FILTER [EMULATOR]
set -euo pipefail
countdown_test=$1 jobrunner=$2 marker=$3 program_tests=$4 filter=$5 emulator=${6:-}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/scratch.sh"
work=$(scratch_folder)
notes=${JOBRUNNER_SCRATCH_NOTES:-$work/notes}
mkdir -p "$notes"
victim= folder=
# The processes whose command line names FOLDER, which is the killed test's
# own.
naming() {
  local proc
  for proc in /proc/[0-9]*; do
    { tr '\0' '\n' < "$proc/cmdline"; } 2> /dev/null | grep -qF -- "$1" && echo "${proc#/proc/}"
  done
  return 0
}
leave_nothing() {
  [[ -z $victim ]] || kill -KILL -- "-$victim" 2> /dev/null || true
  if [[ -n $folder ]]; then
    kill -KILL $(naming "$folder") 2> /dev/null || true
    rm -rf --one-file-system -- "$folder"
  fi
  scratch_remove "$work"
}
trap leave_nothing EXIT
fail() {
  echo "FAIL ($case_name): $*"
  echo "--- the test's output:"
  cat "$work/$case_name.log" || true
  exit 1
}
sweep() {
  bash "$here/scratch_sweep.sh" "$notes" > "$work/sweep.out" ||
    fail "the sweep failed: $(cat "$work/sweep.out")"
}

# The notes of process PID.
notes_of() {
  local note pid
  for note in "$notes"/*; do
    [[ -f $note ]] && read -r pid _ < "$note" && [[ $pid == "$1" ]] && echo "$note"
  done
  return 0
}

# killed NAME STARTED COMMAND...: runs the test in a process group of its
# own until its folder holds STARTED, sweeps, kills the group, sweeps.
killed() {
  case_name=$1
  local started=$2 note tries
  shift 2
  JOBRUNNER_SCRATCH_NOTES=$notes setsid "$@" > "$work/$case_name.log" 2>&1 < /dev/null &
  victim=$!
  local maker=$victim
  folder=
  # The test may note more than one folder: the one that holds STARTED.
  for ((tries = 0; tries < 600; tries++)); do
    while read -r note; do
      read -r _ _ folder < "$note" && [[ -e $folder/$started ]] && break 2
    done < <(notes_of "$maker")
    folder=
    sleep 0.1
  done
  ((tries < 600)) || fail "timed out after 60 s waiting for a noted folder holding $started"
  sweep
  [[ -e $folder/$started ]] || fail "the sweep removed the folder of a test that runs"
  kill -KILL -- "-$victim"
  wait "$victim" 2> /dev/null || true
  victim=
  [[ -d $folder ]] || fail "the test was not killed before it removed its folder"
  sweep
  [[ ! -e $folder ]] || fail "the killed test's folder stays: $(ls -A "$folder")"
  [[ -z $(notes_of "$maker") ]] || fail "notes stay: $(notes_of "$maker")"
  for ((tries = 0; tries < 100; tries++)); do
    [[ -z $(naming "$folder") ]] && break
    sleep 0.1
  done
  ((tries < 100)) || fail "timed out after 10 s waiting for the processes tagged with the folder to end: $(naming "$folder")"
  folder=
  echo "ok: $case_name"
}

killed countdown tmux.socket bash "$countdown_test" counts_down "$jobrunner" "$marker" ${emulator:+"$emulator"}
# Drive C: is made once the fixture has its folder.
killed googletest c ${emulator:+"$emulator"} "$program_tests" --gtest_filter="$filter"
