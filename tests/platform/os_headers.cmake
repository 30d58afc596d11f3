# Fails when a source outside platform/ includes a header of the operating system. Only the DLL's
# boundary, library/dll/, may (windows.h for its exports and borlndmm.dll); des/ includes the
# compiler's cpuid.h and immintrin.h, which are no OS headers.
#
#   cmake -DROOT=<source folder> -P os_headers.cmake
set(os_header "^[ \t]*#[ \t]*include[ \t]*<(windows|winbase|io|unistd|termios|iconv|signal|fcntl|langinfo|pthread|dlfcn|poll|pwd|grp|dirent|sys/[a-z_]+)\\.h>")
set(found "")
foreach(folder IN ITEMS cli library filecipher capi md5 des include)
  file(GLOB_RECURSE sources "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    if(source MATCHES "/library/dll/")
      continue()
    endif()
    file(STRINGS "${source}" lines REGEX "${os_header}")
    foreach(line IN LISTS lines)
      file(RELATIVE_PATH name "${ROOT}" "${source}")
      string(APPEND found "  ${name}: ${line}\n")
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "OS headers outside platform/ (put the facility behind platform/):\n${found}")
endif()
