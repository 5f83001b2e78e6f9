// Plain paths from Windows' final names; string work only, so it builds and
// is tested on every system.
#include "platform/final_path.h"

#include <cstring>

bool PlainFinalPath(const char* final, char* out, std::size_t size) {
  const char* rest = final;
  const char* lead = "";
  if (std::strncmp(final, "\\\\?\\UNC\\", 8) == 0) {
    rest = final + 8;
    lead = "\\\\";  // a share keeps its two leading backslashes
  } else if (std::strncmp(final, "\\\\?\\", 4) == 0) {
    rest = final + 4;
  }
  const std::size_t leadLength = std::strlen(lead), restLength = std::strlen(rest);
  if (leadLength + restLength + 1 > size) return false;
  std::memcpy(out, lead, leadLength);
  std::memcpy(out + leadLength, rest, restLength + 1);
  return true;
}
