# Compiles the layer's test source (with the project's warnings) and the strict header check
# (with the strict ones) by clang++, without code, warnings as errors. cmake -P script with
# CLANGXX, TEST_SOURCE, HEADER_SOURCE, INCLUDES and STRICT. The test source is compiled as the
# tests are, against the test build's internals.
cmake_minimum_required(VERSION 3.25)
list(TRANSFORM INCLUDES PREPEND -I OUTPUT_VARIABLE include_flags)
foreach(check "${TEST_SOURCE};-DFELDO_TEST_WAYS;-DFELDO_TEST_SEAM;-Wall;-Wextra;-Wpedantic;-Werror" "${HEADER_SOURCE};${STRICT}")
  list(POP_FRONT check source)
  execute_process(COMMAND ${CLANGXX} -std=c++17 -fsyntax-only ${check} ${include_flags} ${source}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT err STREQUAL "")
    message(FATAL_ERROR "clang++ on ${source} (${status}):\n${out}${err}")
  endif()
endforeach()
