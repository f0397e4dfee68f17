# GoogleTest for the tests: the installed one (Debian: libgtest-dev), or its sources named
# with FELDO_GTEST_SOURCE_DIR, which tests/CMakeLists.txt builds (a cross build takes
# Debian's source package, /usr/src/googletest). Sets FELDO_HAVE_GTEST.
#
# Without it the project still configures, with the tests off, so that the library, the
# demonstration programs and the install need nothing more than a compiler and CMake; the
# tests' absence is said at configure time and is the one failing test of ctest, so that a
# test run cannot pass without having run the tests.
set(FELDO_GTEST_SOURCE_DIR "" CACHE PATH "GoogleTest sources to build instead of an installed GoogleTest")

set(FELDO_GTEST_PACKAGE libgtest-dev)
set(FELDO_HAVE_GTEST OFF)
if(FELDO_GTEST_SOURCE_DIR)
  if(NOT EXISTS ${FELDO_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "FELDO_GTEST_SOURCE_DIR=${FELDO_GTEST_SOURCE_DIR} holds no GoogleTest sources")
  endif()
  set(FELDO_HAVE_GTEST ON)
else()
  find_package(GTest)
  if(GTest_FOUND)
    set(FELDO_HAVE_GTEST ON)
  endif()
endif()

function(feldo_report_missing_gtest)
  set(text "GoogleTest was not found (Debian package ${FELDO_GTEST_PACKAGE}): the tests are off")
  message(WARNING "${text}. The library and the demonstration programs build as usual; "
    "install ${FELDO_GTEST_PACKAGE} and configure again for the tests, or configure with "
    "-DFELDO_BUILD_TESTS=OFF to leave them out without this warning.")
  add_test(NAME googletest_missing COMMAND ${CMAKE_COMMAND} -E echo
    "${text}; install ${FELDO_GTEST_PACKAGE} and configure again")
  set_tests_properties(googletest_missing PROPERTIES FAIL_REGULAR_EXPRESSION "GoogleTest")
endfunction()

# Registers the GoogleTest program TARGET with CTest: each of its test cases as a test of
# its own, found when ctest runs (ENVIRONMENT and PREFIX as gtest_discover_tests takes them).
# Under an emulator (qemu-user, wine) each start of a program costs from a twentieth of a
# second to half a second, more than most cases take, and the discovery itself is a start:
# there the program is one test, PREFIX then TARGET, that runs all of its cases. A failing
# case is named in that test's output.
function(feldo_add_gtest target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PREFIX" "ENVIRONMENT")
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    add_test(NAME ${arg_PREFIX}${target} COMMAND ${target})
    if(arg_ENVIRONMENT)
      set_tests_properties(${arg_PREFIX}${target} PROPERTIES ENVIRONMENT "${arg_ENVIRONMENT}")
    endif()
  else()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      TEST_PREFIX "${arg_PREFIX}" PROPERTIES ENVIRONMENT "${arg_ENVIRONMENT}")
  endif()
endfunction()
