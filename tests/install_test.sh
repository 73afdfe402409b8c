#!/bin/sh
# Installs the build into a fresh prefix and checks that the program, its man
# page and the default table land where the README says, and that the
# installed program runs.
# Usage: install_test.sh CMAKE BUILD_DIR SOURCE_DIR
set -eu
cmake=$1 build=$2 src=$3
prefix=$(mktemp -d "${TMPDIR:-/tmp}/kestrum-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT

fail() { echo "install test: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
[ -x "$prefix/bin/kestrum" ] || fail "bin/kestrum missing or not executable"
cmp "$src/doc/kestrum.1" "$prefix/share/man/man1/kestrum.1" || fail "man page differs"
cmp "$src/convert.cfg" "$prefix/share/kestrum/convert.cfg" || fail "default table differs"
cmp "$src/doc/kestrum.bash" "$prefix/share/bash-completion/completions/kestrum" || fail "bash completion differs"

out=$("$prefix/bin/kestrum" --version) || fail "--version exited $?"
[ "$out" = "kestrum 1.0" ] || fail "--version printed '$out'"

status=0
"$prefix/bin/kestrum" --no-such-option >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "an unknown option exited $status, not 2"
echo "installed and ran from $prefix"
