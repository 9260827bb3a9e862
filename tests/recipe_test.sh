#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The README and the man page give one recipe for pointing drive C: at a real
# Condor, and it makes what a run makes: the default drive C: private (0700)
# from .local down, and condor/bin a link to the folder of Condor's tools.
#   recipe_test.sh README MAN_PAGE_SOURCE JOBRUNNER [EMULATOR]
set -eu
readme=$1 man_page=$2 jobrunner=$3 emulator=${4:-}
. "$(dirname "$0")/scratch.sh"
scratch_work
fail() { echo "FAIL: $*"; exit 1; }

# The recipe's lines: in the README indented, in the man page after "$ ", with
# groff's \- for a minus.
from_readme=$(grep -E '^ +(\(umask 077 && mkdir|ln -s .*drive_c/condor/bin)' "$readme" | sed 's/^ *//')
from_man=$(grep -E '^\$ (\(umask|ln )' "$man_page" | sed 's/^\$ //; s/\\-/-/g')
[ "$(printf '%s\n' "$from_readme" | wc -l)" -eq 2 ] || fail "the README's recipe: $from_readme"
[ "$from_readme" = "$from_man" ] || fail "the recipes differ:
$from_readme
and the man page's:
$from_man"

# The program's own folders, made by a run in a home of its own, against the
# recipe's, each with a umask that would leave them readable by all.
mode() { stat -c %a "$1"; }
mkdir "$work/run" "$work/recipe"
(umask 022 && env -u JOBRUNNER_DRIVE_C -u XDG_DATA_HOME HOME="$work/run" \
  $emulator "$jobrunner" 0 > /dev/null 2>&1) || true
(umask 022 && HOME="$work/recipe" sh -c "$from_readme")
for folder in .local .local/share .local/share/jobrunner .local/share/jobrunner/drive_c; do
  [ "$(mode "$work/run/$folder")" = 700 ] || fail "a run made ~/$folder $(mode "$work/run/$folder")"
  [ "$(mode "$work/recipe/$folder")" = 700 ] ||
    fail "the recipe made ~/$folder $(mode "$work/recipe/$folder")"
done
condor=$work/recipe/.local/share/jobrunner/drive_c/condor
[ "$(mode "$condor")" = 700 ] || fail "the recipe made condor $(mode "$condor")"
[ "$(readlink "$condor/bin")" = /usr/bin ] || fail "condor/bin is no link to /usr/bin"
echo "the README's and the man page's recipe are one, and make what a run makes"
