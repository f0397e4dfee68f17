# Runs an example program on its input and compares what it writes on standard output and on
# standard error with the expected texts. cmake -P script with PROGRAM, INPUT,
# WORKING_DIRECTORY, EXPECTED, EXPECTED_ERRORS and EMULATOR (empty but in a cross build). A
# Windows program's "\r\n" reads as "\n".
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${INPUT} WORKING_DIRECTORY ${WORKING_DIRECTORY}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ${INPUT} failed (${status}):\n${out}\n${err}")
endif()
foreach(stream out err)
  if(stream STREQUAL "out")
    file(READ ${EXPECTED} expected)
  else()
    file(READ ${EXPECTED_ERRORS} expected)
  endif()
  string(REPLACE "\r\n" "\n" actual "${${stream}}")
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "std${stream} differs:\n--- got\n${actual}--- expected\n${expected}")
  endif()
endforeach()
