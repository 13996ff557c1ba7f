# What `cmake --install` puts under the prefix (DESTDIR staging works):
#
#   bin/zempral, bin/zempral-module, bin/zempral-demo
#   lib/zempral/demo/        the demo modules, VARNOKI.BAT, command.sh
#   share/man/man1/          zempral(1), zempral-module(1), zempral-demo(1)
#   share/doc/zempral/       README, LICENSE, docs/
#   the module kit           the public headers include/zempral/*.hpp, the
#                            libraries, a CMake package (find_package(zempral),
#                            with zempral_add_module) and zempral.pc
#
# and the packages that cpack makes of it: a .deb and a .tar.gz.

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

install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs PATTERN man EXCLUDE)
install(DIRECTORY examples/hello-module DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# --- the module kit ---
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

# --- packages ---
set(CPACK_PACKAGE_NAME zempral)
set(CPACK_PACKAGE_VENDOR "The ZEMPRAL developers")
set(CPACK_PACKAGE_CONTACT "The ZEMPRAL developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Full-screen menu launcher of a role-playing game's tool set, with a module kit")
set(CPACK_PACKAGE_DESCRIPTION
    "ZEMPRAL shows a distribution notice, a title picture and a credits box on an 80 x 25 text screen, then a menu that hands the process over to sibling modules. It runs on any UTF-8 terminal. zempral-demo tries it with two demo modules; the module kit (headers, libraries, a CMake package and a pkg-config file) builds new siblings.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/CPackOptions.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cmake, g++ | clang, pkgconf, libncurses-dev")
include(CPack)
