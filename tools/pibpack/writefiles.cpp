// Writing the files a command makes: never through a link, never half done.
#include "writefiles.h"

#include "parallel.h"
#include "writefiles-system.h"

bool WriteFileSafely(const std::string& path, const std::string& bytes, std::string* error) {
  HeldSignals held;
  std::string temporary;
  if (!WriteTemporary(path, bytes, &temporary, error)) return false;
  if (!PutInPlace(temporary, path, error)) {
    Discard(temporary);
    return false;
  }
  return true;
}

bool WriteOutputFiles(const std::vector<OutputFile>& files, bool force,
                      std::vector<std::string>* problems) {
  // Every name is looked at before any file is written.
  std::vector<const OutputFile*> toWrite;
  for (const OutputFile& file : files) {
    std::string why;
    Standing standing = Look(file, &why);
    switch (standing) {
      case Standing::kNothing:
        toWrite.push_back(&file);
        break;
      case Standing::kSame:
        break;
      case Standing::kDirectory:
        problems->push_back(file.path + ": is a directory");
        break;
      case Standing::kUnknown:
        problems->push_back(why);
        break;
      case Standing::kDifferent:
      case Standing::kLink:
      case Standing::kSpecial:
        if (force) {
          toWrite.push_back(&file);
          break;
        }
        problems->push_back(file.path +
                            (standing == Standing::kDifferent
                                 ? ": exists and holds other bytes (--force overwrites it)"
                             : standing == Standing::kLink
                                 ? ": is a symbolic link (--force replaces the link)"
                                 : ": is not a regular file (--force replaces it)"));
        break;
    }
  }
  if (!problems->empty()) return false;

  // All temporary files first: a write that fails then leaves every name as it was.
  HeldSignals held;
  // Side by side: each waits mostly for its data to reach the disk.
  std::vector<std::string> temporaries(toWrite.size()), whys(toWrite.size());
  std::vector<char> written(toWrite.size());
  ForEachInParallel(toWrite.size(), [&](std::size_t i) {
    written[i] = WriteTemporary(toWrite[i]->path, toWrite[i]->bytes, &temporaries[i], &whys[i]);
  });
  auto discard = [&](std::size_t from) {
    for (std::size_t i = from; i < temporaries.size(); ++i)
      if (written[i]) Discard(temporaries[i]);
  };
  for (std::size_t i = 0; i < toWrite.size(); ++i)
    if (!written[i]) {
      problems->push_back(whys[i]);
      discard(0);
      return false;
    }
  for (std::size_t i = 0; i < toWrite.size(); ++i) {
    std::string why;
    if (!PutInPlace(temporaries[i], toWrite[i]->path, &why)) {
      problems->push_back(why);
      discard(i);
      return false;
    }
  }
  return true;
}
