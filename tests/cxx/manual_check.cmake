# The C++ layer's manual page formats without a warning and names the project's major and
# minor version. cmake -P script with GROFF, PAGE and VERSION.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${GROFF} -man -Tutf8 -ww -z ${PAGE}
  RESULT_VARIABLE status ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "${PAGE} (${status}):\n${warnings}")
endif()
string(REGEX MATCH "^[0-9]+\\.[0-9]+" major_minor "${VERSION}")
file(STRINGS ${PAGE} title REGEX "^\\.TH ")
if(NOT title MATCHES "\"FELDO ${major_minor}\"")
  message(FATAL_ERROR "${PAGE} does not name FELDO ${major_minor}: ${title}")
endif()
