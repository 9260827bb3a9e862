#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# jobrunner.exe on a Windows console: Wine's, in a tmux pane of the test's own
# server (TERM=xterm-256color), read back with capture-pane. The prefix is the
# test run's own; its drive C: gets the marker tool as the status tool.
#   console_test-windows.sh CASE WINE_RUN WINE PREFIX JOBRUNNER MARKER_TOOL SLOW_TOOL
set -euo pipefail
case_name=$1 wine_run=$2 wine=$3 prefix=$4 jobrunner=$5 marker=$6 slow=$7
. "$(dirname "$0")/scratch.sh"
work=$(scratch_folder)
# The server's socket has a fixed place beside the prefix: a server that a
# test killed on its time-out left behind is ended by the next one.
mkdir -p "$prefix-tmp"
socket=$prefix-tmp/console-test.tmux
. "$(dirname "$0")/tmux_pane.sh"
tm kill-server 2>/dev/null || true
trap 'tm kill-server 2>/dev/null || true; scratch_remove "$work"' EXIT
bin=$prefix/drive_c/condor/bin
rm -rf "$prefix/drive_c/condor" "$prefix/drive_c/jorvu"
mkdir -p "$bin"
cp "$marker" "$bin/condor_status.exe"
printf 'set -g remain-on-exit on\nset -g default-terminal xterm-256color\nset -g default-shell /bin/sh\n' \
  > "$work/tmux.conf"

fail() { echo "FAIL ($case_name): $*"; echo "--- screen:"; screen || true; exit 1; }
# start WIDTH [ENVIRONMENT...] -- ARGUMENTS: jobrunner.exe under Wine in a new
# pane, its exit status noted. The shell outlives a Ctrl-C to note it.
start() {
  local width=$1
  shift
  local environment=()
  while [[ $1 != -- ]]; do environment+=("$1"); shift; done
  shift
  LC_ALL=C.UTF-8 tm -u -f "$work/tmux.conf" new-session -d -x "$width" -y 12 -s t \
    "cd '$work' && trap : INT && env TERM=xterm-256color ${environment[*]} '$wine_run' '$wine' '$prefix' '$jobrunner' $*; echo \$? > '$work/status'"
}
screen() { tm capture-pane -p -J -S - -t t | grep -v '^Pane is dead'; }
line() { screen | sed -n "$1p" | sed 's/ *$//'; }
# Waits for line N to match the pattern: Wine starts slowly on a loaded machine.
wait_for_line() {
  local tries
  for ((tries = 0; tries < 200; tries++)); do
    [[ $(line "$1") =~ $2 ]] && return
    sleep 0.1
  done
  fail "timed out after 20 s waiting for line $1 to match $2: '$(line "$1")'"
}
no_countdown_left() { ! screen | grep -q 'left' || fail "a countdown is left on the screen"; }
ran="[status tool ran with 0 arguments]"

case $case_name in
  counts_down)
    # Wine's console counts the bytes of virtual-terminal sequences as
    # characters: drawn with them, the tool's line wrapped early.
    start 80 -- 8
    countdown='^Job Time: 8 \(0:0([0-9]) left\)$'
    wait_for_line 1 "$countdown"
    [[ $(line 1) =~ $countdown ]] || fail "no countdown: $(line 1)"
    first=${BASH_REMATCH[1]}
    for ((tries = 0; tries < 30; tries++)); do
      sleep 0.1
      [[ $(line 1) =~ $countdown ]] && ((BASH_REMATCH[1] < first)) && break
    done
    ((tries < 30)) || fail "timed out after 3 s waiting for the countdown to go down from $first: $(line 1)"
    wait_for_end
    [[ $(line 1) == "Job Time: 8$ran" ]] || fail "first line: $(line 1)"
    no_countdown_left
    [[ $(cat "$work/status") == 0 ]] || fail "exit status $(cat "$work/status")"
    ;;
  stdout_to_a_file)
    start 80 -- 6 "> out"
    wait_for_line 1 '^jobrunner: 0:0[0-9] left$'
    wait_for_end
    printf 'Job Time: 6%s\r\n' "$ran" | cmp - "$work/out" || fail "stdout: $(cat -A "$work/out")"
    no_countdown_left
    ;;
  ctrl_c)
    start 80 -- 20
    wait_for_line 1 '^Job Time: 20 \('
    tm send-keys -t t C-c
    wait_for_end
    [[ $(line 1) == "Job Time: 20^C"* ]] || fail "first line: '$(line 1)'"
    no_countdown_left
    ! screen | grep -qF "$ran" || fail "the run went on after Ctrl-C"
    ;;
  ctrl_c_while_the_tool_runs)
    # Ctrl-C reaches every program on the console: the tool ends, the run
    # goes on to its end. (In a terminal, Wine turns the SIGINT that each of
    # its processes gets into the console's Ctrl-C.)
    cp "$slow" "$bin/condor_status.exe"
    # A file where a folder belongs: a run that reaches its end says so with
    # exit status 1 (one ended by Ctrl-C under Wine ends with 0).
    echo "not a folder" > "$prefix/drive_c/jorvu"
    start 80 -- 0
    for ((tries = 0; tries < 100; tries++)); do
      screen | grep -qF "[slow tool started]" && break
      sleep 0.1
    done
    ((tries < 100)) || fail "timed out after 10 s waiting for the slow tool to say that it started"
    tm send-keys -t t C-c
    wait_for_end
    ! screen | grep -qF "[slow tool ended]" || fail "the tool was not ended"
    [[ $(cat "$work/status") == 1 ]] || fail "the run did not reach its end: exit status $(cat "$work/status")"
    rm "$prefix/drive_c/jorvu"
    ;;
  error_line)
    # The error starts a line of its own rather than continue the
    # announcement's.
    rm "$bin/condor_status.exe"
    start 80 -- 0
    wait_for_end
    [[ $(line 1) == "Job Time: 0" ]] || fail "first line: '$(line 1)'"
    [[ $(line 2) == 'jobrunner: cannot run c:\condor\bin\condor_status.exe: '* ]] ||
      fail "second line: '$(line 2)'"
    ;;
  localised_message)
    # Wine's Japanese "file not found", from the console's UTF-16 text; the
    # UTF-8 bytes would show in the console's code page (932) as other signs.
    rm "$bin/condor_status.exe"
    mkdir "$work/locale"
    localedef -i ja_JP -f UTF-8 "$work/locale/ja_JP.UTF-8" || fail "localedef ja_JP.UTF-8"
    start 80 LOCPATH="$work/locale" LC_ALL=ja_JP.UTF-8 -- 0
    wait_for_end
    [[ $(line 2) == 'jobrunner: cannot run c:\condor\bin\condor_status.exe: '* ]] ||
      fail "second line: '$(line 2)'"
    [[ $(line 2) == *"ファイルが見つかりません"* ]] || fail "second line: '$(line 2)'"
    ;;
  *)
    echo "no such case: $case_name"; exit 2 ;;
esac
echo "ok: $case_name"
