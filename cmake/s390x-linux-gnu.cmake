# Cross build for IBM Z Linux (s390x, big-endian) with Debian's g++-s390x-linux-gnu. The
# programs run under qemu-user with the cross tree as the target's root for its
# libraries: CMAKE_CROSSCOMPILING_EMULATOR "qemu-s390x;-L;/usr/s390x-linux-gnu".
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(feldo_cross_triplet s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
