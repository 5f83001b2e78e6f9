# The build machine's header-only libraries for the cross build: each folder
# is linked into a folder of its own, so that the Windows compiler finds them
# without the host's C library headers in /usr/include.
set(PIBLEV_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
function(piblev_host_headers folder)
  file(MAKE_DIRECTORY ${PIBLEV_HOST_HEADERS})
  if(NOT EXISTS ${PIBLEV_HOST_HEADERS}/${folder})
    file(CREATE_LINK /usr/include/${folder} ${PIBLEV_HOST_HEADERS}/${folder} SYMBOLIC)
  endif()
endfunction()
