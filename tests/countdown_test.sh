#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The countdown in a real terminal: tmux runs jobrunner in a pane of its own
# server, and capture-pane reads the screen. With an EMULATOR, jobrunner and
# the marker tool are programs of another architecture that it runs.
#   countdown_test.sh CASE JOBRUNNER MARKER_TOOL [EMULATOR]
set -euo pipefail
case_name=$1 jobrunner=$2 marker=$3 emulator=${4:-}
. "$(dirname "$0")/scratch.sh"
work=$(scratch_folder)
socket=$work/tmux.socket
. "$(dirname "$0")/tmux_pane.sh"
# The server's end ends what runs in its panes; scratch_remove ends what
# outlives it (a run that ignores SIGHUP, a shell waiting with a stopped job).
leave_nothing() {
  tm kill-server 2>/dev/null || true
  scratch_remove "$work"
}
trap leave_nothing EXIT
mkdir -p "$work/c/condor/bin"
if [[ -n $emulator ]]; then
  printf '#!/bin/sh\nexec %q %q "$@"\n' "$emulator" "$marker" > "$work/c/condor/bin/condor_status"
  chmod +x "$work/c/condor/bin/condor_status"
  started="'$emulator' '$jobrunner'"
else
  cp "$marker" "$work/c/condor/bin/condor_status"
  started="'$jobrunner'"
fi
# No user configuration; a pane whose command ended stays, to be read.
printf 'set -g remain-on-exit on\nset -g default-terminal screen\nset -g default-shell /bin/sh\n' > "$work/tmux.conf"

fail() { echo "FAIL ($case_name): $*"; echo "--- screen:"; screen || true; exit 1; }
# noting-pid COMMAND...: notes its process id in the file pid, then becomes
# the command, so that the test signals the process it started and no other.
printf '#!/bin/sh\necho $$ > pid\nexec "$@"\n' > "$work/noting-pid"
# stop-and-go COMMAND...: runs the command as a job of a shell with job
# control, and once the job has stopped and the file go exists, continues it
# in the foreground.
printf '#!/bin/bash\nset -m\n"$@"\necho "[$?]"\nuntil [ -e go ]; do sleep 0.1; done\nfg\n' \
  > "$work/stop-and-go"
chmod +x "$work/noting-pid" "$work/stop-and-go"

# start WIDTH COMMAND: runs the command in a new pane and notes its exit
# status. The shell's traps are handlers, not ignores, so the command starts
# with SIGINT and SIGQUIT at their defaults, and the shell outlives a Ctrl-C
# or Ctrl-\ to note it. No core file is written.
start() {
  tm -f "$work/tmux.conf" new-session -d -x "$1" -y 12 -s t \
    "cd '$work' && trap : INT QUIT && ulimit -c 0 && export JOBRUNNER_DRIVE_C='$work/c' && $2
     echo \$? > '$work/status'"
}
# The whole history: a pane that ends pushes its screen into it.
screen() { tm capture-pane -p -J -S - -t t; }
first_line() { screen | head -1 | sed 's/ *$//'; }
exit_status() { cat "$work/status"; }
no_countdown_left() { ! screen | grep -q 'left' || fail "a countdown is left on the screen"; }
announced_and_ran="Job Time: 4[status tool ran with 0 arguments]"
# A signal that dumps core and ends a program under qemu-user makes qemu say
# so on the terminal, in the same place.
qemu_quit=
[[ -z $emulator ]] || qemu_quit='(qemu: uncaught target signal 3 \(Quit\) - core dumped)?'
# wait_for_screen REGEX: until a line of the screen matches.
wait_for_screen() {
  local tries
  for ((tries = 0; tries < 50; tries++)); do
    screen | grep -Eq "$1" && return
    sleep 0.1
  done
  fail "timed out after 5 s waiting for a line of the screen to match '$1'"
}
# first_line_becomes is|matches TEXT: until the first line of the screen is
# TEXT, or matches the regex TEXT. The run's last bytes (the erase, the status
# tool's line) may reach tmux's screen a moment after the run noted its exit
# status.
first_line_becomes() {
  local tries
  for ((tries = 0; tries < 50; tries++)); do
    case $1 in
      is) [[ $(first_line) == "$2" ]] && return ;;
      matches) [[ $(first_line) =~ $2 ]] && return ;;
    esac
    sleep 0.1
  done
  fail "timed out after 5 s waiting for the first line to $1 '$2': '$(first_line)'"
}
# ended_by HOW STATUS SHOWN: the countdown is shown, HOW ends the run (keys to
# send, or a signal to send to it), and then the run's exit status is STATUS,
# nothing of the countdown is left, and the first line matches SHOWN (what
# the terminal echoes of the key and what the shell says of the signal).
ended_by() {
  start 80 "./noting-pid $started 4"
  sleep 1.5
  [[ $(first_line) == "Job Time: 4 ("* ]] || fail "no countdown: $(first_line)"
  case $1 in
    C-*) tm send-keys -t t "$1" ;;
    *) kill -s "$1" "$(cat "$work/pid")" ;;
  esac
  wait_for_end
  [[ $(exit_status) == "$2" ]] || fail "not ended by $1: exit status $(exit_status)"
  first_line_becomes matches "$3"
  no_countdown_left
}

case $case_name in
  counts_down)
    start 80 "$started 4"
    countdown='^Job Time: 4 \(0:0([0-9]) left\)$'
    sleep 1
    [[ $(first_line) =~ $countdown ]] || fail "no countdown: $(first_line)"
    first=${BASH_REMATCH[1]}
    # It goes down within a second or so; a loaded machine gets two.
    for ((tries = 0; tries < 20; tries++)); do
      sleep 0.1
      [[ $(first_line) =~ $countdown ]] && ((BASH_REMATCH[1] < first)) && break
    done
    ((tries < 20)) || fail "timed out after 2 s waiting for the countdown to go down from $first: $(first_line)"
    wait_for_end
    first_line_becomes is "$announced_and_ran"
    no_countdown_left
    [[ $(exit_status) == 0 ]] || fail "exit status $(exit_status)"
    ;;
  ends_on_time)
    # The wait that shows the countdown ends at the deadline, counted from
    # the run's own start, not a step past it. The clock is read just before
    # the run starts and just after it ends.
    start 80 "date +%s%N > started; $started 2; date +%s%N > ended"
    sleep 1
    [[ $(first_line) == "Job Time: 2 ("* ]] || fail "no countdown: $(first_line)"
    wait_for_end
    first_line_becomes is "Job Time: 2[status tool ran with 0 arguments]"
    [[ $(exit_status) == 0 ]] || fail "exit status $(exit_status)"
    late=$((($(cat "$work/ended") - $(cat "$work/started")) / 1000000 - 2000))
    ((late >= 0)) || fail "it ended $((-late)) ms before its deadline"
    ((late < 500)) || fail "it ended $late ms after its deadline"
    echo "ended $late ms after its deadline"
    ;;
  narrow)
    # "Job Time: 4" takes 11 of 16 columns; the last stays free: 4 are left.
    start 16 "$started 4"
    sleep 1.5
    [[ $(first_line) == "Job Time: 4 (0:" ]] || fail "cut short: '$(first_line)'"
    wait_for_end
    first_line_becomes is "$announced_and_ran"
    no_countdown_left
    ;;
  resized)
    # Narrowed to 23 columns, as many as "Job Time: 4 (0:03 left)" takes, so
    # the terminal need not rewrap it: the next frame is cut to fit.
    start 80 "$started 4"
    sleep 1.5
    tm resize-window -t t -x 23 -y 12
    sleep 1.2
    [[ $(first_line) =~ ^"Job Time: 4 (0:0"[0-9]" left"$ ]] || fail "after the resize: '$(first_line)'"
    [[ -z $(screen | sed -n 2p | tr -d ' ') ]] || fail "the countdown spilt: $(screen | sed -n 2p)"
    wait_for_end
    first_line_becomes is "$announced_and_ran"
    no_countdown_left
    ;;
  stdout_to_a_file)
    start 80 "$started 4 > out"
    sleep 1.5
    [[ $(first_line) =~ ^"jobrunner: 0:0"[0-9]" left"$ ]] || fail "no countdown line: $(first_line)"
    wait_for_end
    printf '%s\n' "$announced_and_ran" | cmp - "$work/out" || fail "stdout: $(cat -A "$work/out")"
    [[ -z $(screen | grep -v '^Pane is dead' | tr -d ' \n') ]] || fail "the screen is not empty"
    ;;
  stderr_not_a_terminal)
    start 80 "$started 4 2> err"
    sleep 1.5
    [[ $(first_line) == "Job Time: 4" ]] || fail "during the wait: '$(first_line)'"
    wait_for_end
    [[ ! -s $work/err ]] || fail "stderr: $(cat -A "$work/err")"
    first_line_becomes is "$announced_and_ran"
    ;;
  dumb_terminal)
    start 80 "env TERM=dumb $started 4"
    sleep 1.5
    [[ $(first_line) == "Job Time: 4" ]] || fail "during the wait: '$(first_line)'"
    wait_for_end
    ;;
  # The terminal echoes the key where the cursor stood, before or after the
  # erase; the shell names a signal that ended its command.
  ctrl_c) ended_by C-c 130 '^Job Time: 4(\^C)?$' ;;
  ctrl_backslash) ended_by 'C-\' 131 '^Job Time: 4(\^\\)?'"$qemu_quit"'(Quit.*)?$' ;;
  sigterm) ended_by TERM 143 '^Job Time: 4(Terminated)?$' ;;
  sighup) ended_by HUP 129 '^Job Time: 4(Hangup)?$' ;;
  ctrl_c_ignored)
    # A run started with SIGINT ignored, as a script's background job is,
    # keeps it ignored: Ctrl-C does not end it.
    start 80 "trap '' INT; $started 4"
    sleep 1.5
    [[ $(first_line) == "Job Time: 4 ("* ]] || fail "no countdown: $(first_line)"
    tm send-keys -t t C-c
    wait_for_end
    [[ $(exit_status) == 0 ]] || fail "exit status $(exit_status)"
    first_line_becomes matches '^Job Time: 4(\^C)?\[status tool ran with 0 arguments\]$'
    no_countdown_left
    ;;
  ctrl_z)
    # Erased when Ctrl-Z stops the run; drawn again, where the cursor then
    # stands, once the shell continues it; erased at the end.
    start 80 "./stop-and-go $started 8"
    sleep 1.5
    [[ $(first_line) == "Job Time: 8 ("* ]] || fail "no countdown: $(first_line)"
    tm send-keys -t t C-z
    wait_for_screen '^Job Time: 8(\^Z)?\[148\]'
    no_countdown_left
    touch "$work/go"
    wait_for_screen '^ \(0:0[0-9] left\)'
    wait_for_end
    [[ $(exit_status) == 0 ]] || fail "exit status $(exit_status)"
    wait_for_screen '^\[status tool ran with 0 arguments\] *$'
    no_countdown_left
    ;;
  terminal_gone)
    # Started with SIGHUP ignored, as nohup starts it, the run outlives its
    # terminal: the countdown can no longer be shown, and the run ends as
    # ever. The status tool notes that it ran.
    printf '#!/bin/sh\ntouch "%s/tool-ran"\n' "$work" > "$work/c/condor/bin/condor_status"
    start 80 "trap '' HUP; $started 3"
    sleep 1.5
    [[ $(first_line) == "Job Time: 3 ("* ]] || fail "no countdown: $(first_line)"
    tm kill-server
    wait_for_end
    [[ $(exit_status) == 0 ]] || { echo "FAIL ($case_name): exit status $(exit_status)"; exit 1; }
    [[ -e $work/tool-ran ]] || { echo "FAIL ($case_name): the status tool did not run"; exit 1; }
    ;;
  text_before_the_countdown_line)
    # What others wrote on the line stays; the countdown goes after it, and
    # leaves the line as it found it.
    start 80 "printf 'Step 3 of 5: '; $started 4 > out; echo done"
    sleep 1.5
    [[ $(first_line) =~ ^"Step 3 of 5: jobrunner: 0:0"[0-9]" left"$ ]] ||
      fail "during the wait: '$(first_line)'"
    wait_for_end
    first_line_becomes is "Step 3 of 5: done"
    ;;
  text_before_the_announcement)
    # The countdown, reckoned to follow the announcement's 11 characters, here
    # passes the line's end: the terminal cuts it rather than wrapping it.
    # The screen's rows as they stand, a wrapped line as two.
    start 28 "printf 'Step 3: '; $started 4"
    sleep 1.5
    rows=$(tm capture-pane -p -t t)
    [[ $(head -1 <<< "$rows") =~ ^"Step 3: Job Time: 4 (0:0"[0-9]" l" ]] ||
      fail "during the wait: '$(head -1 <<< "$rows")'"
    [[ -z $(sed -n 2p <<< "$rows" | tr -d ' ') ]] || fail "the countdown wrapped: $(sed -n 2p <<< "$rows")"
    wait_for_end
    first_line_becomes is "Step 3: $announced_and_ran"
    no_countdown_left
    ;;
  *)
    echo "no such case: $case_name"; exit 2 ;;
esac
echo "ok: $case_name"
