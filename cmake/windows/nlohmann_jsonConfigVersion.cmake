# The version of the installed headers.
include(/usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake)
