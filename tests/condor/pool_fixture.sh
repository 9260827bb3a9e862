#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Brings the test pool up or down for the condor-labelled tests, and leaves a
# state file that tells them whether it is there, or why not.
#   pool_fixture.sh up|down CONDOR_POOL STATE_FILE
set -uo pipefail
action=$1 pool=$2 state=$3

if [[ $action == down ]]; then
  [[ -f $state && $(head -c5 "$state") == ready ]] || { echo "no pool was started"; exit 0; }
  "$pool" down
  exit
fi

rm -f "$state"
"$pool" up | tee "$state.log"
status=${PIPESTATUS[0]}
case $status in
  0) echo "ready $("$pool" root)" > "$state" ;;
  77) echo "skip $(sed -n 's/^condor-pool: skipped: //p' "$state.log")" > "$state" ;;
  *) echo "fail the pool's setup failed" > "$state" ;;
esac
exit "$status"
