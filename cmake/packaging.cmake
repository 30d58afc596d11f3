# Packages of the install rules (CMakeLists.txt), made with CPack in the build folder:
#
#   | build        | command                                         | gives                            |
#   |--------------|-------------------------------------------------|----------------------------------|
#   | build/native | cpack -G DEB                                    | vexocrypt, libvexocrypt0 and     |
#   |              |                                                 | libvexocrypt-dev _<ver>_<arch>.deb|
#   | build/win32  | cpack -G ZIP                                    | vexocrypt-<ver>-win32.zip        |
#   | either       | cpack -G TGZ --config CPackSourceConfig.cmake   | vexocrypt-<ver>-Source.tar.gz    |
#
# The Debian packages are the install's components:
#
#   | component | package          | holds                                                    |
#   |-----------|------------------|----------------------------------------------------------|
#   | tool      | vexocrypt        | the tool, its manual page and completions, README.md,    |
#   |           |                  | LICENSE and CHANGELOG.md                                 |
#   | lib       | libvexocrypt0    | libvexocrypt.so.0 (the C interface)                      |
#   | dev       | libvexocrypt-dev | the header, libvexocrypt.so, libvexocrypt.a, the CMake   |
#   |           |                  | package, the pkg-config file and the examples            |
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
  set(CPACK_COMPONENTS_ALL tool lib dev)
  # The packages install to /usr (CPack's default for DEB), which the pkg-config file names.
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libvexocrypt0 (= ${PROJECT_VERSION})")
  # The shared library's package has the dynamic linker's cache remade by dpkg's trigger.
  file(WRITE ${PROJECT_BINARY_DIR}/packaging/triggers "activate-noawait ldconfig\n")
  set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/triggers)
  # Name, section and text of each package, its lines ended by "\n" (at most 80 characters);
  # CPack puts the project's description before it, as the package's summary.
  set(packages
      "tool|vexocrypt|utils|The command-line tool, its manual page and its bash and zsh completions:\nencrypt, decrypt, encrypt-cfg, decrypt-cfg, verify-cfg and leftovers."
      "lib|libvexocrypt0|libs|The C interface as a shared library: files, bytes, streams and\nconfiguration strings."
      "dev|libvexocrypt-dev|libdevel|The C interface's header, static library, CMake package and pkg-config\nfile, and the examples.")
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
