# Renders every page and link page of MAN_DIR/man1 and MAN_DIR/man3 with groff, all its
# warnings on; any message fails. A link page (.so) is read from MAN_DIR, as man does, so
# that the page it names must exist. cmake -P script with MAN_DIR and GROFF (empty: the
# test is skipped).
cmake_minimum_required(VERSION 3.25)
if(NOT GROFF)
  message("SKIPPED: groff is not installed (Debian package groff-base)")
  return()
endif()
file(GLOB pages ${MAN_DIR}/man1/* ${MAN_DIR}/man3/*)
list(LENGTH pages count)
if(count LESS 5)
  message(FATAL_ERROR "only ${count} pages in ${MAN_DIR}")
endif()
set(failures "")
foreach(page IN LISTS pages)
  execute_process(COMMAND ${GROFF} -man -Tutf8 -ww -z ${page} WORKING_DIRECTORY ${MAN_DIR}
    RESULT_VARIABLE status ERROR_VARIABLE warnings)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    string(APPEND failures "${page} (status ${status}):\n${warnings}\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "groff reports:\n${failures}")
endif()
message("${count} pages render without a warning")
