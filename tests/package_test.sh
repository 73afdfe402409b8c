#!/bin/sh
# Builds the Debian package from the build folder and checks it: the files
# where Debian expects them, the metadata with the ncurses runtime among the
# dependencies, the packaged program answering --version, and lintian
# --pedantic finding no error and no warning (its whole report is printed).
# Exits 77 (skipped) on a machine without dpkg-deb or lintian.
# Usage: package_test.sh CPACK BUILD_DIR SOURCE_DIR
set -eu
cpack=$1 build=$2 src=$3
command -v dpkg-deb >/dev/null || { echo "dpkg-deb is not installed" >&2; exit 77; }
command -v lintian >/dev/null || { echo "lintian is not installed" >&2; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrum-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "package test: $*" >&2; exit 1; }

"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/log" 2>&1 ||
    { cat "$work/log" >&2; fail "cpack failed"; }
set -- "$work"/kestrum_*.deb
[ -f "$1" ] || fail "no package in $work"
deb=$1

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for path in ./usr/bin/kestrum ./usr/share/man/man1/kestrum.1.gz ./usr/share/kestrum/convert.cfg \
    ./usr/share/doc/kestrum/copyright ./usr/share/doc/kestrum/changelog.Debian.gz \
    ./usr/share/bash-completion/completions/kestrum; do
    echo "$contents" | grep -qx "$path" || fail "$path is not in the package"
done
echo "$contents" | grep -v '^\./usr/' | grep -q . && fail "files outside /usr: $contents"

[ "$(dpkg-deb -f "$deb" Package)" = kestrum ] || fail "wrong package name"
[ "$(dpkg-deb -f "$deb" Version)" = 1.0-1 ] || fail "version is $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
echo "$depends" | grep -q 'libncursesw6' || fail "no ncurses runtime in Depends: $depends"

dpkg-deb -x "$deb" "$work/root"
cmp "$src/convert.cfg" "$work/root/usr/share/kestrum/convert.cfg" || fail "default table differs"
sed 's|@datadir@|/usr/share|g' "$src/doc/kestrum.1" >"$work/expected.1"
gzip -dc "$work/root/usr/share/man/man1/kestrum.1.gz" | cmp - "$work/expected.1" || fail "man page differs"
cmp "$src/packaging/copyright" "$work/root/usr/share/doc/kestrum/copyright" || fail "copyright file differs"
out=$("$work/root/usr/bin/kestrum" --version | head -1) || fail "packaged program exited $?"
[ "$out" = "kestrum 1.0" ] || fail "--version printed '$out'"
# The changelog's newest entry is this very version.
gzip -dc "$work/root/usr/share/doc/kestrum/changelog.Debian.gz" | head -1 | grep -q "^kestrum ($(dpkg-deb -f "$deb" Version)) " ||
    fail "changelog.Debian.gz does not begin with this version"

# lintian as strict as it goes; E: and W: lines fail the test.
lintian --pedantic --info --display-experimental --show-overrides "$deb" >"$work/lintian" 2>&1 || true
cat "$work/lintian"
grep -E '^[EW]: ' "$work/lintian" && fail "lintian reports errors or warnings"
echo "$(basename "$deb"): Depends: $depends"
