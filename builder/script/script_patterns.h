// The reads of a script, compiled with the program.
#pragma once

#include "script/scan.h"

inline constexpr ScanPattern kSeparators{"%[ ;\r\n]\t"};
inline constexpr ScanPattern kToken{"%[a-zA-Z0-9 ]\t\r\n"};
inline constexpr ScanPattern kNumberValue{" =%d\t\n\r"};
inline constexpr ScanPattern kWordValue{" =%s\t\n\r"};
inline constexpr ScanPattern kDescriptionLead{" = \t"};
inline constexpr ScanPattern kMessageLead{", "};
