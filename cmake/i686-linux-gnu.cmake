# Cross build for 32-bit x86 Linux with Debian's g++-i686-linux-gnu. Floating-point
# arithmetic is the compiler's default for the target, x87 (FLT_EVAL_METHOD 2); a build
# for SSE2 arithmetic adds -msse2 -mfpmath=sse to its flags. The programs run on an x86-64
# machine as they are, with Debian's 32-bit runtime (libc6-i386, lib32stdc++6,
# lib32gcc-s1), so no emulator is needed.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(feldo_cross_triplet i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
