# The manual pages of build/man/man1 and build/man/man3, made from man/*.in with the
# project's version and the release date of its CHANGELOG.md entry. Every other name that a
# page's NAME line lists gets a link page (.so) to it, so that `man fld_get_int` shows
# fldstream(3); `man -k` finds the names through the NAME lines themselves.
#
# Sets FELDO_MAN1_PAGES and FELDO_MAN3_PAGES, the pages and link pages of each section.

set(FELDO_MAN_SOURCES fldstream.3 fld_error.3 fld_set_csv_rules.3 FELDO_VERSION_MAJOR.3 fldstream.hpp.3 splitdem.1 spandem.1)
set(FELDO_MAN_DIR ${PROJECT_BINARY_DIR}/man)
# Made anew at each configure, so that no link page outlives its name.
file(REMOVE_RECURSE ${FELDO_MAN_DIR})

# The release date: the heading "## <version> - <date>" of CHANGELOG.md.
string(REPLACE "." "\\." feldo_version_pattern "${PROJECT_VERSION}")
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md feldo_release_heading
  REGEX "^## ${feldo_version_pattern} - ")
if(NOT feldo_release_heading)
  message(FATAL_ERROR "CHANGELOG.md has no heading \"## ${PROJECT_VERSION} - <date>\" for this version")
endif()
list(GET feldo_release_heading 0 feldo_release_heading)
string(REGEX REPLACE "^## [^ ]+ - *" "" FELDO_RELEASE_DATE "${feldo_release_heading}")

include(${CMAKE_CURRENT_LIST_DIR}/feldo_man_names.cmake)

set(FELDO_MAN1_PAGES "")
set(FELDO_MAN3_PAGES "")
foreach(page IN LISTS FELDO_MAN_SOURCES)
  string(REGEX MATCH "[0-9]$" section "${page}")
  string(REGEX REPLACE "\\.[0-9]$" "" page_name "${page}")
  set(source ${PROJECT_SOURCE_DIR}/man/${page}.in)
  configure_file(${source} ${FELDO_MAN_DIR}/man${section}/${page} @ONLY)
  list(APPEND FELDO_MAN${section}_PAGES ${FELDO_MAN_DIR}/man${section}/${page})
  feldo_man_names(${source} names)
  if(NOT page_name IN_LIST names)
    message(FATAL_ERROR "man/${page}.in: the NAME line does not name ${page_name}")
  endif()
  list(REMOVE_ITEM names ${page_name})
  foreach(name IN LISTS names)
    file(CONFIGURE OUTPUT ${FELDO_MAN_DIR}/man${section}/${name}.${section}
      CONTENT ".so man${section}/${page}\n")
    list(APPEND FELDO_MAN${section}_PAGES ${FELDO_MAN_DIR}/man${section}/${name}.${section})
  endforeach()
endforeach()
