# cmake -DOUT=<folder> -P make_locale.cmake: compiles the glibc locale zh_CN.UTF-8 into
# <folder>/zh_CN.UTF-8 for LOCPATH, so that a Wine started with LC_ALL=zh_CN.UTF-8 gets both
# the Chinese system locale (ANSI code page 936) and a UTF-8 file-name charset, also on a
# machine whose glibc has no such locale installed. Best effort: without localedef or its
# sources nothing is made, and the double-byte tests that need the locale skip themselves.
if(EXISTS "${OUT}/zh_CN.UTF-8/LC_CTYPE")
  return()
endif()
find_program(VEXO_LOCALEDEF localedef)
if(NOT VEXO_LOCALEDEF)
  message(STATUS "localedef not found: no zh_CN.UTF-8 locale for the code page 936 tests")
  return()
endif()
file(MAKE_DIRECTORY "${OUT}")
# localedef answers 1 for mere warnings; what counts is whether the locale is there afterwards.
execute_process(COMMAND "${VEXO_LOCALEDEF}" -i zh_CN -f UTF-8 "${OUT}/zh_CN.UTF-8"
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT EXISTS "${OUT}/zh_CN.UTF-8/LC_CTYPE")
  message(STATUS "localedef failed (${rc}): ${err}")
endif()
