#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# One real submission of a file written by a jobrunner built for this host is
# matched to slot 1 of this host. The execute point then holds it at input
# transfer, rightly: the DOS file names are not legal paths in a Linux sandbox.
#   submission_test.sh STATE JOBRUNNER SOURCE_DIR BUILD_DIR
source "$(dirname "$0")/common.sh"
source_dir=$3
build=$4/execute-machine-build
host=$(hostname)
[[ $host =~ ^[A-Za-z0-9._-]+$ ]] || { echo "skipped: host name $host is not a plain name"; exit 77; }

cmake -S "$source_dir" -B "$build" -DBUILD_TESTING=OFF -DJOBRUNNER_EXECUTE_MACHINE="$host" > /dev/null
cmake --build "$build" --target jobrunner > /dev/null
jobrunner=$build/jobrunner
write_submit_file in1 in2
dry_run > /dev/null  # creates the two input files

# Condor runs no jobs for root; the test user owns the job's folder.
chmod 755 "$work"
chown -R 65534:65534 "$drive"  # nobody:nogroup
submitted=$(chroot --userspec=65534:65534 "$root" sh -c \
  "cd '$(inside "$submit_folder")' && condor_submit D_KLA1.submit" 2>&1) || fail "$submitted"
cluster=$(sed -n 's/.* submitted to cluster \([0-9]*\)\./\1/p' <<< "$submitted")
[[ -n $cluster ]] || fail "no cluster: $submitted"
trap 'chroot "$root" condor_rm "$cluster" > /dev/null 2>&1 || true; rm -rf --one-file-system "$work"' EXIT

log=$submit_folder/D_KLA1.log
for ((waited = 0; waited < 120; waited++)); do
  grep -q '^012 ' "$log" 2>/dev/null && break
  sleep 1
done
grep -qE "slot1(_[0-9]+)?@$host" "$log" || fail "not slot 1 of $host: $(cat "$log")"
grep -q '^012 ' "$log" || fail "not held within 120 s: $(cat "$log")"
grep -q 'illegal sandbox path' "$log" || fail "held for another reason: $(cat "$log")"
echo "ok: cluster $cluster matched to $(grep -oE "slot1(_[0-9]+)?@$host" "$log" | head -1), held at input transfer"
