#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Brings the test pool up or down for the condor-labelled tests, and leaves a
# state file that tells them whether it is there, or why not.
#   pool_fixture.sh up|down CONDOR_POOL STATE_FILE
set -uo pipefail
action=$1 pool=$2 state=$3
# The pool's own folder, beside the state file: this build tree's alone.
export JOBRUNNER_POOL_STATE=${state%.state}

if [[ $action == down ]]; then
  # A setup that failed or was ended halfway may have left machines running.
  [[ -f $state && $(head -c4 "$state") != skip ]] || { echo "no pool was started"; exit 0; }
  "$pool" down
  exit
fi

# Stands until the pool's own verdict replaces it, so that a setup ended by
# the test's time-out leaves its reason too.
echo "fail condor-pool up did not end before the test's time-out; its output is in $state.log" > "$state"
"$pool" up | tee "$state.log"
status=${PIPESTATUS[0]}
last_said() { sed -n "s/^condor-pool: $1//p" "$state.log" | tail -1; }
# The state's first line is the verdict; a pool that is up adds the Condor
# version it runs.
case $status in
  0) printf 'ready %s\n%s\n' "$("$pool" root)" "$(last_said 'condor: ')" > "$state" ;;
  77) echo "skip $(last_said 'skipped: ')" > "$state" ;;
  *) echo "fail the pool's setup failed: $(last_said '')" > "$state" ;;
esac
exit "$status"
