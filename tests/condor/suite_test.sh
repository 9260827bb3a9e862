#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The pool's suite and root: trixie by default, the suite JOBRUNNER_CONDOR_SUITE
# names otherwise, each with a root of its own in the cache folder, and
# JOBRUNNER_CONDOR_ROOT naming the root of the suite chosen. A name that is
# no suite's is refused before anything is made.
#   suite_test.sh POOL
set -euo pipefail
pool=$1
fail() { echo "FAIL: $*"; exit 1; }
cache=/nonexistent/cache

# JOBRUNNER_CONDOR_SUITE | JOBRUNNER_CONDOR_ROOT | the root
cases=(
  "||$cache/jobrunner/condor-trixie"
  "trixie||$cache/jobrunner/condor-trixie"
  "sid||$cache/jobrunner/condor-sid"
  "sid|/srv/roots/sid|/srv/roots/sid"
)
for case in "${cases[@]}"; do
  IFS='|' read -r suite root expected <<< "$case"
  got=$(env -u JOBRUNNER_CONDOR_SUITE -u JOBRUNNER_CONDOR_ROOT XDG_CACHE_HOME=$cache \
          ${suite:+JOBRUNNER_CONDOR_SUITE=$suite} ${root:+JOBRUNNER_CONDOR_ROOT=$root} "$pool" root)
  [[ $got == "$expected" ]] || fail "suite '$suite', root '$root': $got, not $expected"
  echo "ok: suite '${suite:-unset}', root '${root:-unset}': $got"
done

for suite in "../trixie" "sid x" "Sid"; do
  status=0
  out=$(XDG_CACHE_HOME=$cache JOBRUNNER_CONDOR_SUITE=$suite "$pool" root 2>&1) || status=$?
  [[ $status == 2 && $out == *"is not the name of a Debian suite"* ]] ||
    fail "suite '$suite': exit $status: $out"
done
echo "ok: names that are no suite's are refused"
