#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The README's apt-get line names exactly the packages CI installs: a new
# machine set up from the README has what the tests need, and nothing is
# named that CI never proves.
#   package_list_test.sh README CI_SCRIPT
set -euo pipefail
readme=$1 ci=$2
fail() { echo "FAIL: $*"; exit 1; }

# The README's list for every test: its last "apt-get install" command and
# its continuation lines (the first is the short list of a user's build).
from_readme=$(awk '/^    apt-get install / { on = 1; block = "" }
                   on { block = block $0 "\n"; if ($0 !~ /\\$/) on = 0 }
                   END { printf "%s", block }' "$readme" |
                sed 's/apt-get install//; s/\\$//' | tr -s ' ' '\n' | grep . | sort)
[[ -n $from_readme ]] || fail "no apt-get install command in the README"
from_ci=$(awk '/^packages=\(/ { on = 1 } on { print; if ($0 ~ /\)/) exit }' "$ci" |
            sed 's/packages=(//; s/)//' | tr -s ' ' '\n' | grep . | sort)
[[ -n $from_ci ]] || fail "no packages=( ... ) list in $ci"
[[ $(uniq -d <<< "$from_readme") == "" ]] || fail "named twice in the README: $(uniq -d <<< "$from_readme")"
if [[ $from_readme != "$from_ci" ]]; then
  diff <(echo "$from_readme") <(echo "$from_ci") | sed 's/^</  only in the README:/; s/^>/  only in CI:/' |
    grep only || true
  fail "the README's package list is not CI's"
fi
echo "ok: the README and CI name the same packages"
