#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The written submit file, read by the real condor_submit, is one job with the
# arguments Condor makes of line 11, pinned to slot 1 of the execute machine.
#   dry_run_test.sh STATE POOL JOBRUNNER EXECUTE_MACHINE
source "$(dirname "$0")/common.sh"
machine=$4

check() {
  local expected_args=$1
  shift
  write_submit_file "$@"
  local out
  out=$(dry_run)
  grep -q '^1 job(s) dry-run' <<< "$out" || fail "$expected_args: not one job: $out"
  [[ $(grep -c '^ProcId=' <<< "$out") == 1 ]] || fail "$expected_args: more than one job ad"
  local args
  args=$(grep -a -E '^(Args|Arguments)=' <<< "$out")
  [[ $args == "$expected_args" ]] || fail "arguments: want $expected_args, got $args"
  local requirements
  requirements=$(attribute Requirements "$out")
  [[ $requirements == "((Name == \"slot1@$machine\")) && "* ]] ||
    fail "requirements: $requirements"
  [[ $(attribute Out "$out") == '"D_KLA1.out"' ]] || fail "Out: $(attribute Out "$out")"
  [[ $(attribute Err "$out") == '"D_KLA1.error"' ]] || fail "Err: $(attribute Err "$out")"
  [[ $(attribute UserLog "$out") == "\"$(inside "$submit_folder")/D_KLA1.log\"" ]] ||
    fail "UserLog: $(attribute UserLog "$out")"
  [[ $(attribute TransferInput "$out") == '"c:\jorvu\test8\multiplication.exe"' ]] ||
    fail "TransferInput: $(attribute TransferInput "$out")"
  [[ $(attribute JobUniverse "$out") == 5 ]] || fail "not the vanilla universe"
  echo "ok: ${args:0:100}"
}

long_list=()
for ((i = 0; i < 1000; i++)); do long_list+=("arg$i"); done

# Condor's old syntax splits at blanks; a line wholly in double quotes is its
# new syntax, and $(...) is a submit macro.
check 'Arguments=""'
check 'Args="in1 in2"' in1 in2
check 'Args="a b"' 'a b'
check "Args=\"it's\"" "it's"
check 'Arguments="x y"' '"x y"'
check 'Args="1"' '$(Cluster)'
check $'Args="\xc3\xa9t\xc3\xa9 \xff"' $'\xc3\xa9t\xc3\xa9' $'\xff'
check "Args=\"${long_list[*]}\"" "${long_list[@]}"
# A backslash anywhere but at the end of line 11 reaches the job as written.
check 'Args="a\ b"' 'a\ b'
check 'Args="c:\data\ x"' 'c:\data\' x
check 'Args="\\server\share\ in2"' '\\server\share\' in2
