# CLI11 (Debian's libcli11-dev) for the Windows cross build.
include(${CMAKE_CURRENT_LIST_DIR}/host-headers.cmake)
piblev_host_headers(CLI)
if(NOT TARGET CLI11::CLI11)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${PIBLEV_HOST_HEADERS})
endif()
