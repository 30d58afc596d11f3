# A manual page as plain text for Windows, where no man reads it:
#
#   cmake -DGROFF=<groff> -DPAGE=<page.N> -DOUT=<file.txt> -P man_to_text.cmake
#
# groff formats it as man would (tables through tbl, 78 columns), without bold, underlining or
# escape sequences (grotty -cbou). Its typographic hyphens, minus signs and quotes become
# their ASCII forms; other characters (the page's examples of keys) stay, in UTF-8 after a
# byte order mark, which Notepad needs to read it as UTF-8 on every Windows version. Lines
# end with CR LF. A warning of groff fails the conversion, as a fault of the page.
foreach(var GROFF PAGE OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "usage: cmake -DGROFF=<groff> -DPAGE=<page> -DOUT=<file> -P man_to_text.cmake")
  endif()
endforeach()

execute_process(COMMAND ${GROFF} -t -man -Tutf8 -P-cbou -ww ${PAGE}
                OUTPUT_VARIABLE text
                ERROR_VARIABLE warnings
                RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff could not format ${PAGE} cleanly (exit ${status}):\n${warnings}")
endif()

foreach(pair "‐|-" "−|-" "‘|'" "’|'" "“|\"" "”|\"")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  string(REPLACE "${from}" "${to}" text "${text}")
endforeach()
string(REPLACE "\n" "\r\n" text "${text}")
string(ASCII 239 187 191 byte_order_mark)
file(WRITE "${OUT}.tmp" "${byte_order_mark}${text}")
file(RENAME "${OUT}.tmp" "${OUT}")
