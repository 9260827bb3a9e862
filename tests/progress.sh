# SPDX-License-Identifier: Apache-2.0
# Sourced by the shell tests whose long part runs a minute or more in
# silence: ctest shows a test's output only once it has ended.
#
#   progress LINE   says LINE in the test's output and, where the test
#                   command runs on a terminal, on that terminal at once
progress() {
  echo "$*"
  { printf '%s\n' "$*" > /dev/tty; } 2> /dev/null || true
}
