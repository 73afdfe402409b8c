#!/bin/sh
# The man page renders without a single warning, with every formatter on the
# machine (groff and mandoc). Exits 77 (skipped) when neither is there.
# Usage: manpage_test.sh PAGE
set -eu
page=$1
ran=0
if command -v groff >/dev/null; then
    ran=1
    warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || { echo "groff: $warnings" >&2; exit 1; }
fi
if command -v mandoc >/dev/null; then
    ran=1
    mandoc -Tlint -W warning "$page" || exit 1
fi
[ "$ran" -eq 1 ] || { echo "neither groff nor mandoc is installed" >&2; exit 77; }
echo "renders cleanly"
