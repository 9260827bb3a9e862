# SPDX-License-Identifier: Apache-2.0
# Shared by the condor-labelled tests: sourced with the state file, the pool
# script and the built jobrunner as $1, $2 and $3. Skips the test when the
# pool is not there. Drive C: is a folder in cm's /tmp, so that the machine
# that submits sees the submit file.
set -euo pipefail
state_file=$1
pool=$2
jobrunner=$3
# The pool the fixture brought up, in its folder beside the state file.
export JOBRUNNER_POOL_STATE=${state_file%.state}
read -r pool_status pool_detail < "$state_file" || { echo "no pool state"; exit 1; }
case $pool_status in
  ready) ;;
  skip) echo "skipped: $pool_detail"; exit 77 ;;
  *) echo "the pool is not up: $pool_detail"; exit 1 ;;
esac

# on MACHINE [--as USER] COMMAND...: a command on one of the pool's machines.
on() { "$pool" run "$@"; }

cm_tmp=$("$pool" folder cm)
. "$(dirname "${BASH_SOURCE[0]}")/../scratch.sh"
work=$(scratch_folder "$cm_tmp")
chmod 755 "$work"
cleanup=('scratch_remove "$work"')
trap 'for step in "${cleanup[@]}"; do eval "$step" || true; done' EXIT
drive=$work/c
mkdir "$drive"
submit_folder=$drive/jorvu/test23/B_RIWA
# A host path in cm's /tmp, as cm sees it.
inside() { echo "/tmp${1#"$cm_tmp"}"; }

fail() { echo "FAIL: $*"; exit 1; }

# Runs jobrunner 0 with the given job arguments against the test drive C:.
write_submit_file() { JOBRUNNER_DRIVE_C=$drive "$jobrunner" 0 "$@" > /dev/null 2>&1 || true; }

# condor_submit needs the executable and the input file; on Linux their DOS
# names are plain file names in the submit file's folder.
make_input_files() {
  echo queuetest > "$submit_folder/c:\\jorvu\\Test23\\queuetest.bat"
  echo multiplication > "$submit_folder/c:\\jorvu\\test8\\multiplication.exe"
}

dry_run() {
  make_input_files
  on cm sh -c "cd '$(inside "$submit_folder")' && condor_submit -dry-run - D_KLA1.submit" 2>&1
}

# The value of one attribute in dry-run output, with its quotes.
attribute() { grep -a "^$1=" <<< "$2" | head -1 | cut -d= -f2-; }
