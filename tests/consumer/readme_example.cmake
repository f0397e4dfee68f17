# The README's C example is the consumer program that the consumer tests build and run, so
# it must stay the same text (without the program's opening comment). cmake -P script with
# README and PROGRAM.
file(READ ${README} readme)
string(FIND "${readme}" "```c\n" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${README} has no C example")
endif()
math(EXPR start "${start} + 5")
string(SUBSTRING "${readme}" ${start} -1 example)
string(FIND "${example}" "```" length)
string(SUBSTRING "${example}" 0 ${length} example)

file(READ ${PROGRAM} program)
string(FIND "${program}" "#include" body)
string(SUBSTRING "${program}" ${body} -1 program)
if(NOT example STREQUAL program)
  message(FATAL_ERROR "The C example in ${README} is no longer ${PROGRAM}")
endif()
