# The example sessions of a program's page: each block of EXAMPLES whose first line is
# "$ command" shows what the command prints. The command is run through sh with the
# program's folder first on PATH; its output must be the rest of the block, trailing
# blanks aside. cmake -P script with PAGE and PROGRAM_DIR, and EMULATOR (a list) for a
# cross build, whose programs the commands then reach through a wrapper of the same name.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/man_text.cmake)

function(strip_line_ends text out)
  string(REGEX REPLACE "[ \t]+\n" "\n" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

feldo_man_examples(${PAGE} block)
set(program_path "${PROGRAM_DIR}")
if(EMULATOR)
  get_filename_component(program "${PAGE}" NAME_WE)
  set(program_path "${CMAKE_CURRENT_BINARY_DIR}/${program}_emulated")
  list(JOIN EMULATOR "\" \"" emulator)
  file(WRITE "${program_path}/${program}"
    "#!/bin/sh\nexec \"${emulator}\" \"${PROGRAM_DIR}/${program}\" \"$@\"\n")
  file(CHMOD "${program_path}/${program}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endif()
set(ENV{PATH} "${program_path}:$ENV{PATH}")
set(sessions 0)
math(EXPR last "${block_count} - 1")
foreach(index RANGE ${last})
  set(text "${block_${index}}")
  if(NOT text MATCHES "^\\$ ([^\n]*)\n(.*)$")
    continue()
  endif()
  set(command "${CMAKE_MATCH_1}")
  strip_line_ends("${CMAKE_MATCH_2}" expected)
  execute_process(COMMAND sh -c "${command}" RESULT_VARIABLE status OUTPUT_VARIABLE output)
  strip_line_ends("${output}" output)
  if(NOT status EQUAL 0 OR NOT output STREQUAL expected)
    message(FATAL_ERROR "${command}\nexited ${status} and printed\n${output}--- the page says\n${expected}")
  endif()
  math(EXPR sessions "${sessions} + 1")
endforeach()
if(sessions EQUAL 0)
  message(FATAL_ERROR "${PAGE} shows no session")
endif()
message("${sessions} sessions as the page shows them")
