# Runs an example program and compares what it prints with a file of known output.
#
#   cmake -DEXPECTED=<file> -DWORKDIR=<dir> -P run_example.cmake <program> [<argument>...]
#
# The program runs in WORKDIR, made empty first, with no standard input. Passes when it exits
# with 0 and its standard output equals EXPECTED, line endings aside (a Windows program under
# Wine ends its lines with CR LF).
if(NOT DEFINED EXPECTED OR NOT DEFINED WORKDIR)
  message(FATAL_ERROR "usage: cmake -DEXPECTED=<file> -DWORKDIR=<dir> -P run_example.cmake <program> [<argument>...]")
endif()

# The program and its arguments: everything after the script's own name.
math(EXPR last "${CMAKE_ARGC} - 1")
set(first 0)
foreach(i RANGE ${last})
  if(CMAKE_ARGV${i} STREQUAL "-P")
    math(EXPR first "${i} + 2")
    break()
  endif()
endforeach()
set(command "")
if(first GREATER 0 AND NOT first GREATER last)
  foreach(i RANGE ${first} ${last})
    list(APPEND command "${CMAKE_ARGV${i}}")
  endforeach()
endif()
if(NOT command)
  message(FATAL_ERROR "no program given")
endif()

file(REMOVE_RECURSE "${WORKDIR}")
file(MAKE_DIRECTORY "${WORKDIR}")
execute_process(COMMAND ${command}
                WORKING_DIRECTORY "${WORKDIR}"
                INPUT_FILE /dev/null
                RESULT_VARIABLE status
                OUTPUT_VARIABLE output
                ERROR_VARIABLE errors)
file(READ "${EXPECTED}" expected)
string(REPLACE "\r\n" "\n" output "${output}")

set(failed OFF)
if(NOT status EQUAL 0)
  message("exit status ${status}, want 0")
  set(failed ON)
endif()
if(NOT output STREQUAL expected)
  message("output:\n${output}\nwant (${EXPECTED}):\n${expected}")
  set(failed ON)
endif()
string(JOIN " " shown ${command})
if(failed)
  if(errors)
    message("standard error:\n${errors}")
  endif()
  message(FATAL_ERROR "${shown}: not as expected")
endif()
message("${shown}: output as expected")
