#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The countdown in a real terminal: tmux runs jobrunner in a pane of its own
# server, and capture-pane reads the screen.
#   countdown_test.sh CASE JOBRUNNER MARKER_TOOL
set -euo pipefail
case_name=$1 jobrunner=$2 marker=$3
work=$(mktemp -d)
socket=$work/tmux.socket
tm() { tmux -S "$socket" "$@"; }
trap 'tm kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/c/condor/bin"
cp "$marker" "$work/c/condor/bin/condor_status"
# No user configuration; a pane whose command ended stays, to be read.
printf 'set -g remain-on-exit on\nset -g default-terminal screen\nset -g default-shell /bin/sh\n' > "$work/tmux.conf"

fail() { echo "FAIL ($case_name): $*"; echo "--- screen:"; screen || true; exit 1; }
# start WIDTH COMMAND: runs the command in a new pane and notes its exit
# status. The shell's trap is a handler, not an ignore, so the command starts
# with SIGINT at its default, and the shell outlives a Ctrl-C to note it.
start() {
  tm -f "$work/tmux.conf" new-session -d -x "$1" -y 12 -s t \
    "cd '$work' && trap : INT && JOBRUNNER_DRIVE_C='$work/c' $2; echo \$? > '$work/status'"
}
# The whole history: a pane that ends pushes its screen into it.
screen() { tm capture-pane -p -J -S - -t t; }
first_line() { screen | head -1 | sed 's/ *$//'; }
wait_for_end() {
  local tries
  for ((tries = 0; tries < 300; tries++)); do
    [[ -s $work/status ]] && return
    sleep 0.1
  done
  fail "the run did not end within 30 s"
}
exit_status() { cat "$work/status"; }
no_countdown_left() { ! screen | grep -q 'left' || fail "a countdown is left on the screen"; }
announced_and_ran="Job Time: 4[status tool ran with 0 arguments]"

case $case_name in
  counts_down)
    start 80 "'$jobrunner' 4"
    countdown='^Job Time: 4 \(0:0([0-9]) left\)$'
    sleep 1
    [[ $(first_line) =~ $countdown ]] || fail "no countdown: $(first_line)"
    first=${BASH_REMATCH[1]}
    # It goes down within a second or so; a loaded machine gets two.
    for ((tries = 0; tries < 20; tries++)); do
      sleep 0.1
      [[ $(first_line) =~ $countdown ]] && ((BASH_REMATCH[1] < first)) && break
    done
    ((tries < 20)) || fail "it did not go down from $first: $(first_line)"
    wait_for_end
    [[ $(first_line) == "$announced_and_ran" ]] || fail "first line: $(first_line)"
    no_countdown_left
    [[ $(exit_status) == 0 ]] || fail "exit status $(exit_status)"
    ;;
  narrow)
    # "Job Time: 4" takes 11 of 16 columns; the last stays free: 4 are left.
    start 16 "'$jobrunner' 4"
    sleep 1.5
    [[ $(first_line) == "Job Time: 4 (0:" ]] || fail "cut short: '$(first_line)'"
    wait_for_end
    [[ $(first_line) == "$announced_and_ran" ]] || fail "first line: $(first_line)"
    no_countdown_left
    ;;
  resized)
    # Narrowed to 23 columns, as many as "Job Time: 4 (0:03 left)" takes, so
    # the terminal need not rewrap it: the next frame is cut to fit.
    start 80 "'$jobrunner' 4"
    sleep 1.5
    tm resize-window -t t -x 23 -y 12
    sleep 1.2
    [[ $(first_line) =~ ^"Job Time: 4 (0:0"[0-9]" left"$ ]] || fail "after the resize: '$(first_line)'"
    [[ -z $(screen | sed -n 2p | tr -d ' ') ]] || fail "the countdown spilt: $(screen | sed -n 2p)"
    wait_for_end
    [[ $(first_line) == "$announced_and_ran" ]] || fail "first line: $(first_line)"
    no_countdown_left
    ;;
  stdout_to_a_file)
    start 80 "'$jobrunner' 4 > out"
    sleep 1.5
    [[ $(first_line) =~ ^"jobrunner: 0:0"[0-9]" left"$ ]] || fail "no countdown line: $(first_line)"
    wait_for_end
    printf '%s\n' "$announced_and_ran" | cmp - "$work/out" || fail "stdout: $(cat -A "$work/out")"
    [[ -z $(screen | grep -v '^Pane is dead' | tr -d ' \n') ]] || fail "the screen is not empty"
    ;;
  stderr_not_a_terminal)
    start 80 "'$jobrunner' 4 2> err"
    sleep 1.5
    [[ $(first_line) == "Job Time: 4" ]] || fail "during the wait: '$(first_line)'"
    wait_for_end
    [[ ! -s $work/err ]] || fail "stderr: $(cat -A "$work/err")"
    [[ $(first_line) == "$announced_and_ran" ]] || fail "first line: $(first_line)"
    ;;
  dumb_terminal)
    start 80 "env TERM=dumb '$jobrunner' 4"
    sleep 1.5
    [[ $(first_line) == "Job Time: 4" ]] || fail "during the wait: '$(first_line)'"
    wait_for_end
    ;;
  ctrl_c)
    start 80 "'$jobrunner' 4"
    sleep 1.5
    [[ $(first_line) == "Job Time: 4 ("* ]] || fail "no countdown: $(first_line)"
    tm send-keys -t t C-c
    wait_for_end
    [[ $(exit_status) == 130 ]] || fail "not ended by SIGINT: exit status $(exit_status)"
    # The terminal itself shows the ^C where the cursor stood.
    [[ $(first_line) == "Job Time: 4^C" ]] || fail "first line: '$(first_line)'"
    no_countdown_left
    ;;
  *)
    echo "no such case: $case_name"; exit 2 ;;
esac
echo "ok: $case_name"
