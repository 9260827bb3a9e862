#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# tools/wine-test against a stand-in for Wine that behaves as each case says:
# a program that never printed its first line (Wine's words instead, or no
# output at all) is started once more, and that second start is said; one
# that printed it is never started again, however it ended; its output
# reaches stdout from the line after its first on, byte for byte.
#   wine_test_test.sh WINE_TEST
set -euo pipefail
wine_test=$1
. "$(dirname "$0")/scratch.sh"
scratch_work
fail() { echo "FAIL ($what): $*"; exit 1; }

# The stand-in for Wine (wine_stand_in.sh) runs each case's steps in turn.
wine=$(dirname "$0")/wine_stand_in.sh

# check WHAT "STEPS" STARTS STATUS SECOND_START: runs the wrapper for
# A.B; STEPS one per start, as "KIND STATUS".
check() {
  what=$1
  local steps=$2 starts=$3 status=$4 second=$5 out err got=0
  export CASE_FOLDER=$work/${what// /-}
  mkdir -p "$CASE_FOLDER/prefix/drive_c"
  tr ',' '\n' <<< "$steps" > "$CASE_FOLDER/steps"
  "$wine_test" "$wine" "$CASE_FOLDER/prefix" program_tests.exe --gtest_filter=A.B \
    > "$CASE_FOLDER/out" 2> "$CASE_FOLDER/err" || got=$?
  out=$(cat -A "$CASE_FOLDER/out") err=$(cat "$CASE_FOLDER/err")
  [[ $(cat "$CASE_FOLDER/starts") == "$starts" ]] || fail "started $(cat "$CASE_FOLDER/starts") times; stderr: $err"
  [[ $got == "$status" ]] || fail "exit status $got, not $status; stderr: $err"
  if [[ $second == yes ]]; then
    grep -q "^wine-test: second start of A.B: " <<< "$err" || fail "no second start said: $err"
  else
    ! grep -q "second start" <<< "$err" || fail "a second start said: $err"
  fi
  if [[ $steps == *program* || $steps == *noise* ]]; then
    [[ $out == $'[ RUN      ] A.B^M$\ntail without a line break' ]] || fail "stdout: $out"
  else
    [[ -z $out ]] || fail "stdout: $out"
  fi
  echo "ok: $what"
}

check "started and passed" "program 0" 1 0 no
check "started and failed" "program 1" 1 1 no
check "started, then Wine failed" "program 5" 1 5 no
check "a line of Wine's before the first" "noise 0" 1 0 no
check "Wine's words, then started" "wine 1,program 0" 2 0 yes
check "Wine's words, then started and failed" "wine 1,program 1" 2 1 yes
check "no output, then started" "nothing 0,program 0" 2 0 yes
check "never started, twice" "wine 1,nothing 0" 2 1 yes
grep -q "Wine said: wine client error:0: recvmsg: Connection reset by peer" "$work/never-started,-twice/err" ||
  fail "Wine's words not shown: $(cat "$work/never-started,-twice/err")"
grep -q "A.B: no output at all" "$work/never-started,-twice/err" ||
  fail "no output not said: $(cat "$work/never-started,-twice/err")"
grep -q "wine: a line of Wine's own" "$work/a-line-of-Wine's-before-the-first/err" ||
  what="noise" fail "Wine's line before the first is lost"
