# libFuzzer targets: every library is built with coverage for the fuzzer, and
# piblev_fuzz_target() registers a target with its seeds and options, so that
# scripts/test.d/30-fuzz.sh finds and runs every target of the build.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "PIBLEV_FUZZ needs clang's libFuzzer: "
                      "configure with -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14")
endif()
add_compile_options(-fsanitize=fuzzer-no-link)
set(PIBLEV_FUZZ_DIR ${CMAKE_BINARY_DIR}/fuzz-targets)
file(MAKE_DIRECTORY ${PIBLEV_FUZZ_DIR})

# piblev_fuzz_target(<name> SOURCES <file>... [LIBRARIES <lib>...]
#                    [SEEDS <directory>...] [OPTIONS <libFuzzer option>...])
# builds fuzz-targets/fuzz_<name>; relative SEEDS are taken from the calling
# source directory, and a directory that does not exist is skipped.
function(piblev_fuzz_target name)
  cmake_parse_arguments(FUZZ "" "" "SOURCES;LIBRARIES;SEEDS;OPTIONS" ${ARGN})
  add_executable(fuzz_${name} ${FUZZ_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE ${FUZZ_LIBRARIES})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PIBLEV_FUZZ_DIR})
  set(seeds "")
  foreach(dir ${FUZZ_SEEDS})
    get_filename_component(dir ${dir} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    string(APPEND seeds "${dir}\n")
  endforeach()
  file(WRITE ${PIBLEV_FUZZ_DIR}/fuzz_${name}.seeds "${seeds}")
  string(REPLACE ";" " " options "${FUZZ_OPTIONS}")
  file(WRITE ${PIBLEV_FUZZ_DIR}/fuzz_${name}.options "${options}\n")
endfunction()
