# SPDX-License-Identifier: MIT
# Settings per package generator, read by cpack: the .deb installs under
# /usr, the .tar.gz unpacks to a folder with bin/, lib/ and share/ that works
# wherever it lies.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
else()
  set(CPACK_PACKAGING_INSTALL_PREFIX /)
endif()
