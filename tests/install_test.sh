#!/bin/sh
# Installs the build into a fresh prefix and checks that the program, its man
# page (naming the installed table by this prefix), the default table and
# the bash completion land where the README says, that nothing only a
# package needs comes with them, and that the installed program runs and
# finds its table.
# Usage: install_test.sh CMAKE BUILD_DIR SOURCE_DIR
set -eu
cmake=$1 build=$2 src=$3
prefix=$(mktemp -d "${TMPDIR:-/tmp}/kestrum-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT

fail() { echo "install test: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
[ -x "$prefix/bin/kestrum" ] || fail "bin/kestrum missing or not executable"
sed "s|@datadir@|$prefix/share|g" "$src/doc/kestrum.1" >"$prefix/expected.1"
gzip -dc "$prefix/share/man/man1/kestrum.1.gz" | cmp - "$prefix/expected.1" || fail "man page differs"
gzip -dc "$prefix/share/man/man1/kestrum.1.gz" | grep -q "^\.I $prefix/share/kestrum/convert.cfg\$" ||
    fail "the man page does not name $prefix/share/kestrum/convert.cfg"
cmp "$src/convert.cfg" "$prefix/share/kestrum/convert.cfg" || fail "default table differs"
cmp "$src/aliases" "$prefix/share/kestrum/aliases" || fail "aliases differ"
# What only a Debian package carries stays out of a person's prefix.
for debian in share/doc/kestrum/copyright share/doc/kestrum/changelog.Debian.gz share/lintian; do
    [ ! -e "$prefix/$debian" ] || fail "$debian is installed outside the package build"
done
cmp "$src/doc/kestrum.bash" "$prefix/share/bash-completion/completions/kestrum" || fail "bash completion differs"
cmp "$src/doc/kestrum.zsh" "$prefix/share/zsh/vendor-completions/_kestrum" || fail "zsh completion differs"
cmp "$src/doc/kestrum.fish" "$prefix/share/fish/vendor_completions.d/kestrum.fish" || fail "fish completion differs"

out=$("$prefix/bin/kestrum" --version | head -2) || fail "--version exited $?"
[ "$out" = "kestrum 1.0
Copyright (C) 2026 the Kestrum developers" ] || fail "--version printed '$out'"
grep -qx 'Copyright (c) 2026 the Kestrum developers' "$src/LICENSE" || fail "LICENSE names other holders"
grep -qx 'Copyright: 2026 the Kestrum developers' "$src/debian/copyright" || fail "copyright file names other holders"

# Started from an empty folder with an empty home, it reads its own table,
# also after the whole prefix has moved.
mkdir "$prefix/home" "$prefix/empty"
out=$(cd "$prefix/empty" && HOME=$prefix/home XDG_CONFIG_HOME= "$prefix/bin/kestrum" --check | head -1)
[ "$out" = "Checking $prefix/share/kestrum/convert.cfg" ] || fail "--check read: $out"
mv "$prefix/bin" "$prefix/share" "$prefix/home/"
out=$(cd "$prefix/empty" && HOME=$prefix/home XDG_CONFIG_HOME= "$prefix/home/bin/kestrum" --convert 1 metre | sed -n 2p)
[ "$out" = "kilometre                0.001000000 = 0.001" ] || fail "--convert from a moved prefix printed: $out"
mv "$prefix/home/bin" "$prefix/home/share" "$prefix/"

# The installed aliases answer the names people type; their own add to
# and override them.
out=$(cd "$prefix/empty" && HOME=$prefix/home XDG_CONFIG_HOME= "$prefix/bin/kestrum" --convert 3 ft m)
[ "$out" = "3 foot = 0.9144 metre" ] || fail "installed aliases: $out"
mkdir -p "$prefix/home/.config/kestrum"
printf 'ft = inch\nmine = metre\n' >"$prefix/home/.config/kestrum/aliases"
out=$(cd "$prefix/empty" && HOME=$prefix/home XDG_CONFIG_HOME= "$prefix/bin/kestrum" --convert 3 ft mine)
[ "$out" = "3 inch = 0.0762 metre" ] || fail "own aliases: $out"
out=$(cd "$prefix/empty" && HOME=$prefix/home XDG_CONFIG_HOME= "$prefix/bin/kestrum" --convert 1 km m)
[ "$out" = "1 kilometre = 1000 metre" ] || fail "own aliases hid the installed ones: $out"

status=0
"$prefix/bin/kestrum" --no-such-option >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "an unknown option exited $status, not 2"
echo "installed and ran from $prefix"
