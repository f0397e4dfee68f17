# Uses FELDO the way another project does, outside this build tree (cmake -P script).
#
# MODE static or shared: configures FELDO from its sources with that kind of library
#   (the shared one with the demonstration programs installed, the static one without),
#   installs it into a fresh prefix, checks what was installed (and, for the shared
#   library, its SONAME and that only the public symbols are exported), then builds and
#   runs the consumers against the install: a C11 program through pkg-config and through
#   a C-only CMake project, a C++17 program with find_package(feldo CONFIG), and the C++
#   example of the C++ layer through pkg-config and find_package.
# MODE fetch: builds the C++17 consumer and the C++ example with FELDO taken in by
#   FetchContent from its sources, and checks that none of FELDO's own tests or programs
#   came along.
# MODE no_gtest: configures FELDO as on a machine without GoogleTest, which must work with
#   the tests off and a warning that names the package; the demonstration programs build,
#   and ctest fails with the package's name.
# MODE subdirectory: builds the C11 consumer with FELDO taken in by add_subdirectory and
#   flags of the consumer's own, and checks that no FELDO warning flag reaches a compile
#   line and that the internal header is out of the consumer's reach.
#
# Variables: MODE, FELDO_SOURCE_DIR, FELDO_VERSION, WORK_DIR, C_COMPILER, CXX_COMPILER,
# GENERATOR, CTEST_COMMAND; for a cross build also TOOLCHAIN_FILE, EMULATOR (the programs
# run through it, wine for Windows), EXE_SUFFIX and OBJDUMP. A Windows program writes its
# lines with "\r\n", which the checks read as "\n".
cmake_minimum_required(VERSION 3.25)

set(consumer_dir ${CMAKE_CURRENT_LIST_DIR})
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# Runs a command; stops the test with its output when it fails. OUTPUT and ERROR name
# variables that receive standard output and standard error.
function(run)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "WORKING_DIRECTORY;OUTPUT;ERROR" "COMMAND")
  if(NOT arg_WORKING_DIRECTORY)
    set(arg_WORKING_DIRECTORY ${WORK_DIR})
  endif()
  execute_process(COMMAND ${arg_COMMAND} WORKING_DIRECTORY ${arg_WORKING_DIRECTORY}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    string(JOIN " " line ${arg_COMMAND})
    message(FATAL_ERROR "${line}\nfailed (${status}):\n${out}\n${err}")
  endif()
  if(arg_OUTPUT)
    set(${arg_OUTPUT} "${out}" PARENT_SCOPE)
  endif()
  if(arg_ERROR)
    set(${arg_ERROR} "${err}" PARENT_SCOPE)
  endif()
endfunction()

function(expect_text what actual expected_file)
  file(READ ${expected_file} expected)
  string(REPLACE "\r\n" "\n" actual "${actual}")
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "${what} differs from ${expected_file}:\n--- got\n${actual}--- expected\n${expected}")
  endif()
endfunction()

if(TOOLCHAIN_FILE)
  set(compilers -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE})
else()
  set(compilers -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
endif()
set(windows OFF)
if(EXE_SUFFIX STREQUAL ".exe")
  set(windows ON)
endif()

# Checks what a consumer program writes when run on stock.txt.
function(check_run program expected_dir)
  run(COMMAND ${EMULATOR} ${program}${EXE_SUFFIX} stock.txt WORKING_DIRECTORY ${consumer_dir}
      OUTPUT out ERROR err)
  expect_text("${program} output" "${out}" ${expected_dir}/expected.txt)
  if(EXISTS ${expected_dir}/expected-errors.txt)
    expect_text("${program} messages" "${err}" ${expected_dir}/expected-errors.txt)
  endif()
endfunction()

# Configures and builds the CMake consumer project in c/, cxx/ or layer/ with the given options.
function(build_cmake_consumer language program)
  set(build ${WORK_DIR}/${language}-build)
  run(COMMAND ${CMAKE_COMMAND} -S ${consumer_dir}/${language} -B ${build} -G ${GENERATOR}
      -DCMAKE_BUILD_TYPE=Release -DFELDO_VERSION=${FELDO_VERSION} ${compilers} ${ARGN})
  run(COMMAND ${CMAKE_COMMAND} --build ${build} --parallel 4)
  check_run(${build}/${program} ${consumer_dir}/${language})
endfunction()

if(MODE STREQUAL "fetch")
  build_cmake_consumer(cxx stock_totals -DFELDO_SOURCE_DIR=${FELDO_SOURCE_DIR})
  build_cmake_consumer(layer stock_layer -DFELDO_SOURCE_DIR=${FELDO_SOURCE_DIR})
  foreach(unwanted tests bench fuzz demo)
    if(EXISTS ${WORK_DIR}/cxx-build/_deps/feldo-build/${unwanted})
      message(FATAL_ERROR "FetchContent built FELDO's ${unwanted} as well")
    endif()
  endforeach()
  return()
endif()

if(MODE STREQUAL "no_gtest")
  set(build ${WORK_DIR}/feldo-build)
  run(COMMAND ${CMAKE_COMMAND} -S ${FELDO_SOURCE_DIR} -B ${build} -G ${GENERATOR}
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON ${compilers}
      OUTPUT out ERROR err)
  if(NOT err MATCHES "GoogleTest was not found \\(Debian package libgtest-dev\\): the tests are off")
    message(FATAL_ERROR "configuring without GoogleTest did not say so:\n${out}\n${err}")
  endif()
  if(EXISTS ${build}/tests/CTestTestfile.cmake)
    message(FATAL_ERROR "the tests were configured without GoogleTest")
  endif()
  run(COMMAND ${CMAKE_COMMAND} --build ${build} --parallel 4 --target splitdem spandem)
  execute_process(COMMAND ${EMULATOR} ${build}/demo/splitdem${EXE_SUFFIX}
    INPUT_FILE ${FELDO_SOURCE_DIR}/examples/splitdem.txt OUTPUT_VARIABLE demo_output)
  if(NOT demo_output MATCHES "String field: Hello, World!")
    message(FATAL_ERROR "splitdem built without GoogleTest printed:\n${demo_output}")
  endif()
  execute_process(COMMAND ${CTEST_COMMAND} --output-on-failure WORKING_DIRECTORY ${build}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(status EQUAL 0 OR NOT out MATCHES "install libgtest-dev")
    message(FATAL_ERROR "ctest without GoogleTest exited ${status}:\n${out}\n${err}")
  endif()
  return()
endif()

if(MODE STREQUAL "subdirectory")
  set(build ${WORK_DIR}/subdirectory-build)
  set(own_flags -DFELDO_CONSUMER_OWN_FLAGS)
  run(COMMAND ${CMAKE_COMMAND} -S ${consumer_dir}/subdirectory -B ${build} -G ${GENERATOR}
      -DCMAKE_BUILD_TYPE=Release ${compilers} -DFELDO_SOURCE_DIR=${FELDO_SOURCE_DIR}
      -DCMAKE_C_FLAGS=${own_flags} -DCMAKE_CXX_FLAGS=${own_flags})
  run(COMMAND ${CMAKE_COMMAND} --build ${build} --parallel 4)
  check_run(${build}/stock ${consumer_dir}/c)
  file(READ ${build}/compile_commands.json commands)
  string(JSON count LENGTH "${commands}")
  if(count LESS 3)
    message(FATAL_ERROR "compile_commands.json lists ${count} compilations")
  endif()
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    string(JSON command GET "${commands}" ${index} command)
    if(NOT command MATCHES "${own_flags}")
      message(FATAL_ERROR "compiled without the consumer's flags: ${command}")
    endif()
    if(command MATCHES " -W[a-z]|-fsanitize")
      message(FATAL_ERROR "a FELDO flag reached a compile line: ${command}")
    endif()
  endforeach()
  return()
endif()

if(MODE STREQUAL "shared")
  set(shared ON)
elseif(MODE STREQUAL "static")
  set(shared OFF)
else()
  message(FATAL_ERROR "MODE must be static, shared, fetch, no_gtest or subdirectory, not '${MODE}'")
endif()

# Build and install. The prefix is chosen only at install time, so everything installed
# must find its way from wherever it lands.
set(prefix ${WORK_DIR}/prefix)
run(COMMAND ${CMAKE_COMMAND} -S ${FELDO_SOURCE_DIR} -B ${WORK_DIR}/feldo-build -G ${GENERATOR}
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=${shared} -DFELDO_INSTALL_DEMO=${shared}
    -DFELDO_BUILD_TESTS=OFF ${compilers})
run(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/feldo-build --parallel 4)
run(COMMAND ${CMAKE_COMMAND} --install ${WORK_DIR}/feldo-build --prefix ${prefix})

# What was installed, in the GNUInstallDirs places.
file(GLOB_RECURSE pc_files ${prefix}/*/feldo.pc)
list(LENGTH pc_files pc_count)
if(NOT pc_count EQUAL 1)
  message(FATAL_ERROR "expected one installed feldo.pc, found: ${pc_files}")
endif()
get_filename_component(pc_dir ${pc_files} DIRECTORY)
get_filename_component(libdir ${pc_dir} DIRECTORY)
set(installed
  include/fldstream.h include/fldstream.hpp share/doc/feldo/LICENSE
  share/man/man3/fldstream.3 share/man/man3/fld_error.3 share/man/man3/FELDO_VERSION_MAJOR.3
  share/man/man3/fldstream.hpp.3
  share/man/man3/fld_open.3 share/man/man3/str_first_char.3 share/man/man3/FLD_ERROR_HANDLER.3
  share/man/man3/FLD_CODE_MAX.3 share/man/man3/FELDO_VERSION_STRING.3)
# The demonstration programs only when asked for.
set(demo_files bin/splitdem${EXE_SUFFIX} bin/spandem${EXE_SUFFIX}
  share/man/man1/splitdem.1 share/man/man1/spandem.1)
if(shared)
  list(APPEND installed ${demo_files})
else()
  foreach(path IN LISTS demo_files)
    if(EXISTS ${prefix}/${path})
      message(FATAL_ERROR "installed without FELDO_INSTALL_DEMO: ${path}")
    endif()
  endforeach()
endif()
file(RELATIVE_PATH libdir_relative ${prefix} ${libdir})
list(APPEND installed ${libdir_relative}/cmake/feldo/feldoConfig.cmake
  ${libdir_relative}/cmake/feldo/feldoConfigVersion.cmake
  ${libdir_relative}/cmake/feldo/feldo-${MODE}-targets.cmake)
if(shared AND windows)
  list(APPEND installed bin/libfeldo.dll ${libdir_relative}/libfeldo.dll.a)
elseif(shared)
  list(APPEND installed ${libdir_relative}/libfeldo.so ${libdir_relative}/libfeldo.so.1)
else()
  list(APPEND installed ${libdir_relative}/libfeldo.a)
endif()
foreach(path IN LISTS installed)
  if(NOT EXISTS ${prefix}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
# The installed header carries the package's version.
file(STRINGS ${prefix}/include/fldstream.h header_version
  REGEX "^#define FELDO_VERSION_(MAJOR|MINOR|PATCH) [0-9]+$")
string(REGEX REPLACE "#define FELDO_VERSION_[A-Z]+ " "" header_version "${header_version}")
string(REPLACE ";" "." header_version "${header_version}")
if(NOT header_version STREQUAL FELDO_VERSION)
  message(FATAL_ERROR "the installed fldstream.h is of version '${header_version}', not ${FELDO_VERSION}")
endif()
# The manual pages name the same version.
file(GLOB pages ${prefix}/share/man/man1/*.1 ${prefix}/share/man/man3/*.3)
foreach(page IN LISTS pages)
  file(STRINGS ${page} title REGEX "^\\.TH ")
  if(title AND NOT title MATCHES "\"FELDO ${FELDO_VERSION}\"")
    message(FATAL_ERROR "${page} does not name FELDO ${FELDO_VERSION}: ${title}")
  endif()
endforeach()

# A shared library exports exactly the names that the headers declare with FLD_API: the C
# interface, and the two string getters with lengths that the C++ layer calls.
if(shared)
  file(STRINGS ${prefix}/include/fldstream.h declarations REGEX "^FLD_API ")
  file(STRINGS ${prefix}/include/fldstream.hpp layer_declarations REGEX "^FLD_API ")
  list(APPEND declarations ${layer_declarations})
  set(declared "")
  foreach(declaration IN LISTS declarations)
    string(REGEX MATCH "([a-z_][a-z0-9_]*)(\\(|;)" name "${declaration}")
    list(APPEND declared ${CMAKE_MATCH_1})
  endforeach()
  set(exported "")
  if(windows)
    run(COMMAND ${OBJDUMP} -p ${prefix}/bin/libfeldo.dll OUTPUT table)
    string(FIND "${table}" "[Ordinal/Name Pointer] Table" start)
    if(start EQUAL -1)
      message(FATAL_ERROR "libfeldo.dll has no export table:\n${table}")
    endif()
    string(SUBSTRING "${table}" ${start} -1 table)
    string(REGEX MATCHALL "\n\t\\[ *[0-9]+\\] [^\n]+" lines "${table}")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^\n\t\\[ *[0-9]+\\] " "" symbol "${line}")
      list(APPEND exported ${symbol})
    endforeach()
  else()
    run(COMMAND readelf -d ${libdir}/libfeldo.so OUTPUT dynamic)
    if(NOT dynamic MATCHES "Library soname: \\[libfeldo\\.so\\.1\\]")
      message(FATAL_ERROR "libfeldo.so has no SONAME libfeldo.so.1:\n${dynamic}")
    endif()
    run(COMMAND nm -D --defined-only --format=posix ${libdir}/libfeldo.so OUTPUT symbols)
    string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
    foreach(line IN LISTS lines)
      string(REGEX MATCH "^[^ ]+" symbol "${line}")
      list(APPEND exported ${symbol})
    endforeach()
  endif()
  list(SORT declared)
  list(SORT exported)
  list(LENGTH declared declared_count)
  if(declared_count LESS 30 OR NOT exported STREQUAL declared)
    message(FATAL_ERROR "the shared library exports\n  ${exported}\nbut the header declares\n  ${declared}")
  endif()
endif()

# The installed manual pages format without a warning, the link pages from the manual's
# folder, as man reads them.
find_program(GROFF groff)
if(GROFF)
  foreach(page IN LISTS pages)
    run(COMMAND ${GROFF} -man -Tutf8 -ww -z ${page} WORKING_DIRECTORY ${prefix}/share/man
        ERROR warnings)
    if(NOT warnings STREQUAL "")
      message(FATAL_ERROR "${page}:\n${warnings}")
    endif()
  endforeach()
endif()

# The installed program runs from the prefix (and so finds a shared library beside it).
if(shared)
  execute_process(COMMAND ${EMULATOR} ${prefix}/bin/splitdem${EXE_SUFFIX}
    INPUT_FILE ${FELDO_SOURCE_DIR}/examples/splitdem.txt OUTPUT_VARIABLE demo_output)
  if(NOT demo_output MATCHES "String field: Hello, World!")
    message(FATAL_ERROR "installed splitdem printed:\n${demo_output}")
  endif()
endif()

# The C11 consumer, compiled and linked with what pkg-config says.
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
run(COMMAND pkg-config --modversion feldo OUTPUT version)
string(STRIP "${version}" version)
if(NOT version STREQUAL FELDO_VERSION)
  message(FATAL_ERROR "pkg-config reports version '${version}'")
endif()
run(COMMAND pkg-config --cflags --libs feldo OUTPUT flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
if(windows)
  # The compiler's runtime linked in, as the toolchain does for CMake builds (all of it with
  # the static library; the DLL has its own). The program finds the DLL on WINEPATH under
  # wine, as it would on PATH on Windows.
  if(shared)
    list(APPEND flags -static-libgcc)
  else()
    list(APPEND flags -static)
  endif()
  set(ENV{WINEPATH} ${prefix}/bin)
endif()
run(COMMAND ${C_COMPILER} -std=c11 -Wall -Wextra -Wpedantic -Werror ${consumer_dir}/c/stock.c
    ${flags} -o ${WORK_DIR}/stock${EXE_SUFFIX})
# The C++ example likewise, with the C++ compiler and the same flags.
set(cxx_flags ${flags})
if(windows AND shared)
  # The C++ runtime needs its threads library too, which only -static links in; under -static
  # the linker takes no import library by -l, so the DLL's is named by its path.
  list(TRANSFORM cxx_flags REPLACE "^-lfeldo$" "${libdir}/libfeldo.dll.a")
  list(TRANSFORM cxx_flags REPLACE "^-static-libgcc$" "-static")
endif()
run(COMMAND ${CXX_COMPILER} -std=c++17 -Wall -Wextra -Wpedantic -Werror
    ${FELDO_SOURCE_DIR}/examples/stock.cpp ${cxx_flags} -o ${WORK_DIR}/stock_layer${EXE_SUFFIX})
set(ENV{LD_LIBRARY_PATH} ${libdir})
check_run(${WORK_DIR}/stock ${consumer_dir}/c)
check_run(${WORK_DIR}/stock_layer ${consumer_dir}/layer)
unset(ENV{LD_LIBRARY_PATH})

# The same C program, the C++17 one and the C++ example through the installed CMake package.
build_cmake_consumer(c stock -DCMAKE_PREFIX_PATH=${prefix})
build_cmake_consumer(cxx stock_totals -DCMAKE_PREFIX_PATH=${prefix})
build_cmake_consumer(layer stock_layer -DCMAKE_PREFIX_PATH=${prefix})
