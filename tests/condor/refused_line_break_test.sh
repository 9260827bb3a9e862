#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# An argument that would add "queue 5" to the description is refused, and the
# earlier file still dry-runs to one job.
#   refused_line_break_test.sh STATE POOL JOBRUNNER
source "$(dirname "$0")/common.sh"

write_submit_file in1 in2
before=$(dry_run)
grep -q '^1 job(s) dry-run' <<< "$before" || fail "the first file is not one job: $before"

status=0
JOBRUNNER_DRIVE_C=$drive "$jobrunner" 0 $'x\nqueue 5' > /dev/null 2> "$work/err" || status=$?
[[ $status == 1 ]] || fail "exit status $status"
grep -q 'job argument 1 holds a line break' "$work/err" || fail "stderr: $(cat "$work/err")"

after=$(dry_run)
grep -q '^1 job(s) dry-run' <<< "$after" || fail "after the refusal: $after"
[[ $(attribute Args "$after") == '"in1 in2"' ]] || fail "Args: $(attribute Args "$after")"
echo "ok: refused, and the earlier file is still one job"
