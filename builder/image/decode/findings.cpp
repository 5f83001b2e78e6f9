// What the decoders found in a file: the outcome and its words.
#include <cstdarg>
#include <cstdio>

#include "image/decode/decoders.h"

void SetFinding(PictureFindings* found, PictureOutcome outcome, const char* format, ...) {
  found->outcome = outcome;
  va_list values;
  va_start(values, format);
  std::vsnprintf(found->detail, sizeof found->detail, format, values);
  va_end(values);
}
