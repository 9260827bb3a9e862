#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The README's test command on a small project of two workflows that takes
# the test presets' JUnit setting from this project's CMakePresets.json: the
# closing list names each skipped or not-run test with its reason (a
# GoogleTest skip's message, XML decoded; a script's "skipped:" line; a
# failed fixture), and nothing else; when a test fails, the list still comes,
# the exit status is the workflow's own, and the next workflow does not run.
#   run_tests_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
. "$(dirname "$0")/scratch.sh"
work=$(scratch_folder)
trap 'scratch_remove "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

project=$work/project
mkdir "$project"
cat > "$project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(fixture NONE)
enable_testing()
add_test(NAME passes COMMAND true)
add_test(NAME script_skip COMMAND sh -c "echo starting; echo 'skipped: no frobnicator here'; exit 77")
set_tests_properties(script_skip PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME gtest_skip COMMAND printf "%s\\n" "[ RUN      ] A.B" "a_test.cpp:3: Skipped"
         "needs <a> & \"b\" 'c'" "[  SKIPPED ] A.B (0 ms)")
set_tests_properties(gtest_skip PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(NAME setup COMMAND sh -c "exit \${SETUP_STATUS:-0}")
add_test(NAME needs_setup COMMAND true)
set_tests_properties(setup PROPERTIES FIXTURES_SETUP thing)
set_tests_properties(needs_setup PROPERTIES FIXTURES_REQUIRED thing)
CMAKE
steps() { echo "[{\"type\": \"configure\", \"name\": \"$1\"}, {\"type\": \"build\", \"name\": \"$1\"},
                  {\"type\": \"test\", \"name\": \"$1\"}]"; }
cat > "$project/CMakePresets.json" <<JSON
{
  "version": 6,
  "include": ["$source_dir/CMakePresets.json"],
  "configurePresets": [
    {"name": "first", "generator": "Ninja", "binaryDir": "\${sourceDir}/tree-first"},
    {"name": "second", "generator": "Ninja", "binaryDir": "\${sourceDir}/tree-second"}
  ],
  "buildPresets": [
    {"name": "first", "configurePreset": "first"},
    {"name": "second", "configurePreset": "second"}
  ],
  "testPresets": [
    {"name": "first", "inherits": "tests", "configurePreset": "first"},
    {"name": "second", "inherits": "tests", "configurePreset": "second",
     "filter": {"include": {"name": "script_skip"}}}
  ],
  "workflowPresets": [
    {"name": "first", "steps": $(steps first)},
    {"name": "second", "steps": $(steps second)}
  ]
}
JSON

# setup's exit status | the list's lines after its heading, in order
cases=(
  "0|  first    script_skip: no frobnicator here
  first    gtest_skip: needs <a> & \"b\" 'c'
  second   script_skip: no frobnicator here"
  "1|  first    script_skip: no frobnicator here
  first    gtest_skip: needs <a> & \"b\" 'c'
  first    needs_setup: Fixture dependency failed"
)
for case in "${cases[@]}"; do
  setup_status=${case%%|*} expected=${case#*|}
  status=0
  out=$(cd "$project" && SETUP_STATUS=$setup_status "$source_dir/tools/run-tests" first second 2>&1) ||
    status=$?
  if ((setup_status == 0)); then
    ((status == 0)) || fail "all passed, yet exit status $status: $out"
  else
    workflow_status=0
    (cd "$project" && SETUP_STATUS=1 cmake --workflow --preset first > /dev/null 2>&1) ||
      workflow_status=$?
    ((workflow_status != 0)) || fail "the fixture's failing workflow passed"
    ((status == workflow_status)) ||
      fail "a test failed: exit status $status, the workflow's is $workflow_status: $out"
    [[ $out == *"the first workflow failed"* ]] || fail "the failure is not said: $out"
  fi
  list=$(sed -n '/^run-tests: .* not proven on this machine:$/,/^run-tests: /p' <<< "$out" |
           grep '^  ' || true)
  [[ $list == "$expected" ]] || fail "setup exit $setup_status: the list is
$list
expected
$expected
all output:
$out"
  echo "ok: setup exit $setup_status: exit status $status, the list:"
  echo "$list"
done
