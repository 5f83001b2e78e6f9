# The Windows cross build's tests: those that start no process, run under
# wine by scripts/test.d/70-windows.sh (the whole runs are compared there).
# GoogleTest is built from Debian's sources (googletest) with the program.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

add_library(piblev_oracle STATIC oracle/exhaustive_scan.cpp oracle/record_families.cpp)
target_include_directories(piblev_oracle PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/oracle)
target_link_libraries(piblev_oracle PUBLIC piblev_builder)

add_executable(piblev_unit_tests
  append_test.cpp
  bitmap_test.cpp
  compress_test.cpp
  keywords_test.cpp
  final_path_test.cpp
  little_endian_test.cpp
  picking_test.cpp
  picture_test.cpp
  png_test.cpp
  pointer_queue_test.cpp
  pointer_test.cpp
  scan_test.cpp
  script_test.cpp
  selftest_test.cpp
  support/bmp_forms.cpp
  support/display_double.cpp
  support/png_forms.cpp
  support/test_support.cpp)
target_include_directories(piblev_unit_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(piblev_unit_tests PRIVATE piblev_oracle piblev_builder gtest gtest_main)
target_compile_definitions(piblev_unit_tests PRIVATE
  PIBLEV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  PIBLEV_BINARY="piblev.exe"
  PIBLEV_PROJECT_VERSION="${PROJECT_VERSION}")
