#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The README's exit-status lines are the program's: every line that a run
# ending with 1 prints is one the README lists, and every line it lists is
# printed by one of the causes below, or, where no test here can bring the
# cause about (another user's link, a race, a failing disk, Windows; memory
# exhaustion in a build that needs more room than a small address space, as
# a sanitizer's does), has its words in the program's sources.
#   exit_status_test.sh README SOURCE_FOLDER JOBRUNNER [EMULATOR]
set -euo pipefail
readme=$1 sources=$2 jobrunner=$3 emulator=${4:-}
. "$(dirname "$0")/scratch.sh"
work=$(scratch_folder)
holder=
trap '[[ -z $holder ]] || kill "$holder" 2> /dev/null; scratch_remove "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The listed lines, indented under "### Exit status", as patterns: FILE, DIR
# and REASON stand for any text, N for a number.
mapfile -t listed < <(awk '/^### Exit status/ { on = 1; next } on && /^#/ { exit }
                           on && /^    jobrunner: / { sub(/^    /, ""); print }' "$readme")
(( ${#listed[@]} > 0 )) || fail "the README lists no exit-status lines"
declare -A matched
pattern_of() {
  sed 's/[][\.*^$+?(){}|/]/\\&/g; s/FILE\|DIR\|REASON/.+/g; s/ N / [0-9]+ /g; s/.*/^&$/' <<< "$1"
}

drive=$work/c
fresh_drive() {
  rm -rf "$drive"
  mkdir -p "$drive/condor/bin" "$drive/jorvu/test23/B_RIWA"
  printf '#!/bin/sh\nexit 0\n' > "$drive/condor/bin/condor_status"
  chmod +x "$drive/condor/bin/condor_status"
}
file=$drive/jorvu/test23/B_RIWA/D_KLA1.submit
# run [ENV...] -- ARGUMENTS...: the program, with stdout in $work/out (or
# $out), under the command $limit where that is set.
run() {
  local environment=()
  while [[ $1 != -- ]]; do environment+=("$1"); shift; done
  shift
  env -u JOBRUNNER_DRIVE_C -u XDG_DATA_HOME -u HOME "${environment[@]}" \
    ${limit:-} $emulator "$jobrunner" "$@" > "${out:-$work/out}" 2> "$work/err"
}

# Each cause: it sets up, runs, and must end with 1.
cause_line_break() { fresh_drive; run JOBRUNNER_DRIVE_C="$drive" -- 0 a $'b\nqueue 5'; }
cause_home_missing() { run HOME="$work/none" -- 0; }
cause_home_not_a_folder() { : > "$work/plain"; run HOME="$work/plain" -- 0; }
cause_no_home() { run -- 0; }
cause_above_xdg_data_home_missing() {
  mkdir -p "$work/home"
  run HOME="$work/home" XDG_DATA_HOME="$work/none/data" -- 0
}
cause_above_xdg_data_home_not_a_folder() {
  mkdir -p "$work/home"; : > "$work/plain"
  run HOME="$work/home" XDG_DATA_HOME="$work/plain/data" -- 0
}
cause_file_where_a_folder_belongs() {
  fresh_drive; rm -r "$drive/jorvu"; : > "$drive/jorvu"
  run JOBRUNNER_DRIVE_C="$drive" -- 0
}
cause_file_where_the_submit_folder_belongs() {
  fresh_drive; rmdir "$drive/jorvu/test23/B_RIWA"; : > "$drive/jorvu/test23/B_RIWA"
  run JOBRUNNER_DRIVE_C="$drive" -- 0
}
cause_folder_at_the_files_place() { fresh_drive; mkdir "$file"; run JOBRUNNER_DRIVE_C="$drive" -- 0; }
cause_file_size_limit() {  # 1 KiB: room for stdout and stderr, not for the file
  # A coverage build's counts, cut short by the limit, go to this test's folder.
  fresh_drive
  (ulimit -f 1; run JOBRUNNER_DRIVE_C="$drive" GCOV_PREFIX="$work/counts" -- 0 "$(printf '%02000d' 0)")
}
cause_locked_by_another_program() {
  # A second link makes it rewritten in place, under a lock another holds.
  fresh_drive; echo old > "$file"; ln "$file" "$work/other-link"
  ( exec 9>> "$file"; flock -x 9; : > "$work/locked"; exec sleep 30 ) &
  holder=$!
  local tries
  for ((tries = 0; tries < 200; tries++)); do
    [[ -e $work/locked ]] && break
    sleep 0.05
  done
  [[ -e $work/locked ]] || fail "timed out after 10 s waiting for the lock holder to take its lock"
  local status=0
  run JOBRUNNER_DRIVE_C="$drive" -- 0 || status=$?
  kill "$holder"; wait "$holder" 2> /dev/null || true; holder=
  rm -f "$work/locked" "$work/other-link"
  return $status
}
cause_help_to_a_full_disk() { out=/dev/full run -- --help; }
cause_version_to_a_full_disk() { out=/dev/full run -- --version; }
# Under a limit of 1 KiB that a file on stdout holds already: the line on
# stderr has room, the text none.
over_a_file_size_limit() {
  head -c 1024 /dev/zero > "$work/out"
  (ulimit -f 1; $emulator "$jobrunner" "$1" >> "$work/out" 2> "$work/err")
}
cause_help_over_a_file_size_limit() { over_a_file_size_limit --help; }
cause_version_over_a_file_size_limit() { over_a_file_size_limit --version; }
cause_backslash_that_would_end_line_11() {
  fresh_drive; run JOBRUNNER_DRIVE_C="$drive" -- 0 'c:\data\' ''
}
# 1.8 MB of arguments in the smallest address space the program starts in
# (prlimit sets it for the program alone): the description of them cannot be
# made. The run stops at once, before the wait and the tool.
cause_memory_exhausted() {
  fresh_drive
  printf '#!/bin/sh\n: > "%s"\n' "$work/tool-ran" > "$drive/condor/bin/condor_status"
  local argument arguments=() kib status
  argument=$(printf '%0100000d' 0)
  for _ in {1..18}; do arguments+=("$argument"); done
  for ((kib = 3072; kib <= 16384; kib += 256)); do
    # The shell's word for a start that the smallest spaces cannot hold is not the program's.
    (limit="prlimit --as=$((kib * 1024))" run JOBRUNNER_DRIVE_C="$drive" -- 0 "${arguments[@]}") \
      2> /dev/null || true
    [[ $(cat "$work/err") != "jobrunner: stopped: "* ]] || break
  done
  if ((kib > 16384)); then
    echo "memory exhaustion not brought about: no address space of 3 to 16 MiB stops the run"
    return 77
  fi
  local start=$SECONDS
  rm -f "$work/tool-ran"
  status=0
  limit="prlimit --as=$((kib * 1024))" run JOBRUNNER_DRIVE_C="$drive" -- 3 "${arguments[@]}" ||
    status=$?
  ((SECONDS - start < 3)) || fail "memory_exhausted: the run waited its job time"
  [[ ! -e $work/tool-ran ]] || fail "memory_exhausted: the status tool ran"
  [[ $(cat "$work/err") == "jobrunner: stopped: Cannot allocate memory" ]] ||
    fail "memory_exhausted: stderr: $(cat "$work/err")"
  [[ $(cat "$work/out") == "Job Time: 3" ]] || fail "memory_exhausted: stdout: $(cat "$work/out")"
  echo "memory exhausted at an address space of $kib KiB"
  return $status
}

for cause in $(declare -F | awk '$3 ~ /^cause_/ { print $3 }'); do
  status=0
  $cause || status=$?
  [[ $status != 77 ]] || continue
  [[ $status == 1 ]] || { cat "$work/err"; fail "${cause#cause_}: exit status $status, not 1"; }
  [[ -s $work/err ]] || fail "${cause#cause_}: no line on stderr"
  while IFS= read -r line; do
    # A coverage build's program that may not write its counts (over the
    # file-size limit) says so: those lines are not the program's.
    [[ $line != "libgcov profiling error:"* && $line != "profiling:"* ]] || continue
    found=
    for listed_line in "${listed[@]}"; do
      if grep -qE "$(pattern_of "$listed_line")" <<< "$line"; then
        found=yes matched[$listed_line]=1
      fi
    done
    [[ -n $found ]] || fail "${cause#cause_}: the README does not list: $line"
  done < "$work/err"
done

for listed_line in "${listed[@]}"; do
  [[ -z ${matched[$listed_line]:-} ]] || continue
  # Its fixed words, between the placeholders and the ": " that join a line's parts.
  words=$(sed 's/^jobrunner: //; s/FILE\|DIR\|REASON\| N /\n/g; s/: /\n/g' <<< "$listed_line" |
            sed 's/^ *//; s/ *$//' | grep .)
  while IFS= read -r part; do
    grep -rqF -- "$part" "$sources" || fail "no cause here prints, and no source holds: $listed_line"
  done <<< "$words"
  echo "words in the sources only: $listed_line"
done
echo "every exit-status line the README lists is the program's, and the causes print no other"
