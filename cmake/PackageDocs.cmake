# SPDX-License-Identifier: MIT
# The documents every package carries beside the README: the licence as a
# copyright file in Debian's machine-readable format (made from LICENSE, so
# that the licence is written once), the project's change log as
# changelog.gz and the Debian change log of this release as
# changelog.Debian.gz. ZEMPRAL_PACKAGE_DOCS names them, for the doc folder.
set(ZEMPRAL_PACKAGE_MAINTAINER "ZEMPRAL developers <zempral-devel@example.org>"
    CACHE STRING "The packages' maintainer, as \"Name <address>\"")
set(ZEMPRAL_DEBIAN_REVISION 1 CACHE STRING "The Debian revision of the release's packages")

# LICENSE: a title, the copyright line and the licence's text.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE zempral_license_lines)
list(POP_FRONT zempral_license_lines zempral_license_title)
set(zempral_copyright "")
set(zempral_license_text "")
foreach(line IN LISTS zempral_license_lines)
  if(line MATCHES "^Copyright \\(c\\) (.+)$")
    set(zempral_copyright ${CMAKE_MATCH_1})
  elseif(zempral_copyright)
    if(line STREQUAL "")
      set(line ".")  # an empty line of a field's text
    endif()
    string(APPEND zempral_license_text "\n ${line}")
  endif()
endforeach()
if(NOT zempral_license_title STREQUAL "MIT License" OR NOT zempral_copyright)
  message(FATAL_ERROR "LICENSE is not the MIT licence with a copyright line")
endif()
string(REGEX REPLACE "^\n \\.\n" "\n" zempral_license_text "${zempral_license_text}")
# Debian's name for the MIT licence is Expat.
file(WRITE ${PROJECT_BINARY_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ZEMPRAL
Upstream-Contact: ${ZEMPRAL_PACKAGE_MAINTAINER}

Files: *
Copyright: ${zempral_copyright}
License: Expat

License: Expat${zempral_license_text}
")

configure_file(${PROJECT_SOURCE_DIR}/cmake/changelog.Debian.in
               ${PROJECT_BINARY_DIR}/changelog.Debian @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_BINARY_DIR}/changelog COPYONLY)

set(ZEMPRAL_PACKAGE_DOCS ${PROJECT_BINARY_DIR}/copyright)
foreach(log changelog changelog.Debian)
  set(source ${PROJECT_BINARY_DIR}/${log})
  if(ZEMPRAL_GZIP)
    # -n: no name or time in the header, so that the file is the same on every build.
    add_custom_command(
      OUTPUT ${source}.gz
      COMMAND ${ZEMPRAL_GZIP} -9 -n -c ${source} > ${source}.gz
      DEPENDS ${source}
      COMMENT "Compressing ${log}")
    list(APPEND ZEMPRAL_PACKAGE_DOCS ${source}.gz)
  else()
    list(APPEND ZEMPRAL_PACKAGE_DOCS ${source})
  endif()
endforeach()
add_custom_target(package_docs ALL DEPENDS ${ZEMPRAL_PACKAGE_DOCS})
