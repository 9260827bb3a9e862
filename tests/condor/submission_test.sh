#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A submit file written on cm by a jobrunner built for one execute machine,
# submitted from its folder as nobody: the job goes to slot 1 of that machine
# and nowhere else. Its DOS file names are no sandbox paths on a Linux
# execute machine, so the machine holds it at input transfer, as expected.
# Built for a machine that is not in the pool, it stays idle.
#   submission_test.sh STATE POOL JOBRUNNER SOURCE_DIR BUILD_DIR MACHINE OUTCOME
# OUTCOME: static (slot1@MACHINE), dynamic (a slot carved from slot1@MACHINE)
# or idle.
source "$(dirname "$0")/common.sh"
source_dir=$4 build=$5/execute-machine-$6 machine=$6.pool.test outcome=$7

cmake -S "$source_dir" -B "$build" -DBUILD_TESTING=OFF -DJOBRUNNER_EXECUTE_MACHINE="$machine" \
  > "$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; fail "configure"; }
cmake --build "$build" --target jobrunner > "$work/build.log" 2>&1 ||
  { cat "$work/build.log"; fail "build"; }
cp "$build/jobrunner" "$work/jobrunner"
chown -R 65534:65534 "$drive"
on cm --as nobody env JOBRUNNER_DRIVE_C="$(inside "$drive")" "$(inside "$work")/jobrunner" 0 in1 in2 \
  > /dev/null 2>&1 || true
[[ -s $submit_folder/D_KLA1.submit ]] || fail "no submit file"
grep -q "slot1@$machine\"" "$submit_folder/D_KLA1.submit" || fail "line 3 does not name $machine"
make_input_files
chown 65534:65534 "$submit_folder"/*

submitted=$(on cm --as nobody sh -c "cd '$(inside "$submit_folder")' && condor_submit D_KLA1.submit" 2>&1) ||
  fail "$submitted"
cluster=$(sed -n 's/.* submitted to cluster \([0-9]*\)\./\1/p' <<< "$submitted")
[[ -n $cluster ]] || fail "no cluster: $submitted"
cleanup+=('on cm condor_rm "$cluster" > /dev/null 2>&1')
job() { on cm condor_q "$cluster" -af "$@"; }

# Polls the queue until `condition` holds, for two minutes at most.
wait_for() {
  local tries
  for ((tries = 0; tries < 240; tries++)); do
    eval "$1" && return
    sleep 0.5
  done
  fail "timed out after 120 s waiting for $1; the job: $(job JobStatus LastRejMatchReason HoldReason)"
}

if [[ $outcome == idle ]]; then
  # The negotiator has looked at it, found no machine, and it waits.
  wait_for '[[ $(job LastRejMatchReason) == "no match found"* ]]'
  [[ $(job JobStatus) == 1 ]] || fail "not idle: status $(job JobStatus)"
  analysis=$(on cm condor_q "$cluster" -better-analyze 2>&1)
  # Condor 23 says "0 are able to run your job", Condor 25 "0 slots match and
  # are willing to run your job".
  grep -qE '^ +0 (are able to run your job|slots match and are willing to run your job)' \
    <<< "$analysis" || fail "the analysis: $analysis"
  # Condor 25 may add a column of slots that would match if drained.
  grep -qE "^\[0\] +0( +[0-9]+)? +Name == \"slot1@$machine\"" <<< "$analysis" ||
    fail "the analysis: $analysis"
  echo "ok: cluster $cluster built for $machine stays idle: no machine matches"
  exit 0
fi

wait_for '[[ $(job JobStatus) == 5 ]]'  # held
case $outcome in
  static) slot="slot1@$machine" ;;
  dynamic) slot="slot1_1@$machine" ;;
esac
[[ $(job LastRemoteHost) == "$slot" ]] || fail "LastRemoteHost: $(job LastRemoteHost), not $slot"
reason=$(job HoldReason)
[[ $reason == *"illegal sandbox path"* && $reason == *"$slot"* ]] || fail "HoldReason: $reason"
log=$submit_folder/D_KLA1.log
grep -qF "$slot" "$log" || fail "the event log does not name $slot: $(cat "$log")"
for other in exec01 exec02; do
  [[ $other.pool.test == "$machine" ]] && continue
  ! grep -qF "$other" "$log" || fail "the event log names $other"
  ! on cm condor_q "$cluster" -l | grep -qF "$other" || fail "the job ad names $other"
done
echo "ok: cluster $cluster matched to $slot and held there at input transfer; nothing names the other machine"
