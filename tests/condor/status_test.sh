#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# jobrunner's status step shows the real pool: drive C:'s condor_status is a
# wrapper that runs the pool root's condor_status.
#   status_test.sh STATE JOBRUNNER
source "$(dirname "$0")/common.sh"

mkdir -p "$drive/condor/bin"
printf '#!/bin/sh\nexec chroot %q condor_status "$@"\n' "$root" > "$drive/condor/bin/condor_status"
chmod +x "$drive/condor/bin/condor_status"

out=$(JOBRUNNER_DRIVE_C=$drive "$jobrunner" 1 in1 2> "$work/err") || fail "exit status $?"
[[ ! -s $work/err ]] || fail "stderr: $(cat "$work/err")"
first=$(head -1 <<< "$out")
[[ $first =~ ^"Job Time: 1Name "+OpSys ]] || fail "announcement and header: $first"
grep -qE "^slot1@$(hostname) +LINUX " <<< "$out" || fail "no slot row: $out"
grep -qE '^ +Total +1 ' <<< "$out" || fail "no totals: $out"
echo "ok: $(grep -E '^slot1@' <<< "$out")"
