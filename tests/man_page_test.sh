#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The man page renders with no warning at all.
set -eu
warnings=$(groff -ww -man -z "$1" 2>&1)
[ -z "$warnings" ] || { printf '%s\n' "$warnings"; exit 1; }
MANWIDTH=80 man -l "$1" 2>&1 | grep -q 'EXIT STATUS'
echo "man page renders cleanly"
