#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# jobrunner.exe under Wine with a Unix symbolic link at the submit file's name
# (or at a folder on its way), made from the host side, where the tests reach
# the prefix's drive C: and other folders (as Wine's Z:). Wine shows a link to
# a file as a plain file: the file it names is replaced in its own folder, the
# link stays, and nothing it names is deleted.
#   links_test-windows.sh CASE WINE_RUN WINE PREFIX JOBRUNNER MARKER_TOOL GOLDEN MACHINE
set -euo pipefail
case_name=$1 wine_run=$2 wine=$3 prefix=$4 jobrunner=$5 marker=$6 golden=$7 machine=$8
. "$(dirname "$0")/scratch.sh"
work=$(scratch_folder)
trap 'scratch_remove "$work"' EXIT
drive=$prefix/drive_c
folder=$drive/jorvu/test23/B_RIWA
elsewhere=$work/elsewhere
rm -rf "$drive/condor" "$drive/jorvu"
mkdir -p "$drive/condor/bin" "$folder" "$elsewhere"
cp "$marker" "$drive/condor/bin/condor_status.exe"
sed "s/slot1@localhost/slot1@$machine/" "$golden" > "$work/expected"

fail() { echo "FAIL ($case_name): $*"; exit 1; }
# run: jobrunner.exe 0 in1 in2, its exit status in $status and stderr in $work/err.
run() {
  status=0
  "$wine_run" "$wine" "$prefix" "$jobrunner" 0 in1 in2 > "$work/out" 2> "$work/err" || status=$?
}
names() { (cd "$1" && LC_ALL=C ls -A | tr '\n' ' '); }
# is_link NAME TARGET: NAME is still a link, naming TARGET as it did.
is_link() {
  [[ -L $1 ]] || fail "$1 is no link any more: $(ls -l "$1" 2>&1)"
  [[ $(readlink "$1") == "$2" ]] || fail "$1 names $(readlink "$1"), not $2"
}
holds_new() { cmp -s "$work/expected" "$1" || fail "$1 does not hold the new description: $(cat -A "$1" 2>&1 | head -3)"; }
exits() {
  [[ $status == "$1" ]] || fail "exit status $status, not $1; stderr: $(cat "$work/err")"
}

case $case_name in
  link_to_a_file_elsewhere)
    echo "the linked file" > "$elsewhere/real.submit"
    echo "beside it" > "$elsewhere/other"
    ln -s "$elsewhere/real.submit" "$folder/D_KLA1.submit"
    run
    exits 0
    is_link "$folder/D_KLA1.submit" "$elsewhere/real.submit"
    holds_new "$elsewhere/real.submit"
    [[ $(names "$folder") == "D_KLA1.submit " ]] || fail "the link's folder holds: $(names "$folder")"
    [[ $(names "$elsewhere") == "other real.submit " ]] || fail "the linked file's folder holds: $(names "$elsewhere")"
    # A second run replaces it again: the link still leads there.
    run
    exits 0
    is_link "$folder/D_KLA1.submit" "$elsewhere/real.submit"
    holds_new "$elsewhere/real.submit"
    ;;
  link_in_the_same_folder)
    echo "the linked file" > "$folder/kept.submit"
    ln -s kept.submit "$folder/D_KLA1.submit"
    run
    exits 0
    is_link "$folder/D_KLA1.submit" kept.submit
    holds_new "$folder/kept.submit"
    [[ $(names "$folder") == "D_KLA1.submit kept.submit " ]] || fail "the folder holds: $(names "$folder")"
    ;;
  chain_of_links)
    echo "the linked file" > "$elsewhere/real.submit"
    ln -s "$elsewhere/real.submit" "$elsewhere/middle"
    ln -s "$elsewhere/middle" "$folder/D_KLA1.submit"
    run
    exits 0
    is_link "$folder/D_KLA1.submit" "$elsewhere/middle"
    is_link "$elsewhere/middle" "$elsewhere/real.submit"
    holds_new "$elsewhere/real.submit"
    [[ $(names "$elsewhere") == "middle real.submit " ]] || fail "the linked file's folder holds: $(names "$elsewhere")"
    ;;
  link_to_a_read_only_file)
    echo "the linked file" > "$elsewhere/real.submit"
    chmod a-w "$elsewhere/real.submit"
    ln -s "$elsewhere/real.submit" "$folder/D_KLA1.submit"
    run
    exits 1
    grep -q "^jobrunner: cannot write " "$work/err" || fail "stderr: $(cat "$work/err")"
    is_link "$folder/D_KLA1.submit" "$elsewhere/real.submit"
    [[ $(cat "$elsewhere/real.submit") == "the linked file" ]] || fail "the linked file changed"
    chmod u+w "$elsewhere/real.submit"
    ;;
  folder_on_the_way_a_link)
    rmdir "$folder"
    mkdir "$elsewhere/B_RIWA"
    echo "the old file" > "$elsewhere/B_RIWA/D_KLA1.submit"
    ln -s "$elsewhere/B_RIWA" "$folder"
    run
    exits 0
    is_link "$folder" "$elsewhere/B_RIWA"
    holds_new "$elsewhere/B_RIWA/D_KLA1.submit"
    [[ $(names "$elsewhere/B_RIWA") == "D_KLA1.submit " ]] || fail "the linked folder holds: $(names "$elsewhere/B_RIWA")"
    ;;
  link_that_names_nothing)
    # Wine shows no file at all there, and the run cannot tell where the link
    # leads: the file is made at the name, and nothing it might name is touched.
    ln -s "$elsewhere/missing" "$folder/D_KLA1.submit"
    run
    exits 0
    holds_new "$folder/D_KLA1.submit"
    [[ ! -e $elsewhere/missing ]] || fail "the file the link named was made"
    [[ $(names "$folder") == "D_KLA1.submit " ]] || fail "the folder holds: $(names "$folder")"
    ;;
  *)
    fail "no such case"
    ;;
esac
echo "PASS ($case_name)"
