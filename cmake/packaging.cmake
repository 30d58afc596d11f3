# Packages of the install rules (CMakeLists.txt), made with CPack in the build folder:
#
#   | build        | command                                         | gives                            |
#   |--------------|-------------------------------------------------|----------------------------------|
#   | build/native | cpack -G DEB                                    | vexocrypt, libvexocrypt0 and     |
#   |              |                                                 | libvexocrypt-dev _<ver>_<arch>.deb|
#   | build/win32  | cpack -G ZIP                                    | vexocrypt-<ver>-win32.zip        |
#   | either       | cpack -G TGZ --config CPackSourceConfig.cmake   | vexocrypt-<ver>-Source.tar.gz    |
#
# The Debian packages are components of the install, each with its documents in
# /usr/share/doc/<package>:
#
#   | component | package          | holds                                                    |
#   |-----------|------------------|----------------------------------------------------------|
#   | tool      | vexocrypt        | the tool, its manual page and completions, README.md,    |
#   |           |                  | LICENSE and CHANGELOG.md                                 |
#   | deb_lib   | libvexocrypt0    | libvexocrypt.so.0 (the C interface)                      |
#   | deb_dev   | libvexocrypt-dev | the header, libvexocrypt.so, libvexocrypt.a, the CMake   |
#   |           |                  | package, the pkg-config file and the examples            |
#
# deb_lib and deb_dev are the C interface installed a second time (vexo_install_capi), with
# the libraries, the CMake package and the pkg-config file in Debian's multiarch folder
# /usr/lib/<triplet>, where `cmake --install` puts them in lib/; only CPack installs them.
#
# The zip holds everything the Windows build installs, in the same layout, with
# packaging/README-windows.txt at its top, its text files with CR LF line ends.
set(CPACK_PACKAGE_NAME vexocrypt)
set(CPACK_PACKAGE_VENDOR "the vexocrypt authors")
set(CPACK_PACKAGE_CONTACT "the vexocrypt authors <authors@vexocrypt.example>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)

# The source tarball: the tree as committed, without build folders, git's files, what the
# Python package's install leaves in python/ (python/.gitignore), and what editors, Python and
# patch tools leave behind.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES
    "/build/" "/build-[^/]*/" "/\\\\.git/" "/\\\\.git$" "/\\\\.cache/" "/__pycache__/" "\\\\.pyc$"
    "\\\\.egg-info/" "/python/vexocrypt/libvexocrypt\\\\.so" "~$" "\\\\.swp$" "\\\\.orig$" "\\\\.rej$"
    "/compile_commands\\\\.json$")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
  set(CPACK_PACKAGE_FILE_NAME vexocrypt-${PROJECT_VERSION}-win32)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/README-windows.txt ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .
          COMPONENT dll)
  # Its text files with CR LF line ends.
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/kit_crlf.cmake)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL tool deb_lib deb_dev)
  # The packages install to /usr (CPack's default for DEB), which the pkg-config file names,
  # with the libraries in the multiarch folder that GNUInstallDirs chooses on Debian for /usr.
  if(CMAKE_LIBRARY_ARCHITECTURE)
    set(deb_libdir lib/${CMAKE_LIBRARY_ARCHITECTURE})
  else()
    set(deb_libdir ${CMAKE_INSTALL_LIBDIR})
  endif()
  vexo_install_capi(LIBDIR ${deb_libdir} EXAMPLES ${CMAKE_INSTALL_DATAROOTDIR}/doc/libvexocrypt-dev/examples
                    LIB deb_lib DEV deb_dev EXPORT vexocrypt-deb-targets EXCLUDE_FROM_ALL)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_DEB_DEV_PACKAGE_DEPENDS "libvexocrypt0 (= ${PROJECT_VERSION})")
  # The shared library's package has no maintainer scripts: dpkg's ldconfig trigger remakes the
  # dynamic linker's cache, and a package with a postrm stays in state "rc" once removed. CPack
  # writes ldconfig calls into postinst and postrm of any package whose shared objects it
  # inspects (for its dependencies or its shlibs file), so it inspects none of this one: the
  # shlibs file is written here, and the dependencies are what dpkg-shlibdeps finds for the
  # library when cpack runs (deb_config.cmake.in, CPack's project configuration file).
  set(CPACK_DEBIAN_DEB_LIB_PACKAGE_SHLIBDEPS OFF)
  set(control ${PROJECT_BINARY_DIR}/packaging/libvexocrypt0)
  file(WRITE ${control}/triggers "activate-noawait ldconfig\n")
  file(WRITE ${control}/shlibs "libvexocrypt ${PROJECT_VERSION_MAJOR} libvexocrypt0 (= ${PROJECT_VERSION})\n")
  set(CPACK_DEBIAN_DEB_LIB_PACKAGE_CONTROL_EXTRA ${control}/triggers ${control}/shlibs)
  find_program(VEXO_DPKG_SHLIBDEPS dpkg-shlibdeps)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/deb_config.cmake.in ${PROJECT_BINARY_DIR}/packaging/deb_config.cmake.in
                 @ONLY)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/packaging/deb_config.cmake
       INPUT ${PROJECT_BINARY_DIR}/packaging/deb_config.cmake.in)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/packaging/deb_config.cmake)
  # Name, section and text of each package, its lines ended by "\n" (at most 80 characters);
  # CPack puts the project's description before it, as the package's summary.
  set(packages
      "tool|vexocrypt|utils|The command-line tool, its manual page and its bash and zsh completions:\nencrypt, decrypt, encrypt-cfg, decrypt-cfg, verify-cfg and leftovers."
      "deb_lib|libvexocrypt0|libs|The C interface as a shared library: files, bytes, streams and\nconfiguration strings."
      "deb_dev|libvexocrypt-dev|libdevel|The C interface's header, static library, CMake package and pkg-config\nfile, and the examples.")
  find_program(VEXO_GZIP gzip REQUIRED)
  string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  foreach(entry IN LISTS packages)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 component)
    list(GET entry 1 package)
    list(GET entry 2 section)
    list(GET entry 3 description)
    string(TOUPPER ${component} c)
    set(CPACK_DEBIAN_${c}_PACKAGE_NAME ${package})
    set(CPACK_DEBIAN_${c}_PACKAGE_SECTION ${section})
    set(CPACK_DEBIAN_${c}_DESCRIPTION "${description}")
    # Debian's copyright and changelog files of each package, in the packages only.
    set(doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package})
    set(changelog ${PROJECT_BINARY_DIR}/packaging/${package}/changelog)
    file(WRITE ${changelog}
         "${package} (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
         "  * Release ${PROJECT_VERSION}; what changed is in /usr/share/doc/vexocrypt/CHANGELOG.md\n"
         "    (package vexocrypt).\n\n"
         " -- ${CPACK_PACKAGE_CONTACT}  ${changelog_date}\n")
    execute_process(COMMAND ${VEXO_GZIP} -9nf ${changelog} COMMAND_ERROR_IS_FATAL ANY)
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${doc} RENAME copyright
            COMPONENT ${component} EXCLUDE_FROM_ALL)
    install(FILES ${changelog}.gz DESTINATION ${doc} COMPONENT ${component} EXCLUDE_FROM_ALL)
  endforeach()
endif()

include(CPack)
