# SPDX-License-Identifier: MIT
# The packages of an install: `cpack` makes a .deb of each component,
# zempral (runtime) and zempral-dev (development), and one .tar.gz of both.
# The .deb installs under /usr; build with -DCMAKE_INSTALL_PREFIX=/usr so
# that the kit's files go to the multiarch library folder.
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(STATUS "The .deb installs under /usr: -DCMAKE_INSTALL_PREFIX=/usr puts the module "
                 "kit into Debian's library folder (${CMAKE_INSTALL_LIBDIR} here)")
endif()

set(CPACK_PACKAGE_NAME zempral)
set(CPACK_PACKAGE_VENDOR "The ZEMPRAL developers")
set(CPACK_PACKAGE_CONTACT ${ZEMPRAL_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/CPackOptions.cmake)
# Stripped programs; the kit's objects carry no compiler notes either
# (-fno-ident).
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL runtime development)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE zempral)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ZEMPRAL_DEBIAN_REVISION})
set(zempral_debian_version ${PROJECT_VERSION}-${ZEMPRAL_DEBIAN_REVISION})

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME zempral)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SUGGESTS zempral-dev)
# The first line is the synopsis; the rest wrapped at 72 columns, as a
# package manager shows it.
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "full-screen menu launcher of a role-playing game's tool set
ZEMPRAL is the launcher of a German role-playing game's tool set, as the
DOS program showed it: a distribution notice, a title picture and a
credits box on an 80 x 25 code page 437 text screen with the PC's
sixteen colours, then a menu that hands the process over to sibling
modules, runs a batch file or ends. It runs on any UTF-8 terminal (also
Latin-1 and Latin-9 ones) of 80 x 24 or more, idle at no CPU, and
always leaves the terminal as it found it.
.
This package holds the launcher, the module tool zempral-module, which
packs a program into a module file and explains module files, and
zempral-demo, which tries every menu entry with two demo modules.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME zempral-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# The kit's libraries are this very build's, and they link the terminfo
# library by name.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "zempral (= ${zempral_debian_version}), libncurses-dev")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SUGGESTS "cmake, g++ | clang, pkgconf")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "module kit of the ZEMPRAL launcher: write sibling modules in C++20
ZEMPRAL is the launcher of a German role-playing game's tool set, a
full-screen menu on an 80 x 25 text screen that hands the process over
to sibling modules (see the package zempral).
.
This package holds the kit for writing such modules: the public headers,
the static libraries of the console, the terminal and the program
control, a CMake package (find_package(zempral), with
zempral_add_module) and a pkg-config file. The guide to writing modules
and an example are in /usr/share/doc/zempral.")
include(CPack)
