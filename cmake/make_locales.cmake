# cmake -DOUT=<folder> -DLOCALES="zh_CN;ja_JP" -P make_locales.cmake: compiles the glibc
# locales <name>.UTF-8 into <folder>/<name>.UTF-8 for LOCPATH, the fixture of the tests' runs
# under a double-byte ANSI code page. A Wine started with LC_ALL=zh_CN.UTF-8 (ja_JP.UTF-8) then
# has the ANSI code page 936 (932) and a UTF-8 file-name charset, so that double-byte names reach
# the file system, also on a machine whose glibc has neither locale installed. A locale that
# cannot be made fails this step: the runs that need it must not pass without it.
find_program(VEXO_LOCALEDEF localedef)
foreach(name IN LISTS LOCALES)
  if(EXISTS "${OUT}/${name}.UTF-8/LC_CTYPE")
    continue()
  endif()
  if(NOT VEXO_LOCALEDEF)
    message(FATAL_ERROR "localedef not found: no ${name}.UTF-8 locale for the double-byte runs")
  endif()
  file(MAKE_DIRECTORY "${OUT}")
  # localedef answers 1 for mere warnings; what counts is whether the locale is there afterwards.
  execute_process(COMMAND "${VEXO_LOCALEDEF}" -i ${name} -f UTF-8 "${OUT}/${name}.UTF-8"
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT EXISTS "${OUT}/${name}.UTF-8/LC_CTYPE")
    message(FATAL_ERROR "localedef -i ${name} failed (${rc}): ${err}")
  endif()
endforeach()
