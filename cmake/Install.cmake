# SPDX-License-Identifier: MIT
# What `cmake --install` puts under the prefix (DESTDIR staging works), in two
# components:
#
# runtime (the package zempral)
#   bin/zempral, bin/zempral-module, bin/zempral-demo
#   lib/zempral/demo/        the demo modules, VARNOKI.BAT, command.sh
#   share/man/man1/          zempral(1), zempral-module(1), zempral-demo(1)
#   share/lintian/overrides/ the reasons for the tags lintian need not show
#   share/doc/zempral/       README.md, the change log (changelog.gz and, for
#                            the .deb, changelog.Debian.gz), the licence as
#                            `copyright`, docs/ and examples/
# development (the package zempral-dev)
#   the module kit           the public headers include/zempral/*.hpp, the
#                            static libraries, a CMake package
#                            (find_package(zempral), with zempral_add_module)
#                            and zempral.pc, these under the library folder
#                            (lib/<multiarch>/ for a /usr build on Debian)
#   share/doc/zempral-dev    a link to share/doc/zempral
#
# and the packages that cpack makes of it: a .deb of each component and one
# .tar.gz of both.

# --- the demo folder and zempral-demo ---
set(ZEMPRAL_DEMO_INSTALL_DIR lib/zempral/demo)
set(demo_build_dir ${PROJECT_BINARY_DIR}/demo)
install(FILES ${demo_build_dir}/QX.LMD ${demo_build_dir}/KORBU.EXE ${demo_build_dir}/ZEMPRAL.LMD
        DESTINATION ${ZEMPRAL_DEMO_INSTALL_DIR})
install(PROGRAMS ${demo_build_dir}/VARNOKI.BAT ${demo_build_dir}/command.sh
        DESTINATION ${ZEMPRAL_DEMO_INSTALL_DIR})
file(RELATIVE_PATH ZEMPRAL_DEMO_FROM_BIN /${CMAKE_INSTALL_BINDIR} /${ZEMPRAL_DEMO_INSTALL_DIR})
configure_file(${PROJECT_SOURCE_DIR}/demo/zempral-demo.in ${PROJECT_BINARY_DIR}/zempral-demo @ONLY)
install(PROGRAMS ${PROJECT_BINARY_DIR}/zempral-demo DESTINATION ${CMAKE_INSTALL_BINDIR})
if(BUILD_TESTING)
  add_test(NAME zempral_demo_command_line
           COMMAND sh ${PROJECT_SOURCE_DIR}/demo/zempral_demo_test.sh
                   ${PROJECT_BINARY_DIR}/zempral-demo ${PROJECT_VERSION})
endif()

# A stripped install (cpack strips) also drops the programs' .comment
# section, the compiler's notes in the C and C++ runtime's objects they link.
if(CMAKE_OBJCOPY)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(program zempral zempral-module)
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
                        COMMAND_ERROR_IS_FATAL ANY)
      endforeach()
    endif()")
endif()

# lintian's overrides, each with its reason.
install(FILES cmake/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME zempral)

# --- manual pages and documentation ---
find_program(ZEMPRAL_GZIP gzip)
# The pages carry the release's version and date.
foreach(page zempral zempral-module zempral-demo)
  set(source ${PROJECT_BINARY_DIR}/man/${page}.1)
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${page}.1.in ${source} @ONLY)
  if(ZEMPRAL_GZIP)
    set(packed ${source}.gz)
    add_custom_command(
      OUTPUT ${packed}
      COMMAND ${ZEMPRAL_GZIP} -9 -n -c ${source} > ${packed}
      DEPENDS ${source}
      COMMENT "Compressing ${page}(1)")
    list(APPEND man_pages ${packed})
  else()
    list(APPEND man_pages ${source})
  endif()
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

include(cmake/PackageDocs.cmake)
install(FILES README.md ${ZEMPRAL_PACKAGE_DOCS} DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs PATTERN man EXCLUDE)
install(DIRECTORY examples/hello-module DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# --- the module kit: the development component ---
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME development)
# The libraries a sibling module is built on, under the names of the package:
# zempral::errors, zempral::console, zempral::terminal, zempral::control and
# zempral::module (the program start of a module, with all the others).
set(kit_libraries zempral_errors zempral_console zempral_terminal zempral_control
                  zempral_module_main)
foreach(library IN LISTS kit_libraries)
  string(REGEX REPLACE "^zempral_" "" name ${library})
  if(name STREQUAL "module_main")
    set(name module)
  endif()
  set_target_properties(${library} PROPERTIES EXPORT_NAME ${name})
endforeach()
set_target_properties(zempral_warnings PROPERTIES EXPORT_NAME warnings)
install(TARGETS ${kit_libraries} zempral_warnings EXPORT zempralTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

# Only the public headers: everything else of the libraries stays inside.
install(FILES ${ZEMPRAL_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zempral)

include(CMakePackageConfigHelpers)
set(ZEMPRAL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zempral)
install(EXPORT zempralTargets NAMESPACE zempral:: DESTINATION ${ZEMPRAL_CMAKE_DIR})
configure_package_config_file(cmake/zempralConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/zempralConfig.cmake
                              INSTALL_DESTINATION ${ZEMPRAL_CMAKE_DIR})
# The kit's version is the project's. Its interface is the public headers
# alone, so a request for the same major version is kept as long as the
# major number follows every incompatible change of those headers
# (zempral/version.hpp); the libraries' insides may change at any release.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zempralConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zempralConfig.cmake
              ${PROJECT_BINARY_DIR}/zempralConfigVersion.cmake
        DESTINATION ${ZEMPRAL_CMAKE_DIR})

# pkg-config: the same libraries, in link order.
# The prefix is found from the file's own place, so that a staged or
# packaged tree works wherever it is unpacked.
file(RELATIVE_PATH ZEMPRAL_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
configure_file(cmake/zempral.pc.in ${PROJECT_BINARY_DIR}/zempral.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zempral.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The -dev package's documentation is the runtime's, which it depends on.
file(CREATE_LINK zempral ${PROJECT_BINARY_DIR}/zempral-dev-doc SYMBOLIC)
install(FILES ${PROJECT_BINARY_DIR}/zempral-dev-doc DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc
        RENAME zempral-dev)
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME runtime)

include(cmake/Packages.cmake)
