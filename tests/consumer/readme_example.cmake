# The README's C example is the consumer program that the consumer tests build and run, so
# it must stay the same text (without the program's opening comment); so is its C++ example,
# once it has one, the C++ example program. cmake -P script with README, PROGRAM and
# PROGRAM_CXX.
file(READ ${README} readme)

# Checks that the README's first block fenced as `language` is `program` from its first
# #include on.
function(expect_example language program required)
  string(FIND "${readme}" "```${language}\n" start)
  if(start EQUAL -1)
    if(required)
      message(FATAL_ERROR "${README} has no ${language} example")
    endif()
    return()
  endif()
  string(LENGTH "```${language}\n" fence)
  math(EXPR start "${start} + ${fence}")
  string(SUBSTRING "${readme}" ${start} -1 example)
  string(FIND "${example}" "```" length)
  string(SUBSTRING "${example}" 0 ${length} example)

  file(READ ${program} text)
  string(FIND "${text}" "#include" body)
  string(SUBSTRING "${text}" ${body} -1 text)
  if(NOT example STREQUAL text)
    message(FATAL_ERROR "The ${language} example in ${README} is no longer ${program}")
  endif()
endfunction()

expect_example(c ${PROGRAM} TRUE)
expect_example(cpp ${PROGRAM_CXX} FALSE)
