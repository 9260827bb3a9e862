#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# jobrunner's status step, run on cm as nobody with drive C:'s condor/bin
# linked to Condor's bin, shows both execute machines' slots.
#   status_test.sh STATE POOL JOBRUNNER
source "$(dirname "$0")/common.sh"

# The pool's machines have their suite's libraries, not this host's.
if readelf -d "$jobrunner" 2>/dev/null | grep -q '(NEEDED)'; then
  echo "skipped: $jobrunner is linked dynamically and cannot run in the pool's root"
  exit 77
fi
cp "$jobrunner" "$work/jobrunner"
mkdir -p "$drive/condor"
ln -s /usr/bin "$drive/condor/bin"
chown -R 65534:65534 "$drive"  # nobody:nogroup, in the root as here
out=$(on cm --as nobody env JOBRUNNER_DRIVE_C="$(inside "$drive")" "$(inside "$work")/jobrunner" 1 in1 \
        2> "$work/err") || fail "exit status $?: $(cat "$work/err")"
[[ ! -s $work/err ]] || fail "stderr: $(cat "$work/err")"
first=$(head -1 <<< "$out")
[[ $first =~ ^"Job Time: 1Name "+OpSys ]] || fail "announcement and header: $first"
for machine in exec01 exec02; do
  grep -qE "^slot1@$machine\.pool\.test +LINUX " <<< "$out" || fail "no slot of $machine: $out"
done
grep -qE '^ +Total +2 ' <<< "$out" || fail "not two slots in all: $out"
[[ -s $submit_folder/D_KLA1.submit ]] || fail "no submit file"
echo "ok: $(grep -cE '^slot1@' <<< "$out") slots: $(grep -oE '^slot1@[^ ]+' <<< "$out" | tr '\n' ' ')"
