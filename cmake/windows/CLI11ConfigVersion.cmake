# The version of the installed headers.
include(/usr/share/cmake/CLI11/CLI11ConfigVersion.cmake)
