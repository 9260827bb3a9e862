#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The host-wide kernel settings Condor tunes when it may: noted before the
# pool starts, compared after it stops.
#   kernel_settings_test.sh before|after FILE
set -euo pipefail
settings=(kernel/pid_max net/ipv4/ip_local_port_range vm/dirty_bytes fs/pipe-user-pages-soft
          net/core/rmem_max)
read_settings() {
  local setting
  for setting in "${settings[@]}"; do
    printf '%s = %s\n' "$setting" "$(tr '\t' ' ' < "/proc/sys/$setting")"
  done
}
case $1 in
  before) read_settings > "$2"; cat "$2" ;;
  after)
    [[ -f $2 ]] || { echo "nothing was noted before the pool started"; exit 1; }
    if ! diff "$2" <(read_settings); then
      echo "FAIL: the pool changed the host's kernel settings (before: <, after: >)"
      exit 1
    fi
    echo "ok: the host's kernel settings are as they were"
    ;;
esac
