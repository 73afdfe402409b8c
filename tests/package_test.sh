#!/bin/sh
# Builds the Debian package twice with dpkg-buildpackage, from two copies of
# the source in two folders of different names and at two different times,
# and checks that the two give the very same bytes; then that lintian
# --pedantic on the .changes finds no error and no warning (its whole report
# is printed), that the files are where Debian expects them, that the
# program uses the system's ncurses and needs no C++ runtime, and that no
# build folder shows in what was built. The first build runs the tests in
# dh_auto_test; the second leaves them out (nocheck), which must not change
# a byte of the package either.
# Usage: package_test.sh SOURCE_DIR [JOBS]
set -eu
src=$(cd "$1" && pwd) jobs=${2:-$(nproc)}
for tool in dpkg-buildpackage dh lintian; do
    command -v $tool >/dev/null || { echo "$tool is not installed" >&2; exit 77; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrum-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "package test: $*" >&2; exit 1; }

# The files of the checkout as they stand, without build folders or what
# git ignores.
copy() {
    mkdir -p "$1"
    (cd "$src" && git ls-files -z --cached --others --exclude-standard |
        xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
        tar --null -T - -cf -) | tar -C "$1" -xf -
}

build() {
    dir=$1
    shift
    (cd "$dir" && env "$@" dpkg-buildpackage -us -uc -b -J"$jobs") >"$dir.log" 2>&1 ||
        { tail -n 60 "$dir.log" >&2; fail "dpkg-buildpackage failed in $dir (log above)"; }
}

copy "$work/a/kestrum"
build "$work/a/kestrum" DEB_BUILD_OPTIONS=
# Another folder, another name and depth, fresh file times, a later time.
copy "$work/b/other/place/kestrum-1.0"
find "$work/b" -exec touch {} +
sleep 2
build "$work/b/other/place/kestrum-1.0" DEB_BUILD_OPTIONS=nocheck

version=$(cd "$src" && dpkg-parsechangelog -S Version)
arch=$(dpkg --print-architecture)
for name in kestrum kestrum-dbgsym; do
    a=$work/a/${name}_${version}_$arch.deb b=$work/b/other/place/${name}_${version}_$arch.deb
    [ -f "$a" ] && [ -f "$b" ] || fail "no ${name} package built"
    sha256sum "$a" "$b" | sed "s|$work/||"
    cmp "$a" "$b" || fail "the two builds of $name differ"
done
grep -q 'dh_auto_test' "$work/a/kestrum.log" || fail "the first build ran no tests"
grep -q '100% tests passed' "$work/a/kestrum.log" || fail "the first build's tests did not pass"

# lintian as strict as it goes; E: and W: lines fail the test.
changes=$work/a/kestrum_${version}_$arch.changes
lintian --pedantic --info --display-experimental --show-overrides "$changes" >"$work/lintian" 2>&1 || true
echo "lintian --pedantic on $(basename "$changes"):"
cat "$work/lintian"
grep -E '^[EW]: ' "$work/lintian" && fail "lintian reports errors or warnings"

deb=$work/a/kestrum_${version}_$arch.deb
contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for path in ./usr/bin/kestrum ./usr/share/man/man1/kestrum.1.gz ./usr/share/kestrum/convert.cfg \
    ./usr/share/doc/kestrum/copyright ./usr/share/doc/kestrum/changelog.Debian.gz \
    ./usr/share/bash-completion/completions/kestrum ./usr/share/zsh/vendor-completions/_kestrum \
    ./usr/share/fish/vendor_completions.d/kestrum.fish ./usr/share/lintian/overrides/kestrum; do
    echo "$contents" | grep -qx "$path" || fail "$path is not in the package"
done
echo "$contents" | grep -v '^\./usr/' | grep -v '^\./$' | grep -q . && fail "files outside /usr: $contents"
[ "$(dpkg-deb -f "$deb" Package)" = kestrum ] || fail "wrong package name"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libncursesw6 libtinfo6; do
    echo "$depends" | grep -q "$lib" || fail "$lib is not in Depends: $depends"
done

root=$work/root
dpkg-deb -x "$deb" "$root"
dpkg-deb -x "$work/a/kestrum-dbgsym_${version}_$arch.deb" "$root"
ldd "$root/usr/bin/kestrum" >"$work/ldd"
cat "$work/ldd"
# The program needs no C++ runtime, neither as a shared library nor as a
# copy of one inside it (whose messages would be there).
grep -q 'libstdc++' "$work/ldd" && fail "libstdc++ is linked: the program should need none"
grep -qa 'basic_string::' "$root/usr/bin/kestrum" && fail "a copy of the C++ runtime is inside the program"
# Neither build's folder is written into the program, its debugging
# symbols or its man page.
grep -rlaF -e "$work/a" -e "$work/b" "$root" && fail "a build folder is written into the files above"
cmp "$src/convert.cfg" "$root/usr/share/kestrum/convert.cfg" || fail "default table differs"
sed 's|@datadir@|/usr/share|g' "$src/doc/kestrum.1" >"$work/expected.1"
gzip -dc "$root/usr/share/man/man1/kestrum.1.gz" | cmp - "$work/expected.1" || fail "man page differs"
cmp "$src/debian/copyright" "$root/usr/share/doc/kestrum/copyright" || fail "copyright file differs"
out=$("$root/usr/bin/kestrum" --version | head -1) || fail "packaged program exited $?"
[ "$out" = "kestrum ${version%-*}" ] || fail "--version printed '$out'"
gzip -dc "$root/usr/share/doc/kestrum/changelog.Debian.gz" | head -1 | grep -q "^kestrum ($version) " ||
    fail "changelog.Debian.gz does not begin with this version"
echo "kestrum_${version}_$arch.deb: Depends: $depends"
