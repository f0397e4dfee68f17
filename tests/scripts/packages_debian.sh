#!/usr/bin/env bash
# Builds the Debian packages (debian/) with dpkg-buildpackage from a copy of the sources in
# a scratch folder, checks them with lintian, unpacks them into a scratch root and builds
# the consumer programs of tests/consumer against them: the C program through pkg-config
# and through the CMake package with the shared library, the C++ program through the CMake
# package with the static one, and runs the packaged splitdem.
#
# Needs dpkg-dev, debhelper, lintian, build-essential, cmake and pkg-config. The tests are
# left out of the package build (DEB_BUILD_OPTIONS=nocheck), since they run on their own.
# Usage: tests/scripts/packages_debian.sh [folder to keep the .deb files in]
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
keep_dir=${1:-}
jobs=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "packages_debian: $*" >&2
    exit 1
}

version=$(sed -n 's/^#define FELDO_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9][0-9]*\)$/\2/p' \
    "$source_dir/lib/fldstream.h" | paste -sd.)
package_version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
[ "$package_version" = "$version" ] ||
    fail "debian/changelog is at $package_version, fldstream.h at $version"

# The copy: everything but build trees and the repository itself; the .deb files land in
# its parent folder, $work.
src="$work/feldo-$version"
mkdir "$src"
tar -C "$source_dir" --exclude='./build*' --exclude=./.git --exclude='./obj-*' -cf - . |
    tar -C "$src" -xf -

echo "== dpkg-buildpackage ($jobs jobs, tests off)"
(cd "$src" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" DEB_BUILD_PROFILES=nocheck \
    dpkg-buildpackage -us -uc -b) >"$work/build.log" 2>&1 || {
    tail -50 "$work/build.log"
    fail "dpkg-buildpackage failed"
}
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
changes="$work/feldo_${version}_${arch}.changes"
debs=()
for package in libfeldo1 libfeldo-dev feldo-demo; do
    deb="$work/${package}_${version}_${arch}.deb"
    [ -f "$deb" ] || fail "no package $package"
    debs+=("$deb")
done

echo "== lintian"
lintian --fail-on error "$changes" || fail "lintian reports errors"

echo "== what each package holds"
contents() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./|/|'; }
expect_in() {
    local deb=$1
    shift
    local listing
    listing=$(contents "$deb")
    for path in "$@"; do
        grep -qx -- "$path" <<<"$listing" || fail "$(basename "$deb") lacks $path"
    done
}
lib=/usr/lib/$multiarch
expect_in "${debs[0]}" "$lib/libfeldo.so.$version" "$lib/libfeldo.so.1" \
    /usr/share/doc/libfeldo1/copyright
expect_in "${debs[1]}" /usr/include/fldstream.h "$lib/libfeldo.a" "$lib/libfeldo.so" \
    "$lib/pkgconfig/feldo.pc" "$lib/cmake/feldo/feldoConfig.cmake" \
    "$lib/cmake/feldo/feldo-shared-targets.cmake" "$lib/cmake/feldo/feldo-static-targets.cmake" \
    /usr/share/man/man3/fldstream.3.gz /usr/share/man/man3/fld_get_int.3.gz \
    /usr/share/man/man3/FLD_ERROR_HANDLER.3.gz /usr/share/man/man3/FELDO_VERSION_MAJOR.3.gz
expect_in "${debs[2]}" /usr/bin/splitdem /usr/bin/spandem \
    /usr/share/man/man1/splitdem.1.gz /usr/share/man/man1/spandem.1.gz
if contents "${debs[0]}" | grep '/usr/bin/'; then fail "libfeldo1 holds programs"; fi

root="$work/root"
for deb in "${debs[@]}"; do dpkg -x "$deb" "$root"; done
export LD_LIBRARY_PATH="$root$lib"
consumer="$source_dir/tests/consumer"

# Compares a program's output on tests/consumer/stock.txt with the expected files.
check_run() {
    local program=$1 expected_dir=$2
    (cd "$consumer" && "$program" stock.txt >"$work/out.txt" 2>"$work/err.txt") ||
        fail "$program failed: $(cat "$work/err.txt")"
    cmp -s "$work/out.txt" "$expected_dir/expected.txt" || fail "$program printed $(cat "$work/out.txt")"
    if [ -f "$expected_dir/expected-errors.txt" ]; then
        cmp -s "$work/err.txt" "$expected_dir/expected-errors.txt" ||
            fail "$program reported $(cat "$work/err.txt")"
    fi
}
needs_libfeldo() { readelf -d "$1" | grep 'NEEDED.*libfeldo\.so\.1' >/dev/null; }

echo "== the C consumer through pkg-config"
export PKG_CONFIG_PATH="$root$lib/pkgconfig"
[ "$(pkg-config --modversion feldo)" = "$version" ] || fail "pkg-config gives another version"
# shellcheck disable=SC2046 # the flags are words
cc -std=c11 -Wall -Wextra -Wpedantic -Werror "$consumer/c/stock.c" \
    $(pkg-config --cflags --libs feldo) -o "$work/stock-pc"
needs_libfeldo "$work/stock-pc" || fail "the pkg-config build does not link libfeldo.so.1"
check_run "$work/stock-pc" "$consumer/c"

echo "== the C consumer through the CMake package (shared), the C++ one (static)"
cmake_consumer() {
    local language=$1 program=$2
    shift 2
    cmake -S "$consumer/$language" -B "$work/$language-build" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_PREFIX_PATH="$root/usr" -DFELDO_VERSION="$version" "$@" >"$work/cmake.log" 2>&1 || {
        cat "$work/cmake.log"
        fail "configuring the $language consumer failed"
    }
    cmake --build "$work/$language-build" --parallel "$jobs" >"$work/cmake.log" 2>&1 || {
        cat "$work/cmake.log"
        fail "building the $language consumer failed"
    }
    check_run "$work/$language-build/$program" "$consumer/$language"
}
cmake_consumer c stock
needs_libfeldo "$work/c-build/stock" || fail "feldo::feldo is not the shared library by default"
cmake_consumer cxx stock_totals -DFELDO_SHARED_LIBS=OFF
if needs_libfeldo "$work/cxx-build/stock_totals"; then
    fail "FELDO_SHARED_LIBS=OFF linked the shared library"
fi

echo "== the packaged splitdem"
if readelf -d "$root/usr/bin/splitdem" | grep 'R\(UN\)\?PATH'; then fail "splitdem has a run path"; fi
"$root/usr/bin/splitdem" <"$source_dir/examples/splitdem.txt" >"$work/demo.txt"
grep -q 'String field: Hello, World!' "$work/demo.txt" || fail "the packaged splitdem does not run"

if [ -n "$keep_dir" ]; then
    mkdir -p "$keep_dir"
    cp "${debs[@]}" "$keep_dir"/
fi
echo "packages_debian: libfeldo1, libfeldo-dev and feldo-demo $version built, lintian clean, consumers pass"
