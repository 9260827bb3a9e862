#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The README's test command on a small project of a few workflows that takes
# the test presets' JUnit setting from this project's CMakePresets.json: the
# closing list names each skipped or not-run test with its reason (a
# GoogleTest skip's message, XML decoded, the name without its GetParam()
# tail; a script's "skipped:" line; a failed fixture) and each case a
# passing test left unchecked (its "not proven:" line), and nothing else; a
# line says how many tests each workflow ran, and one names each workflow
# that ran none (one that failed before its tests, one whose only test
# skipped); the tests that Wine needed a second start for are named; the
# verdict comes last, naming each failed test. When a workflow fails, the
# workflows after it still run, the list still comes, and the exit status is
# that of the first that failed.
#   run_tests_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
. "$(dirname "$0")/scratch.sh"
scratch_work
fail() { echo "FAIL: $*"; exit 1; }

project=$work/project
mkdir "$project"
cat > "$project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(fixture NONE)
if(FAIL_CONFIGURE)
  message(FATAL_ERROR "this workflow fails before its tests")
endif()
enable_testing()
add_test(NAME passes COMMAND true)
add_test(NAME script_skip COMMAND sh -c "echo starting; echo 'skipped: no frobnicator here'; exit 77")
set_tests_properties(script_skip PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME gtest_skip COMMAND printf "%s\\n" "[ RUN      ] A.B" "a_test.cpp:3: Skipped"
         "needs <a> & \"b\" 'c'" "[  SKIPPED ] A.B (0 ms)")
set_tests_properties(gtest_skip PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(NAME "Cases/Param.Skips/Full  # GetParam() = Full"
         COMMAND printf "%s\\n" "a_test.cpp:9: Skipped" "no full disk here" "[  SKIPPED ] Param (0 ms)")
set_tests_properties("Cases/Param.Skips/Full  # GetParam() = Full" PROPERTIES
                     SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(NAME in_part COMMAND sh -c "echo 'ok: one case'; echo 'not proven: other_case: needs root'")
add_test(NAME started_twice
         COMMAND sh -c "echo 'wine-test: second start of started_twice: Wine did not start it' >&2")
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
    {"name": "second", "generator": "Ninja", "binaryDir": "\${sourceDir}/tree-second"},
    {"name": "broken", "generator": "Ninja", "binaryDir": "\${sourceDir}/tree-broken",
     "cacheVariables": {"FAIL_CONFIGURE": "ON"}},
    {"name": "lone", "generator": "Ninja", "binaryDir": "\${sourceDir}/tree-lone"},
    {"name": "clean", "generator": "Ninja", "binaryDir": "\${sourceDir}/tree-clean"}
  ],
  "buildPresets": [
    {"name": "first", "configurePreset": "first"},
    {"name": "second", "configurePreset": "second"},
    {"name": "broken", "configurePreset": "broken"},
    {"name": "lone", "configurePreset": "lone"},
    {"name": "clean", "configurePreset": "clean"}
  ],
  "testPresets": [
    {"name": "first", "inherits": "tests", "configurePreset": "first"},
    {"name": "second", "inherits": "tests", "configurePreset": "second",
     "filter": {"include": {"name": "^(passes|script_skip)$"}}},
    {"name": "broken", "inherits": "tests", "configurePreset": "broken"},
    {"name": "lone", "inherits": "tests", "configurePreset": "lone",
     "filter": {"include": {"name": "^script_skip$"}}},
    {"name": "clean", "inherits": "tests", "configurePreset": "clean",
     "filter": {"include": {"name": "^passes$"}}}
  ],
  "workflowPresets": [
    {"name": "first", "steps": $(steps first)},
    {"name": "second", "steps": $(steps second)},
    {"name": "broken", "steps": $(steps broken)},
    {"name": "lone", "steps": $(steps lone)},
    {"name": "clean", "steps": $(steps clean)}
  ]
}
JSON

# The workflows run's output, line by line, from the list's heading on.
summary() { sed -n '/^run-tests: /,$p' <<< "$1"; }

# check NAME EXPECTED_STATUS EXPECTED_SUMMARY SETUP_STATUS WORKFLOW...: runs
# the test command and compares its exit status and its closing lines.
check() {
  local name=$1 expected_status=$2 expected=$3 setup_status=$4
  shift 4
  local status=0 out
  out=$(cd "$project" && SETUP_STATUS=$setup_status "$source_dir/tools/run-tests" "$@" 2>&1) ||
    status=$?
  ((status == expected_status)) || fail "$name: exit status $status, not $expected_status: $out"
  [[ $(summary "$out") == "$expected" ]] || fail "$name: the closing lines are
$(summary "$out")
expected
$expected
all output:
$out"
  echo "ok: $name: exit status $status, the closing lines:"
  summary "$out"
}

# A workflow's own exit status when it fails.
workflow_status() {
  local status=0
  (cd "$project" && SETUP_STATUS=${2:-0} cmake --workflow --preset "$1" > /dev/null 2>&1) || status=$?
  ((status != 0)) || fail "the $1 workflow was to fail, and passed"
  echo "$status"
}
fixture_failed=$(workflow_status first 1)
configure_failed=$(workflow_status broken)

# The first workflow's skips, the case its test in_part left unchecked, and
# its test whose fixture failed.
first_skips="  first    script_skip: no frobnicator here
  first    gtest_skip: needs <a> & \"b\" 'c'
  first    Cases/Param.Skips/Full: no full disk here
  first    in_part, a case of it: other_case: needs root"
first_not_run="$first_skips
  first    needs_setup: Fixture dependency failed"
second_start="run-tests: 1 test needed a second start, since Wine did not start its program the first time:
  first    started_twice"

check "all passed, with skips" 0 "run-tests: 4 tests skipped or not run, and 1 case that tests which ran left unchecked, so not proven on this machine:
$first_skips
  second   script_skip: no frobnicator here
run-tests: tests run: 5 in first, 1 in second
$second_start
run-tests: all 6 tests passed; 4 tests not run here; 1 case left unchecked (listed above)" 0 first second

check "a fixture failed in the first workflow, and the second still ran" "$fixture_failed" \
  "run-tests: 5 tests skipped or not run, and 1 case that tests which ran left unchecked, so not proven on this machine:
$first_not_run
  second   script_skip: no frobnicator here
run-tests: tests run: 4 in first, 1 in second
$second_start
run-tests: the first workflow failed (exit status $fixture_failed)
run-tests: 1 of 5 tests failed:
  first    setup" 1 first second

check "a workflow failed before its tests; the ones after it ran, one failing" "$configure_failed" \
  "run-tests: 5 tests skipped or not run, and 1 case that tests which ran left unchecked, so not proven on this machine:
$first_not_run
  lone     script_skip: no frobnicator here
run-tests: tests run: 0 in broken, 4 in first, 0 in lone
run-tests: the broken workflow ran no test: it left no test-results/broken.xml (it failed before any test ran)
run-tests: the lone workflow ran no test
$second_start
run-tests: the broken workflow failed (exit status $configure_failed)
run-tests: the first workflow failed (exit status $fixture_failed)
run-tests: 1 of 4 tests failed:
  first    setup" 1 broken first lone

check "a workflow failed before its tests, and no test failed" "$configure_failed" \
  "run-tests: tests run: 0 in broken, 1 in clean
run-tests: the broken workflow ran no test: it left no test-results/broken.xml (it failed before any test ran)
run-tests: the broken workflow failed (exit status $configure_failed)
run-tests: failed: no test failed of the 1 that ran, but a workflow failed before its tests ended" 0 broken clean

check "nothing skipped" 0 "run-tests: tests run: 1 in clean
run-tests: the one test run passed, and none was skipped" 0 clean
