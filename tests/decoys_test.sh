#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Processes of other runs on the same machine, which the tests must leave
# alone: started before the tests and checked after them. They look like
# what a test run starts: a process chrooted into the cached Condor root (as
# root, where that root is there), one named and placed like a machine of
# that root and one like a machine of a chroot test's root, one carrying the
# chroot test's old marker, and one tagged with another run's test folder.
# Each is noted by pid and start time; "up" first ends those a killed run
# noted, "down" says which are gone and ends the rest.
#   decoys_test.sh up|down NOTES CONDOR_POOL
set -uo pipefail
mode=$1 notes=$2 pool=$3
. "$(dirname "$0")/scratch.sh"
sleeper=$(command -v sleep)

# alive PID START: the very process noted still runs.
alive() { [[ $(scratch_start_time "$1" 2> /dev/null) == "$2" ]]; }

end_noted() {
  local pid start what
  while read -r pid start what; do
    alive "$pid" "$start" && kill -KILL "$pid"
  done < "$notes"
  rm -f "$notes"
}

# decoy WHAT COMMAND...: starts it out of this test's process group and notes it.
decoy() {
  local what=$1
  shift
  setsid "$@" < /dev/null > /dev/null 2>&1 &
  local pid=$! tries
  # Noted once it is what it looks like, past its exec.
  for ((tries = 0; tries < 50; tries++)); do
    [[ $(readlink "/proc/$pid/exe") == */sleep ]] && break
    sleep 0.1
  done
  echo "$pid $(scratch_start_time "$pid") $what" >> "$notes"
}

case $mode in
  up)
    [[ ! -f $notes ]] || end_noted
    root=$("$pool" root)
    if [[ $(id -u) == 0 && -x $root/usr/bin/sleep ]]; then
      decoy "a process chrooted into $root" chroot "$root" /usr/bin/sleep 7200
    fi
    decoy "a machine of $root by name" env JOBRUNNER_POOL_ROOT="$root" \
      bash -c 'exec -a "condor-pool _machine cm" "$0" 7200' "$sleeper"
    decoy "a machine of a chroot test's root by name" env JOBRUNNER_POOL_ROOT=/srv/condor \
      bash -c 'exec -a "condor-pool _machine exec01" "$0" 7200' "$sleeper"
    decoy "a process with the chroot test's old marker" env JOBRUNNER_CHROOT_TEST=1 "$sleeper" 7200
    decoy "a process tagged with another run's test folder" \
      env JOBRUNNER_TEST_FOLDER="${TMPDIR:-/tmp}/jobrunner-test-another-run" "$sleeper" 7200
    cut -d' ' -f3- "$notes" | sed 's/^/started: /'
    ;;
  down)
    [[ -f $notes ]] || { echo "no decoys were started"; exit 0; }
    gone=()
    while read -r pid start what; do
      alive "$pid" "$start" || gone+=("$what (process $pid)")
    done < "$notes"
    end_noted
    if ((${#gone[@]})); then
      printf 'FAIL: ended during the tests: %s\n' "${gone[@]}"
      exit 1
    fi
    echo "ok: every decoy outlived the tests"
    ;;
esac
