# Shortcuts for the everyday commands; the builds use the CMake presets.
.PHONY: test demo asan scalar packages

test:
	cmake --workflow --preset default

demo:
	cmake --preset default
	cmake --build --preset default --target splitdem spandem
	build/demo/splitdem < examples/splitdem.txt
	build/demo/spandem < examples/spandem.txt

asan:
	cmake --workflow --preset asan

scalar:
	cmake --workflow --preset scalar

# The Debian packages and the Windows ZIP, each built in a scratch folder and checked.
packages:
	tests/scripts/packages_debian.sh
	tests/scripts/packages_windows.sh
