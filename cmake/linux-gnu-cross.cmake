# The part that the Linux cross toolchain files share: Debian's cross compilers for the
# target named by feldo_cross_triplet (g++-<triplet>), with headers and libraries from
# their tree, /usr/<triplet>. Included by the toolchain files beside this one, which set
# CMAKE_SYSTEM_PROCESSOR and feldo_cross_triplet first.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${feldo_cross_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${feldo_cross_triplet}-g++)

# Libraries and headers come from the cross tree only; packages also from the prefixes a
# project names (CMAKE_PREFIX_PATH), where a build of FELDO for the target may be installed.
set(CMAKE_FIND_ROOT_PATH /usr/${feldo_cross_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
