# The places that state FELDO's version without taking it from the build agree with the
# project's version (read from fldstream.h): debian/changelog, the first entry of
# CHANGELOG.md, and the major and minor version that README.md shows in the programs'
# banners and its find_package lines. cmake -P script with SOURCE_DIR and VERSION.
cmake_minimum_required(VERSION 3.25)

string(REGEX MATCH "^[0-9]+\\.[0-9]+" major_minor "${VERSION}")
set(failures "")

file(STRINGS ${SOURCE_DIR}/debian/changelog first LIMIT_COUNT 1)
if(NOT first MATCHES "^feldo \\(${VERSION}(-[0-9]+)?\\) ")
  string(APPEND failures "debian/changelog begins with '${first}'\n")
endif()

file(STRINGS ${SOURCE_DIR}/CHANGELOG.md headings REGEX "^## ")
list(GET headings 0 first)
if(NOT first MATCHES "^## ${VERSION} - ")
  string(APPEND failures "the first entry of CHANGELOG.md is '${first}'\n")
endif()

file(READ ${SOURCE_DIR}/README.md readme)
string(REGEX MATCHALL "FELDO v [0-9.]+|find_package\\(feldo [0-9.]+" stated "${readme}")
list(LENGTH stated count)
if(count LESS 4)
  string(APPEND failures "README.md shows the version only ${count} times: ${stated}\n")
endif()
foreach(text IN LISTS stated)
  string(REGEX MATCH "[0-9.]+$" shown "${text}")
  if(NOT shown STREQUAL major_minor)
    string(APPEND failures "README.md shows '${text}', not ${major_minor}\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "the version is ${VERSION}, but:\n${failures}")
endif()
