# SPDX-License-Identifier: Apache-2.0
# Shared by the condor-labelled tests: sourced with the state file and the
# built jobrunner as $1 and $2. Skips the test when the pool is not there.
set -euo pipefail
state_file=$1
jobrunner=$2
read -r pool_status pool_detail < "$state_file" || { echo "no pool state"; exit 1; }
case $pool_status in
  ready) root=$pool_detail ;;
  skip) echo "skipped: $pool_detail"; exit 77 ;;
  *) echo "the pool is not up: $pool_detail"; exit 1 ;;
esac

# A drive C: inside the pool's root, so Condor's tools see the submit file.
work=$(mktemp -d "$root/tmp/jobrunner-test-XXXXXX")
trap 'rm -rf --one-file-system "$work"' EXIT
drive=$work/c
mkdir "$drive"
submit_folder=$drive/jorvu/test23/B_RIWA
inside() { echo "${1#"$root"}"; }

fail() { echo "FAIL: $*"; exit 1; }

# Runs jobrunner 0 with the given job arguments against the test drive C:.
write_submit_file() { JOBRUNNER_DRIVE_C=$drive "$jobrunner" 0 "$@" > /dev/null 2>&1 || true; }

# condor_submit -dry-run needs the executable and input file; on Linux their
# DOS names are plain file names in the submit file's folder.
dry_run() {
  echo queuetest > "$submit_folder/c:\\jorvu\\Test23\\queuetest.bat"
  echo multiplication > "$submit_folder/c:\\jorvu\\test8\\multiplication.exe"
  chroot "$root" sh -c "cd '$(inside "$submit_folder")' && condor_submit -dry-run - D_KLA1.submit" 2>&1
}

# The value of one attribute in dry-run output, with its quotes.
attribute() { grep -a "^$1=" <<< "$2" | head -1 | cut -d= -f2-; }
