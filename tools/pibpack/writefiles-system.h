// What writing the files needs of the system: the POSIX and the Windows form.
#pragma once

#include <string>

#include "writefiles.h"

/// What stands at a name a file is to be written to.
enum class Standing { kNothing, kSame, kDifferent, kLink, kSpecial, kDirectory, kUnknown };

/// Looks at `file.path`; for kUnknown, *why gets "path: reason".
Standing Look(const OutputFile& file, std::string* why);

/// A hidden name beside `path`, ".NAME.xxxxxx" with six random letters and
/// digits: another one at each call.
std::string HiddenNameBeside(const std::string& path);

/// Writes `bytes` into a new file beside `path`, under a hidden name no other
/// file has, so that nothing standing there is written through; the data is
/// on the disk when it returns true. False, with "path: reason" in *why and
/// no file left, when it can't be written.
bool WriteTemporary(const std::string& path, const std::string& bytes, std::string* temporary,
                    std::string* why);

/// Renames `temporary` over `path`, replacing (not following) a link there.
bool PutInPlace(const std::string& temporary, const std::string& path, std::string* why);

/// Removes a temporary file that will not be put in place.
void Discard(const std::string& temporary);

/// Holds back interrupts (and a closing console) from the constructor to the
/// destructor, so that neither temporary files nor half a set stay behind.
class HeldSignals {
 public:
  HeldSignals();
  ~HeldSignals();
  /// True when an interrupt held back waits to be let through.
  bool Waiting() const;
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
};
