# Runs a manual example program in a fresh WORK_DIR, with the page's input file there as
# stock.txt when INPUT exists, and compares its standard output with EXPECTED (line ends
# as "\n"). cmake -P script with PROGRAM (an emulator may come first), WORK_DIR, INPUT,
# EXPECTED.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
if(EXISTS ${INPUT})
  configure_file(${INPUT} ${WORK_DIR}/stock.txt COPYONLY)
endif()
execute_process(COMMAND ${PROGRAM} WORKING_DIRECTORY ${WORK_DIR}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
string(REPLACE "\r\n" "\n" output "${output}")
file(READ ${EXPECTED} expected)
if(NOT status EQUAL 0 OR NOT output STREQUAL expected)
  message(FATAL_ERROR "status ${status}\n--- printed\n${output}--- the page says\n${expected}--- errors\n${errors}")
endif()
