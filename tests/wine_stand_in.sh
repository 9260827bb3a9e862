#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# A stand-in for Wine, for wine_test_test.sh: it runs the steps of the case in
# $CASE_FOLDER/steps in turn, one a start. "wine" says what Wine says when it
# fails to start a program, "nothing" prints nothing, "noise" a line of
# Wine's before the program's, and each then ends with the step's exit
# status; "program" is the test program itself, which prints its first line.
starts=$(cat "$CASE_FOLDER/starts" 2> /dev/null || echo 0)
echo $((starts + 1)) > "$CASE_FOLDER/starts"
set -- $(sed -n "$((starts + 1))p" "$CASE_FOLDER/steps")
case $1 in
  wine) echo "wine client error:0: recvmsg: Connection reset by peer" >&2 ;;
  nothing) ;;
  noise) echo "wine: a line of Wine's own" >&2 ;;
esac
if [ "$1" = program ] || [ "$1" = noise ]; then
  printf '%s\r\n' "$JOBRUNNER_TEST_STARTED_LINE" "[ RUN      ] A.B"
  printf 'tail without a line break'
fi
exit "$2"
