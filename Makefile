# Shortcuts for the everyday commands; all use the CMake presets.
.PHONY: test demo asan scalar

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
