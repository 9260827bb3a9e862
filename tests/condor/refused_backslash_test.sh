#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Condor trims line 11's trailing blanks and then reads a backslash at its
# end as joining "queue" to it: the real condor_submit queues nothing from
# such a file, or a job whose arguments end in "queue". jobrunner refuses to
# write it, and the earlier file still dry-runs to one job.
#   refused_backslash_test.sh STATE POOL JOBRUNNER
source "$(dirname "$0")/common.sh"

write_submit_file in1 in2
earlier=$(cat "$submit_folder/D_KLA1.submit")

# What the refused files would have been, read by Condor itself: the
# earlier file with line 11 ending in a backslash, bare or before blanks.
# Condor joins "queue" to line 11: 23.9 then finds no queue statement and
# queues nothing, 25 queues one job whose arguments end in "queue".
for ending in '\' '\ ' $'\\\t' $'\\\v \f'; do
  printf '%s' "${earlier/Arguments = in1 in2/Arguments = c:\\data$ending}" > "$submit_folder/D_KLA1.submit"
  out=$(dry_run) || true
  if grep -q '^1 job(s) dry-run' <<< "$out"; then
    args=$(attribute Args "$out")
    [[ $args == '"c:\dataqueue"' ]] || fail "line 11 ending in '$ending': Args $args"
    echo "ok: Condor joins queue to a line 11 ending in '$ending': Args=$args"
  else
    grep -q 'no queue statement' <<< "$out" || fail "line 11 ending in '$ending': $out"
    echo "ok: Condor queues nothing where line 11 ends in '$ending': no queue statement"
  fi
done

write_submit_file in1 in2
for arguments in "c:\\data\\" "a\\|" "x|a\\ |"; do
  IFS='|' read -r -a list <<< "$arguments|"
  status=0
  JOBRUNNER_DRIVE_C=$drive "$jobrunner" 0 "${list[@]}" > /dev/null 2> "$work/err" || status=$?
  [[ $status == 1 ]] || fail "${list[*]}: exit status $status"
  grep -q 'ends line 11 in a backslash, and Condor would join queue to it' "$work/err" ||
    fail "${list[*]}: stderr: $(cat "$work/err")"
  after=$(dry_run)
  grep -q '^1 job(s) dry-run' <<< "$after" || fail "after refusing ${list[*]}: $after"
  [[ $(attribute Args "$after") == '"in1 in2"' ]] || fail "Args: $(attribute Args "$after")"
done
echo "ok: refused, and the earlier file is still one job"
