# nlohmann's JSON (Debian's nlohmann-json3-dev) for the Windows cross build.
include(${CMAKE_CURRENT_LIST_DIR}/host-headers.cmake)
piblev_host_headers(nlohmann)
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${PIBLEV_HOST_HEADERS})
endif()
