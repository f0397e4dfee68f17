# Cross build for 64-bit Arm Linux with Debian's g++-aarch64-linux-gnu. The programs run
# under qemu-user with the cross tree as the target's root for its libraries:
# CMAKE_CROSSCOMPILING_EMULATOR "qemu-aarch64;-L;/usr/aarch64-linux-gnu".
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(feldo_cross_triplet aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
