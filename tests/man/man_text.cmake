# Reading the text of the manual's roff sources: the names of NAME lines and the example
# blocks, with the few escapes the pages use turned back into plain characters.

# The text of a roff line as it prints: \e a backslash, \- a minus, \(aq and \(dq quotes,
# \& nothing.
function(feldo_roff_plain line out)
  string(REPLACE "\\&" "" line "${line}")
  string(REPLACE "\\-" "-" line "${line}")
  string(REPLACE "\\(aq" "'" line "${line}")
  string(REPLACE "\\(dq" "\"" line "${line}")
  string(REPLACE "\\e" "\\" line "${line}")
  set(${out} "${line}" PARENT_SCOPE)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/feldo_man_names.cmake)

# The example blocks of page's EXAMPLES section, in order: out_count receives their
# number and out_<i> the plain text of block i (from 0), one line per line. A block is
# the text between .EX and .EE, or between .nf and .fi; requests inside it are dropped.
function(feldo_man_examples page out)
  # file(STRINGS) would drop empty lines, which the examples keep. Semicolons and
  # brackets would split or join list items: they travel as control characters.
  file(READ ${page} text)
  string(ASCII 1 semicolon)
  string(ASCII 2 open)
  string(ASCII 3 close)
  string(REPLACE ";" "${semicolon}" text "${text}")
  string(REPLACE "[" "${open}" text "${text}")
  string(REPLACE "]" "${close}" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(in_examples OFF)
  set(in_block OFF)
  set(count 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "^\\.SH ")
      if(line MATCHES "^\\.SH EXAMPLES")
        set(in_examples ON)
      else()
        set(in_examples OFF)
      endif()
    elseif(in_examples AND line MATCHES "^\\.(EX|nf)$")
      set(in_block ON)
      set(block "")
    elseif(in_block AND line MATCHES "^\\.(EE|fi)$")
      set(in_block OFF)
      string(REPLACE "${semicolon}" ";" block "${block}")
      set(${out}_${count} "${block}" PARENT_SCOPE)
      math(EXPR count "${count} + 1")
    elseif(in_block AND NOT line MATCHES "^\\.")
      string(REPLACE "${open}" "[" line "${line}")
      string(REPLACE "${close}" "]" line "${line}")
      feldo_roff_plain("${line}" plain)
      string(APPEND block "${plain}\n")
    endif()
  endforeach()
  set(${out}_count ${count} PARENT_SCOPE)
endfunction()
