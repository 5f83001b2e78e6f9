# What `cmake --install` puts where (FHS places under the prefix), and the
# Debian package that `cpack -G DEB` makes of it.
# The programs install themselves beside their targets.
include(GNUInstallDirs)

# Manual pages: the version and the installed paths go in at configure time;
# they are installed gzip'ed, as Debian keeps them, when gzip is there.
set(PIBLEV_DOC_DIR ${CMAKE_INSTALL_FULL_DOCDIR})
set(PIBLEV_MAN_DIR ${PROJECT_BINARY_DIR}/man)
find_program(PIBLEV_GZIP gzip)
set(manual_pages piblev.1 pibpack.1 piblev-script.5)
set(installed_pages)
foreach(page ${manual_pages})
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${page}.in ${PIBLEV_MAN_DIR}/${page} @ONLY)
  if(PIBLEV_GZIP)
    add_custom_command(OUTPUT ${PIBLEV_MAN_DIR}/${page}.gz
      COMMAND ${PIBLEV_GZIP} -9 -n -c ${page} > ${page}.gz
      DEPENDS ${PIBLEV_MAN_DIR}/${page}
      WORKING_DIRECTORY ${PIBLEV_MAN_DIR} VERBATIM)
    list(APPEND installed_pages ${PIBLEV_MAN_DIR}/${page}.gz)
  else()
    list(APPEND installed_pages ${PIBLEV_MAN_DIR}/${page})
  endif()
endforeach()
add_custom_target(manual_pages ALL DEPENDS ${installed_pages})
foreach(page ${installed_pages})
  string(REGEX MATCH "\\.([0-9])(\\.gz)?$" suffix ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${CMAKE_MATCH_1})
endforeach()

# Shell completion. zsh on Debian reads /usr/share/zsh/vendor-completions;
# under any other prefix zsh looks in share/zsh/site-functions.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(zsh_default ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
else()
  set(zsh_default ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
endif()
set(PIBLEV_ZSH_COMPLETION_DIR ${zsh_default} CACHE STRING
    "Where the zsh completion functions go, relative to the prefix")
foreach(tool piblev pibpack)
  install(FILES ${PROJECT_SOURCE_DIR}/completion/${tool}.bash RENAME ${tool}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  install(FILES ${PROJECT_SOURCE_DIR}/completion/_${tool} DESTINATION ${PIBLEV_ZSH_COMPLETION_DIR})
endforeach()

# The README with the documents it links to, where its links find them, and
# the example levels.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/cmake/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/format.md ${PROJECT_SOURCE_DIR}/docs/pibpack-level2.png
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The Debian package. Depends comes from dpkg-shlibdeps: the libraries the
# programs link. SDL2 is loaded only for placing positions with the mouse.
set(CPACK_PACKAGE_NAME piblev)
set(CPACK_PACKAGE_VENDOR "The piblev developers")
set(CPACK_PACKAGE_CONTACT "The piblev developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "level builder for the PibblerZ game on the TI-86 calculator")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "piblev builds the levels of PibblerZ, a game for the TI-86 graphing calculator,
from small text scripts and 16-colour pictures into one TI-86 string
variable file that link software sends to the calculator. Doors, exits and
flames can be placed with the mouse. pibpack shows what a pack holds, draws
its levels as PNG pictures and turns it back into scripts and pictures.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsdl2-2.0-0")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/piblev_cpack.cmake)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
