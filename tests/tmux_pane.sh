# SPDX-License-Identifier: Apache-2.0
# Sourced by the bash tests that run a command in a tmux pane of their own
# server: $socket names the server's socket and $work the test's folder,
# where the pane's command notes its exit status in the file status; the
# test's fail reports what went wrong. The server and all it runs carry the
# folder's tag (scratch.sh), so that scratch_remove, and the sweep after a
# killed test, end whatever the server's end leaves: a run that ignores
# SIGHUP, or a shell that waits with a stopped job.

tm() { scratch_tagged "$work" tmux -S "$socket" "$@"; }

# wait_for_end: until the command in the pane has noted its exit status.
wait_for_end() {
  local tries
  for ((tries = 0; tries < 300; tries++)); do
    [[ -s $work/status ]] && return
    sleep 0.1
  done
  fail "timed out after 30 s waiting for the run in the pane to end (to note its exit status)"
}
