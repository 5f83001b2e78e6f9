# Install-time part of piblev_install.cmake: the files whose place or text
# depends on the prefix the install goes to (CMAKE_INSTALL_PREFIX here is
# that of `cmake --install --prefix` or of cpack, not the configured one).
foreach(dir PIBLEV_MANDIR PIBLEV_DOCDIR)
  if(IS_ABSOLUTE "${${dir}}")
    set(${dir}_FULL "${${dir}}")
  else()
    set(${dir}_FULL "${CMAKE_INSTALL_PREFIX}/${${dir}}")
  endif()
endforeach()

# Manual pages, gzip'ed as Debian keeps them when gzip is there.
set(PIBLEV_DOC_DIR "${PIBLEV_DOCDIR_FULL}")
foreach(page ${PIBLEV_MAN_PAGES})
  string(REGEX MATCH "[0-9]$" section "${page}")
  set(staged "${PIBLEV_STAGE_DIR}/${page}")
  configure_file("${PIBLEV_SOURCE_DIR}/docs/man/${page}.in" "${staged}" @ONLY)
  if(PIBLEV_GZIP)
    execute_process(COMMAND "${PIBLEV_GZIP}" -9 -n -f "${staged}" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "gzip failed on ${staged}")
    endif()
    set(staged "${staged}.gz")
  endif()
  file(INSTALL DESTINATION "${PIBLEV_MANDIR_FULL}/man${section}" TYPE FILE FILES "${staged}")
endforeach()

# zsh completion functions.
set(zsh_dir "${PIBLEV_ZSH_COMPLETION_DIR}")
if(NOT zsh_dir)
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(zsh_dir "${PIBLEV_DATADIR}/zsh/vendor-completions")
  else()
    set(zsh_dir "${PIBLEV_DATADIR}/zsh/site-functions")
  endif()
endif()
if(NOT IS_ABSOLUTE "${zsh_dir}")
  set(zsh_dir "${CMAKE_INSTALL_PREFIX}/${zsh_dir}")
endif()
file(INSTALL DESTINATION "${zsh_dir}" TYPE FILE
     FILES "${PIBLEV_SOURCE_DIR}/completion/_piblev" "${PIBLEV_SOURCE_DIR}/completion/_pibpack")
