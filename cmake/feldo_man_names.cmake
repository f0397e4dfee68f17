# The names that a manual page's NAME section lists, for the build (link pages) and for the
# tests of the pages (cmake -P scripts), which include this file.
#
# feldo_man_names(source out): everything before "\-" in the lines after .SH NAME.
function(feldo_man_names source out)
  file(STRINGS ${source} lines)
  set(in_name OFF)
  set(text "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^\\.SH NAME")
      set(in_name ON)
    elseif(in_name AND line MATCHES "^\\.")
      break()
    elseif(in_name)
      string(APPEND text " ${line}")
    endif()
  endforeach()
  string(FIND "${text}" "\\-" dash)
  string(SUBSTRING "${text}" 0 ${dash} text)
  # A name may hold a dot: fldstream.hpp(3) is the C++ header's page.
  string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_.]*" names "${text}")
  set(${out} ${names} PARENT_SCOPE)
endfunction()
