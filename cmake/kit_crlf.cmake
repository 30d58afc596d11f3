# Run by CPack before it packs the Windows kit (CPACK_PRE_BUILD_SCRIPTS, cmake/packaging.cmake):
# every text file of the kit gets CR LF line ends, which Windows' editors of every version
# show, Notepad of XP and 7 included. A text file is any file but a binary (.dll, .exe, .a,
# .lib) and a manual page, which is for man and keeps LF (its text form, NAME.txt, has CR LF
# already). The kit's test checks that each text file holds no zero byte and only CR LF.
file(GLOB_RECURSE files LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(file IN LISTS files)
  if(file MATCHES "\\.(dll|exe|a|lib)$" OR file MATCHES "/share/man/")
    continue()
  endif()
  file(READ "${file}" text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${file}" "${text}")
endforeach()
