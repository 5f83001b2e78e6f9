# Whether the tests and benchmarks are built. AUTO builds them where their
# libraries are found and otherwise says so in one line, so that a plain
# configure without them (a packager's) builds the programs; ON stops with
# the Debian packages to install; OFF leaves them out. Sets PIBLEV_TESTS and
# PIBLEV_BENCH to ON or OFF for the list files read after this one.
set(PIBLEV_TESTS AUTO CACHE STRING "Build the test suite: AUTO (where its libraries are found), ON or OFF")
set_property(CACHE PIBLEV_TESTS PROPERTY STRINGS AUTO ON OFF)
set(PIBLEV_BENCH AUTO CACHE STRING "Build the benchmarks with the tests: AUTO, ON or OFF")
set_property(CACHE PIBLEV_BENCH PROPERTY STRINGS AUTO ON OFF)

# Appends what is missing to `names` and its Debian packages to `packages`.
macro(piblev_missing name)
  list(APPEND names "${name}")
  list(APPEND packages ${ARGN})
endmacro()

# Decides one of the two: `option` is PIBLEV_TESTS or PIBLEV_BENCH, `what`
# says what it builds; `names` and `packages` hold what was not found.
function(piblev_decide option what)
  string(TOUPPER "${${option}}" wanted)
  if(wanted STREQUAL "AUTO")
    if(names)
      list(JOIN names ", " found)
      list(JOIN packages " " debian)
      message(STATUS "piblev: ${what} off: ${found} not found (on Debian: apt-get install ${debian}); "
                     "-D${option}=OFF leaves them out without this note")
      set(${option} OFF PARENT_SCOPE)
    else()
      set(${option} ON PARENT_SCOPE)
    endif()
  elseif(wanted)
    if(names)
      list(JOIN names ", " found)
      list(JOIN packages " " debian)
      message(FATAL_ERROR "piblev: ${option}=ON, but the ${what} need ${found}, which CMake did not find. "
                          "On Debian: apt-get install ${debian}. "
                          "Or configure with -D${option}=OFF to build the programs without the ${what}.")
    endif()
    set(${option} ON PARENT_SCOPE)
  else()
    set(${option} OFF PARENT_SCOPE)
  endif()
endfunction()

set(names "")
set(packages "")
string(TOUPPER "${PIBLEV_TESTS}" wanted)
if(NOT wanted STREQUAL "AUTO" AND NOT wanted)
  # Off: nothing is looked for.
elseif(WIN32)
  # The cross build compiles GoogleTest from its sources (tests/windows.cmake).
  if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
    piblev_missing("GoogleTest's sources" googletest)
  endif()
else()
  find_package(GTest QUIET)
  if(NOT GTest_FOUND)
    piblev_missing(GoogleTest libgtest-dev libgmock-dev)
  endif()
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(TIFILES QUIET IMPORTED_TARGET tifiles2)
  endif()
  if(NOT PkgConfig_FOUND)
    piblev_missing("pkg-config" pkg-config)
  elseif(NOT TIFILES_FOUND)
    piblev_missing(tifiles2 libtifiles-dev libglib2.0-dev)
  endif()
endif()
piblev_decide(PIBLEV_TESTS "tests")

# The benchmarks come with the tests, whose support library they use.
set(names "")
set(packages "")
if(NOT PIBLEV_TESTS)
  set(PIBLEV_BENCH OFF)
else()
  string(TOUPPER "${PIBLEV_BENCH}" wanted)
  if(wanted STREQUAL "AUTO" OR wanted)
    find_package(benchmark QUIET)
    if(NOT benchmark_FOUND)
      piblev_missing("Google Benchmark" libbenchmark-dev)
    endif()
  endif()
  piblev_decide(PIBLEV_BENCH "benchmarks")
endif()
