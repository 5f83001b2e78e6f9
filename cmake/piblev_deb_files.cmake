# Files of the Debian package that `cmake --install` leaves out, added by
# cpack to its staged tree before the package is made: Debian's changelog
# (cmake/changelog.Debian, its top entry the package's version) and
# lintian's overrides (cmake/lintian-overrides).
set(doc "${CPACK_TEMPORARY_DIRECTORY}/usr/share/doc/${CPACK_PACKAGE_NAME}")
set(version "${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
file(STRINGS "${CPACK_PIBLEV_SOURCE_DIR}/cmake/changelog.Debian" top LIMIT_COUNT 1)
if(NOT top MATCHES "^${CPACK_PACKAGE_NAME} \\(([^)]*)\\)")
  message(FATAL_ERROR "cmake/changelog.Debian does not start with an entry: ${top}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL version)
  message(FATAL_ERROR "cmake/changelog.Debian's top entry is ${CMAKE_MATCH_1}, the package ${version}: "
                      "give the new version an entry")
endif()
configure_file("${CPACK_PIBLEV_SOURCE_DIR}/cmake/changelog.Debian" "${doc}/changelog.Debian" @ONLY)
execute_process(COMMAND "${CPACK_PIBLEV_GZIP}" -9 -n -f "${doc}/changelog.Debian" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip failed on ${doc}/changelog.Debian")
endif()
# Copied, not installed: file(INSTALL) would put cpack's DESTDIR in front.
file(MAKE_DIRECTORY "${CPACK_TEMPORARY_DIRECTORY}/usr/share/lintian/overrides")
file(COPY_FILE "${CPACK_PIBLEV_SOURCE_DIR}/cmake/lintian-overrides"
     "${CPACK_TEMPORARY_DIRECTORY}/usr/share/lintian/overrides/${CPACK_PACKAGE_NAME}")
