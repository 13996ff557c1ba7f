# SPDX-License-Identifier: MIT
# The Windows package: a .zip that unpacks to one folder holding the
# launcher, the module tool, the demo modules and the cmd.exe VARNOKI.BAT
# side by side, so that zempral.exe started there can try every menu entry.
# `cpack -G ZIP` in the mingw build folder makes it.
# The programs install themselves there (CMAKE_INSTALL_BINDIR is "." on
# Windows).
set(demo_build_dir ${PROJECT_BINARY_DIR}/demo)
install(FILES ${demo_build_dir}/QX.LMD ${demo_build_dir}/KORBU.EXE ${demo_build_dir}/ZEMPRAL.LMD
              ${demo_build_dir}/VARNOKI.BAT
        DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)

set(CPACK_PACKAGE_NAME zempral)
set(CPACK_PACKAGE_VENDOR "The ZEMPRAL developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME windows-x86_64)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "ZEMPRAL, the menu launcher of a DOS game tool set, for the Windows console")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR ZIP)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
