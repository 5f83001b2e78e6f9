// Writing the files a command makes: never through a link, never half done.
#include "writefiles.h"

#include "parallel.h"
#include "writefiles-system.h"

bool WriteFileSafely(const std::string& path, const std::string& bytes, std::string* error) {
  HeldSignals held;
  std::string temporary;
  if (!WriteTemporary(path, bytes, &temporary, error)) return false;
  if (!PutInPlace(temporary, path, error)) {
    // WriteTemporary removes its own file when it fails, but PutInPlace leaves it to the caller.
    Discard(temporary);
    return false;
  }
  return true;
}

bool WriteOutputFiles(const std::vector<OutputFile>& files, bool force,
                      std::vector<std::string>* problems) {
  OutputSet set(files.size(), force);
  // Side by side: each write waits mostly for its data to reach the disk.
  ForEachInParallel(files.size(), [&](std::size_t i) { set.Stage(i, files[i]); });
  return set.Finish(problems);
}

OutputSet::OutputSet(std::size_t count, bool force)
    : force_(force), staged_(count), held_(std::make_unique<HeldSignals>()) {}

OutputSet::~OutputSet() { DiscardTemporaries(); }

void OutputSet::Stage(std::size_t i, const OutputFile& file) {
  Staged& staged = staged_[i];
  staged.file = &file;
  std::string why;
  const Standing standing = Look(file, &why);
  switch (standing) {
    case Standing::kNothing:
      break;
    case Standing::kSame:
      return;
    case Standing::kDirectory:
      staged.problem = file.path + ": is a directory";
      break;
    case Standing::kUnknown:
      staged.problem = why;
      break;
    case Standing::kDifferent:
    case Standing::kLink:
    case Standing::kSpecial:
      if (force_) break;
      staged.problem = file.path + (standing == Standing::kDifferent
                                        ? ": exists and holds other bytes (--force overwrites it)"
                                    : standing == Standing::kLink
                                        ? ": is a symbolic link (--force replaces the link)"
                                        : ": is not a regular file (--force replaces it)");
      break;
  }
  if (!staged.problem.empty()) inTheWay_ = true;
  // None is put in place then; nor after a failed write, but every file
  // before it is still written, so that the first to fail is told.
  if (inTheWay_ || i > firstFailure_) return;
  staged.written = WriteTemporary(file.path, file.bytes, &staged.temporary, &staged.failure);
  for (std::size_t first = firstFailure_; !staged.written && i < first;)
    firstFailure_.compare_exchange_weak(first, i);
}

bool OutputSet::Interrupted() const { return held_->Waiting(); }

void OutputSet::DiscardTemporaries() {
  for (Staged& staged : staged_)
    if (staged.written) {
      Discard(staged.temporary);
      staged.written = false;
    }
}

bool OutputSet::Finish(std::vector<std::string>* problems) {
  // Every name with something in the way, else the first write that failed.
  for (const Staged& staged : staged_)
    if (!staged.problem.empty()) problems->push_back(staged.problem);
  if (problems->empty() && firstFailure_ < staged_.size())
    problems->push_back(staged_[firstFailure_].failure);
  if (!problems->empty()) {
    DiscardTemporaries();
    return false;
  }
  for (Staged& staged : staged_) {
    if (!staged.written) continue;
    std::string why;
    if (!PutInPlace(staged.temporary, staged.file->path, &why)) {
      problems->push_back(why);
      DiscardTemporaries();
      return false;
    }
    staged.written = false;  // in place: no longer to be discarded
  }
  return true;
}
