#!/usr/bin/env bash
# Builds the ZIP for 64-bit Windows with MinGW-w64 and CPack: the DLL with its import
# library, the static library, the header, the CMake package (an export file for each
# kind) and feldo.pc, from two build trees (one kind of library each; the ZIP's feldo.pc is
# the DLL's). Then unpacks it and builds the consumer programs of tests/consumer against
# it: the C++ program with x86_64-w64-mingw32-g++-posix by hand against the DLL, and
# through the CMake package both the C program with the DLL and the C++ one with the static
# library; each runs under wine, in a wine prefix of its own in a scratch folder.
#
# Needs g++-mingw-w64-x86-64-posix, wine, cmake. Usage:
#   tests/scripts/packages_windows.sh [folder to keep the ZIP in]
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
keep_dir=${1:-}
jobs=$(nproc)
work=$(mktemp -d)
export WINEPREFIX="$work/wine" WINEDEBUG=-all
wine_started=0
cleanup() {
    if [ "$wine_started" = 1 ]; then wineserver -k 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "packages_windows: $*" >&2
    exit 1
}
quietly() {
    "$@" >"$work/step.log" 2>&1 || {
        cat "$work/step.log"
        fail "failed: $*"
    }
}

# wine prepares its prefix while the builds run. One wine server stays up, so that the
# processes wine starts for itself do not hold a program's output open.
mkdir -p "$WINEPREFIX"
wineserver -p
wine_started=1
wineboot --init >"$work/wineboot.log" 2>&1 &
wineboot_pid=$!

toolchain="$source_dir/cmake/mingw-w64-x86_64.cmake"
common=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
    -DFELDO_BUILD_TESTS=OFF -DFELDO_BUILD_DEMO=OFF)
echo "== MinGW-w64 builds: static library, DLL ($jobs jobs)"
quietly cmake -S "$source_dir" -B "$work/static" "${common[@]}" -DBUILD_SHARED_LIBS=OFF
quietly cmake -S "$source_dir" -B "$work/shared" "${common[@]}" -DBUILD_SHARED_LIBS=ON \
    -DFELDO_PACKAGE_OTHER_BUILD="$work/static"
quietly cmake --build "$work/static" --parallel "$jobs"
quietly cmake --build "$work/shared" --parallel "$jobs"

echo "== cpack -G ZIP"
(cd "$work/shared" && quietly cpack -G ZIP -B "$work/package")
zips=("$work"/package/feldo-*-win64.zip)
[ -f "${zips[0]}" ] || fail "cpack made no feldo-*-win64.zip"
zip_file=${zips[0]}
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip_file")
prefix=$(echo "$work"/unpacked/feldo-*-win64)
for path in bin/libfeldo.dll lib/libfeldo.dll.a lib/libfeldo.a include/fldstream.h \
    lib/cmake/feldo/feldoConfig.cmake lib/cmake/feldo/feldoConfigVersion.cmake \
    lib/cmake/feldo/feldo-shared-targets.cmake lib/cmake/feldo/feldo-static-targets.cmake \
    lib/pkgconfig/feldo.pc share/doc/feldo/LICENSE share/man/man3/fldstream.3; do
    [ -f "$prefix/$path" ] || fail "the ZIP lacks $path"
done
[ ! -e "$prefix/bin/splitdem.exe" ] || fail "the ZIP holds the demonstration programs"

consumer="$source_dir/tests/consumer"
wait "$wineboot_pid" || {
    cat "$work/wineboot.log"
    fail "wineboot failed"
}
export WINEPATH="$prefix/bin"
# Runs a program under wine on tests/consumer/stock.txt and compares its output, read
# with "\n" line ends, with the expected files.
check_run() {
    local program=$1 expected_dir=$2
    (cd "$consumer" && wine "$program" stock.txt >"$work/out.txt" 2>"$work/err.txt") ||
        fail "$program failed: $(cat "$work/err.txt")"
    tr -d '\r' <"$work/out.txt" | cmp -s - "$expected_dir/expected.txt" ||
        fail "$program printed $(cat "$work/out.txt")"
    if [ -f "$expected_dir/expected-errors.txt" ]; then
        tr -d '\r' <"$work/err.txt" | cmp -s - "$expected_dir/expected-errors.txt" ||
            fail "$program reported $(cat "$work/err.txt")"
    fi
}
imports_dll() { x86_64-w64-mingw32-objdump -p "$1" | grep 'DLL Name: libfeldo\.dll' >/dev/null; }

# The compiler's runtime linked in (-static), as the toolchain file does; the import library
# is named by its path, since -static would take libfeldo.a for -lfeldo.
echo "== the C++ consumer by hand with x86_64-w64-mingw32-g++-posix, against the DLL"
x86_64-w64-mingw32-g++-posix -std=c++17 -Wall -Wextra -Wpedantic -Werror -DFELDO_SHARED \
    -I"$prefix/include" "$consumer/cxx/stock_totals.cpp" "$prefix/lib/libfeldo.dll.a" \
    -static -o "$work/stock_totals.exe"
imports_dll "$work/stock_totals.exe" || fail "stock_totals.exe does not import libfeldo.dll"
check_run "$work/stock_totals.exe" "$consumer/cxx"

echo "== through the CMake package: the C consumer (DLL), the C++ consumer (static)"
version=$(sed -n 's/^Version: //p' "$prefix/lib/pkgconfig/feldo.pc")
cmake_consumer() {
    local language=$1 program=$2
    shift 2
    quietly cmake -S "$consumer/$language" -B "$work/$language-build" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$prefix" \
        -DFELDO_VERSION="$version" "$@"
    quietly cmake --build "$work/$language-build" --parallel "$jobs"
    check_run "$work/$language-build/$program.exe" "$consumer/$language"
}
cmake_consumer c stock
imports_dll "$work/c-build/stock.exe" || fail "feldo::feldo is not the DLL by default"
cmake_consumer cxx stock_totals -DFELDO_SHARED_LIBS=OFF
if imports_dll "$work/cxx-build/stock_totals.exe"; then
    fail "FELDO_SHARED_LIBS=OFF linked the DLL"
fi

if [ -n "$keep_dir" ]; then
    mkdir -p "$keep_dir"
    cp "$zip_file" "$keep_dir"/
fi
echo "packages_windows: $(basename "$zip_file") built, consumers pass under wine"
