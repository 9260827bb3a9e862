#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The man page renders with no warning at all, from groff and from man, and
# lexgrog finds its NAME line; no word of it is hyphenated across lines at
# any usual width (paths and names stay whole); its DIAGNOSTICS name exactly
# the README's exit-status lines.
#   man_page_test.sh MAN_PAGE README
set -eu
page=$1 readme=$2
fail() { printf 'FAIL: %s\n' "$*"; exit 1; }
warnings=$(groff -ww -man -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff: $warnings"
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 > /dev/null)
[ -z "$warnings" ] || fail "man --warnings: $warnings"
lexgrog "$page" | grep -q ': "jobrunner - ' || fail "lexgrog: $(lexgrog "$page" 2>&1)"
MANWIDTH=80 man -l "$page" 2>&1 | grep -q 'EXIT STATUS' || fail "no EXIT STATUS"
for width in 60 80 100 132; do
  # groff marks a word it hyphenated with U+2010 at the line's end.
  broken=$(MANWIDTH=$width man -E UTF-8 -l "$page" 2>/dev/null | grep -n "$(printf '\342\200\220')\$" || true)
  [ -z "$broken" ] || fail "words broken across lines at width $width: $broken"
done
diagnostics=$(GROFF_NO_SGR=1 groff -man -Tascii -P-cbou -rLL=300n "$page" |
                sed -n '/^DIAGNOSTICS/,/^[A-Z]/p' | sed -n 's/^ *\(jobrunner: .*\)$/\1/p')
listed=$(awk '/^### Exit status/ { on = 1; next } on && /^#/ { exit }
              on && /^    jobrunner: / { sub(/^    /, ""); print }' "$readme")
[ -n "$listed" ] || fail "the README lists no exit-status lines"
[ "$diagnostics" = "$listed" ] || fail "the man page's DIAGNOSTICS and the README's lines differ:
$(printf '%s\n' "$diagnostics" > "${TMPDIR:-/tmp}/man-diag.$$"; printf '%s\n' "$listed" |
  diff "${TMPDIR:-/tmp}/man-diag.$$" - || true; rm -f "${TMPDIR:-/tmp}/man-diag.$$")"
echo "man page renders cleanly, breaks no word, and lists the README's diagnostics"
