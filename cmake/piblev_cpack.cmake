# Read by cpack for each generator: a Debian package lives under /usr.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "A Debian package installs under /usr: configure with "
                      "-DCMAKE_INSTALL_PREFIX=/usr (now ${CPACK_PACKAGING_INSTALL_PREFIX})")
endif()
