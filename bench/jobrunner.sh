#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# What a user would write instead of jobrunner: the same console text, the
# same file bytes, the same status tool.
k=$1
shift
printf 'Job Time: %d' "$k"
dir=$JOBRUNNER_DRIVE_C/jorvu/test23/B_RIWA
mkdir -p "$dir"
{
  printf 'universe = vanilla\r\n'
  printf 'executable = c:\\jorvu\\Test23\\queuetest.bat\r\n'
  printf 'requirements = (Name == "slot1@localhost")\r\n'
  printf 'output = D_KLA1.out\r\nerror = D_KLA1.error\r\nlog = D_KLA1.log\r\n'
  printf 'notification = never\r\nshould_transfer_files = YES\r\n'
  printf 'when_to_transfer_output = ON_EXIT\r\n'
  printf 'transfer_input_files = c:\\jorvu\\test8\\multiplication.exe\r\n'
  printf 'Arguments ='
  [ $# -gt 0 ] && printf ' %s' "$@"
  printf '\r\nqueue'
} > "$dir/D_KLA1.submit"
sleep "$k"
"$JOBRUNNER_DRIVE_C/condor/bin/condor_status"
