# What `cmake --install` puts where (FHS places under the prefix), and the
# Debian package that `cpack -G DEB` makes of it. The binaries install
# themselves beside their targets.
include(GNUInstallDirs)

# The manual pages with the version and the paths put in: in build/man for
# the tests and `man -l`, and again at install time for the prefix then in
# force (cpack installs under /usr whatever the build was configured for).
set(PIBLEV_MAN_DIR ${PROJECT_BINARY_DIR}/man)
set(PIBLEV_MAN_PAGES piblev.1 pibpack.1 piblev-script.5)
set(PIBLEV_DOC_DIR ${CMAKE_INSTALL_FULL_DOCDIR})
foreach(page ${PIBLEV_MAN_PAGES})
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${page}.in ${PIBLEV_MAN_DIR}/${page} @ONLY)
endforeach()
find_program(PIBLEV_GZIP gzip)
# zsh on Debian reads /usr/share/zsh/vendor-completions; under any other
# prefix zsh looks in share/zsh/site-functions. Empty: chosen by the prefix.
set(PIBLEV_ZSH_COMPLETION_DIR "" CACHE STRING
    "Where the zsh completion functions go, relative to the prefix (empty: by the prefix)")
install(CODE "
  set(PIBLEV_SOURCE_DIR [[${PROJECT_SOURCE_DIR}]])
  set(PIBLEV_STAGE_DIR [[${PROJECT_BINARY_DIR}/man-install]])
  set(PIBLEV_MAN_PAGES [[${PIBLEV_MAN_PAGES}]])
  set(PROJECT_VERSION [[${PROJECT_VERSION}]])
  set(PIBLEV_GZIP [[${PIBLEV_GZIP}]])
  set(PIBLEV_MANDIR [[${CMAKE_INSTALL_MANDIR}]])
  set(PIBLEV_DOCDIR [[${CMAKE_INSTALL_DOCDIR}]])
  set(PIBLEV_DATADIR [[${CMAKE_INSTALL_DATADIR}]])
  set(PIBLEV_ZSH_COMPLETION_DIR [[${PIBLEV_ZSH_COMPLETION_DIR}]])
  include([[${PROJECT_SOURCE_DIR}/cmake/piblev_install_prefixed.cmake]])
")

foreach(tool piblev pibpack)
  install(FILES ${PROJECT_SOURCE_DIR}/completion/${tool}.bash RENAME ${tool}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endforeach()

# The README with the documents it links to, where its links find them, and
# the example levels.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/cmake/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/format.md ${PROJECT_SOURCE_DIR}/docs/pibpack-level2.png
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The Debian package, under /usr. Depends comes from dpkg-shlibdeps: the
# libraries the programs link, zlib among them for pibpack (piblev reads
# PNG pictures with stb_image, compiled in); 60-install.sh checks that every
# library either program loads is named. SDL2 is loaded only for placing
# with the mouse: a recommendation.
set(CPACK_PACKAGE_NAME piblev)
set(CPACK_PACKAGE_VENDOR "The piblev developers")
# A placeholder until the package has a maintainer with a real address.
set(CPACK_PACKAGE_CONTACT "The piblev developers <maintainer@piblev.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "level builder for the PibblerZ game on the TI-86 calculator")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "piblev builds the levels of PibblerZ, a game for the TI-86 graphing calculator,
from small text scripts and pictures (PNG or BMP) into one TI-86 string
variable file that link software sends to the calculator. Doors, exits and
flames can be placed with the mouse. pibpack shows what a pack holds, draws
its levels as PNG pictures and turns it back into scripts and pictures.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A tool for making a game, no game itself.
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsdl2-2.0-0")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
# What only the package has: Debian's changelog and lintian's overrides,
# added to the staged tree (cmake/piblev_deb_files.cmake).
set(CPACK_PIBLEV_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PIBLEV_GZIP ${PIBLEV_GZIP})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/piblev_deb_files.cmake)
include(CPack)
