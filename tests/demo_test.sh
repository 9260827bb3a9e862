#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The demo runs to its end twice and leaves the submit file where it says.
#   demo_test.sh DEMO JOBRUNNER STAND_IN FOLDER GOLDEN [EMULATOR]
set -eu
demo=$1 jobrunner=$2 stand_in=$3 folder=$4 golden=$5 emulator=${6:-}
rm -rf "$folder"
for run in 1 2; do
  out=$("$demo" "$jobrunner" "$stand_in" "$folder" $emulator)
  printf '%s\n' "$out" | head -1 | grep -q '^Job Time: 3Local stand-in for condor_status' ||
    { echo "run $run: unexpected start: $out"; exit 1; }
  file=$(printf '%s\n' "$out" | tail -1 | sed -n 's/^The demo.s submit file is //p')
  [ "$file" = "$folder/drive_c/jorvu/test23/B_RIWA/D_KLA1.submit" ] ||
    { echo "run $run: last line names '$file'"; exit 1; }
  # The golden file is for localhost; compare all but the execute machine.
  sed 's/slot1@[A-Za-z0-9._-]*"/slot1@"/' "$file" > "$folder/written"
  sed 's/slot1@[A-Za-z0-9._-]*"/slot1@"/' "$golden" > "$folder/expected"
  cmp "$folder/written" "$folder/expected"
done
echo "demo ran twice and wrote $file"
