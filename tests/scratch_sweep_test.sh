#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The sweep removes a folder noted by a process that is gone, rights taken
# away or not, and its note, and ends what that test started tagged with
# it; it leaves alone the folder of a live process and what that one
# started, a link in a noted folder's place and all it leads to, and another
# user's folder; and sweeps run while tests make and remove their folders.
# Folders and notes are made as the tests make them (scratch.sh), in this
# test's own folder and notes folder. The other user's folder and an
# append-only folder need root: without it, the test passes on the others
# and says which cases it left unchecked.
#   scratch_sweep_test.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/scratch.sh"
work=$(scratch_folder)
live=()
leave_nothing() {
  local pid
  for pid in "${live[@]}"; do
    { kill -KILL "$pid" && wait "$pid"; } 2> /dev/null || true
  done
  chattr -R -a "$work" 2> /dev/null || true
  chmod -R u+rwx "$work"
  scratch_remove "$work"
}
trap leave_nothing EXIT
notes=$work/notes
parent=$work/tmp
mkdir "$notes" "$parent"
chmod 755 "$work" "$parent"
fail() { echo "FAIL ($case_name): $*"; exit 1; }
skipped=()

# made_by_gone: a noted folder whose maker has ended.
made_by_gone() {
  JOBRUNNER_SCRATCH_NOTES=$notes bash -c '. "$1"; scratch_folder "$2"' _ "$here/scratch.sh" "$parent"
}
# made_by_live: a noted folder, named in $folder, whose maker runs on (as a
# sleep: the same process, with the same start time) until the test ends.
made_by_live() {
  JOBRUNNER_SCRATCH_NOTES=$notes bash -c '. "$1"; scratch_folder "$2" > "$3"; exec sleep 600' \
    _ "$here/scratch.sh" "$parent" "$work/made" > /dev/null &
  live+=($!)
  local tries
  for ((tries = 0; tries < 100; tries++)); do
    [[ -s $work/made ]] && break
    sleep 0.1
  done
  folder=$(cat "$work/made")
  rm "$work/made"
}
# start_tagged FOLDER ended|kept: a process tagged as a test tags what it
# starts there, and whether the sweep is to end it.
tagged_ended=() tagged_kept=()
start_tagged() {
  scratch_tagged "$1" sleep 600 > /dev/null &
  live+=($!)
  local tries pid=
  for ((tries = 0; tries < 100; tries++)); do
    pid=$(scratch_processes "$1")
    [[ -n $pid ]] && break
    sleep 0.1
  done
  [[ -n $pid ]] || fail "no process tagged with $1"
  live+=($pid)
  [[ $2 == ended ]] && tagged_ended+=($pid) || tagged_kept+=($pid)
}
note_of() { echo "$notes/${1##*/}"; }
sweep() { bash "$here/scratch_sweep.sh" "$notes" > "$work/sweep.out" || fail "the sweep failed: $(cat "$work/sweep.out")"; }

# A folder to be found intact afterwards: files, and a subfolder that may not
# be written.
outside=$work/outside
mkdir -p "$outside/kept"
echo kept > "$outside/file"
echo kept > "$outside/kept/file"
chmod 555 "$outside/kept"
outside_intact() {
  [[ $(cat "$outside/file" "$outside/kept/file" 2> /dev/null) == $'kept\nkept' ]] || fail "files through the link went"
  [[ $(stat -c %a "$outside/kept") == 555 ]] || fail "rights through the link changed"
}

# Each case: a folder made as a test makes it, what the test does to it
# before it is killed, and whether the sweep is to remove it.
for case_name in gone gone_rights_taken gone_folder_removed live pid_reused link_in_its_place \
                 other_users_folder append_only; do
  folder=$(made_by_gone)
  expect=removed
  case $case_name in
    gone)
      echo data > "$folder/file"
      # What the test started tagged with its folder ends; a process tagged
      # with a name that merely begins like it stays.
      start_tagged "$folder" ended
      start_tagged "$folder-other" kept
      ;;
    gone_rights_taken)
      mkdir -p "$folder/a/b"
      echo data > "$folder/a/b/file"
      chmod 0 "$folder/a/b" "$folder/a"
      ;;
    gone_folder_removed)
      rm -r "$folder"
      ;;
    live)
      scratch_remove "$folder"
      made_by_live
      echo data > "$folder/file"
      start_tagged "$folder" kept
      expect=kept
      ;;
    pid_reused)
      # The note names a live process, but one started at another time
      # than the note says (its own start time, a tick on).
      read -r _ _ path < "$(note_of "$folder")"
      sleep 600 > /dev/null &
      live+=($!)
      started=$(scratch_start_time $!) || fail "no start time for $!"
      echo "$! $((started + 1)) $path" > "$(note_of "$folder")"
      echo data > "$folder/file"
      ;;
    link_in_its_place)
      rmdir "$folder"
      ln -s "$outside" "$folder"
      expect=link
      ;;
    other_users_folder)
      if [[ $(id -u) != 0 ]]; then
        skipped+=("$case_name: needs root to make another user's folder")
        scratch_remove "$folder"
        continue
      fi
      echo data > "$folder/file"
      chown -R nobody "$folder"
      expect=kept
      ;;
    append_only)
      echo data > "$folder/file"
      if [[ $(id -u) != 0 ]] || ! chattr +a "$folder" 2> /dev/null; then
        skipped+=("$case_name: needs root and a file system with append-only folders")
        chattr -a "$folder" 2> /dev/null || true
        scratch_remove "$folder"
        continue
      fi
      ;;
  esac
  sweep
  for pid in "${tagged_ended[@]}"; do
    ! kill -0 "$pid" 2> /dev/null || fail "process $pid, tagged with the gone maker's folder, runs on"
  done
  for pid in "${tagged_kept[@]}"; do
    kill -0 "$pid" 2> /dev/null || fail "process $pid, tagged with another folder, was ended"
  done
  tagged_ended=() tagged_kept=()
  case $expect in
    removed)
      [[ ! -e $folder && ! -L $folder ]] || fail "the folder stays: $(ls -lA "$folder")"
      [[ ! -e $(note_of "$folder") ]] || fail "the note stays"
      ;;
    kept)
      [[ $(cat "$folder/file") == data ]] || fail "the folder was emptied"
      if [[ $case_name == live ]]; then
        [[ -f $(note_of "$folder") ]] || fail "the note of a live maker went"
      fi
      rm -rf "$folder"
      ;;
    link)
      outside_intact
      [[ -L $folder ]] || fail "the link went"
      [[ ! -e $(note_of "$folder") ]] || fail "the note stays"
      rm "$folder"
      ;;
  esac
  echo "ok: $case_name: $expect"
done
# Sweeps while tests make, use and remove their folders: a note may go as
# the sweep reads it, and no folder in use goes.
case_name=busy
makers=()
for maker in 1 2 3 4; do
  JOBRUNNER_SCRATCH_NOTES=$notes bash -c '
    . "$1"
    for ((i = 0; i < 100; i++)); do
      folder=$(scratch_folder "$2")
      echo data > "$folder/file"
      [[ $(cat "$folder/file" 2> /dev/null) == data ]] || echo "lost $folder"
      scratch_remove "$folder"
    done' _ "$here/scratch.sh" "$parent" > "$work/maker-$maker.out" 2>&1 &
  makers+=($!)
done
live+=("${makers[@]}")
sweeps=0
while kill -0 "${makers[@]}" 2> /dev/null; do
  sweep
  sweeps=$((sweeps + 1))
done
wait "${makers[@]}"
[[ -z $(cat "$work"/maker-*.out) ]] || fail "$(cat "$work"/maker-*.out)"
echo "ok: $case_name ($sweeps sweeps)"

# What a maker killed while it wrote its note leaves.
case_name=part_note
echo "999999999 1 $parent/never-made" > "$notes/.999999999-never-made"
sweep
[[ ! -e $notes/.999999999-never-made ]] || fail "the part note stays"
echo "ok: $case_name"

# The cases checked passed: the test passes, and names each case it could
# not check here, which the test command lists as not proven.
((${#skipped[@]} == 0)) || printf 'not proven: %s\n' "${skipped[@]}"
