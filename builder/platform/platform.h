// What the builder needs of the operating system: opening inputs, telling
// files apart, the output file written aside and put in place at the end,
// and what a signal does to it. One implementation a system.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>

/// Which file a name led to: equal for two names of the same file.
struct FileIdentity {
  unsigned long long device;
  unsigned long long inode;
  bool operator==(const FileIdentity&) const = default;
};

/// The file that takes any bytes and keeps none ("/dev/null", "NUL").
extern const char kNullDevice[];

/// Which file the open `stream` is on; false when the system can't tell.
bool StreamIdentity(std::FILE* stream, FileIdentity* identity);

/// What OpenInputFile learnt about the file it opened.
struct InputStatus {
  FileIdentity identity;
  bool regular;    ///< a plain file, not a pipe or device
  long long size;  ///< its length when regular, else -1
};

/// fopen for reading that fails (errno EISDIR) when `name` is a directory and
/// never waits for a pipe's writer: a pipe nobody writes to reads as empty.
/// `status`, when given, describes the file.
std::FILE* OpenInputFile(const char* name, const char* mode, InputStatus* status = nullptr);

/// An input file read straight into the caller's buffer, with no stream.
struct InputFile {
  long long handle = -1;  ///< the system's: a descriptor, or a stream where there are none
  bool regular = false;   ///< a plain file: a short read is its end
  bool ended = false;     ///< its end has been read
  int error = 0;          ///< errno of the read that failed, which ended it
};

/// OpenInputFile for ReadInput: the same rules and errors, no stream.
bool OpenInput(const char* name, InputFile* file, InputStatus* status = nullptr);
/// Reads up to `size` bytes, as fread does: fewer only at the file's end or
/// on a read error (kept in `error`); nothing more after either.
std::size_t ReadInput(InputFile* file, void* bytes, std::size_t size);
/// Closes a file OpenInput opened.
void CloseInput(InputFile* file);

/// Appends the `size` bytes at `bytes` to the script `path` that the build
/// read, the file `read`: links are followed as when it was read, and a name
/// that leads to another file now is refused. The script's bytes and these
/// are written to a new file beside it (beside the file a link leads to),
/// which takes the script's name, mode, owner and group in one rename, so
/// that the script holds at any moment either its old bytes or all the new
/// ones. A kill can leave that new file under the name ScriptCopyName gives,
/// which the next append to the script removes. False, with errno set (EISDIR
/// for a directory), when nothing was appended; AppendFailure then says why.
/// `ownerKept` tells whether the owner and group could be kept.
bool AppendWhole(const char* path, const FileIdentity& read, const char* bytes, unsigned size,
                 bool* ownerKept);
/// AppendWhole's way with a script rewritten whole: `bytes` take the place
/// of the script `path`, which must still hold the `wasSize` bytes at `was`
/// that the new ones were made from (else nothing is written, and
/// AppendFailure says that it was written to meanwhile).
bool ReplaceWhole(const char* path, const FileIdentity& read, const char* was, std::size_t wasSize,
                  const char* bytes, unsigned size, bool* ownerKept);
/// Why AppendWhole or ReplaceWhole failed, given the errno it left; one sentence.
const char* AppendFailure(int error);
/// The name of the new script that AppendWhole writes beside the script
/// named `base` (no directory) before it takes the script's place: one name
/// for each script, hidden, which any name a directory takes leaves room for.
inline const char* ScriptCopyName(const char* base) {
  static char name[256];
  constexpr std::size_t kAdded = sizeof ".piblev-new";  // and the leading dot
  if (std::strlen(base) + kAdded < sizeof name) {
    std::snprintf(name, sizeof name, ".%s.piblev-new", base);
  } else {
    unsigned long hash = 2166136261u;  // FNV-1a, enough to tell long names apart
    for (const char* at = base; *at; ++at)
      hash = ((hash ^ static_cast<unsigned char>(*at)) * 16777619u) & 0xFFFFFFFFu;
    std::snprintf(name, sizeof name, ".piblev-new-%08lx", hash);
  }
  return name;
}

/// Prepares the output `path`: the pack is written to an unnamed file beside
/// it (or one under the hidden name ".piblev-NAME.tmp", which a killed build
/// may leave and the next build of the same output removes), whose stream
/// this returns, and replaces `path` only at CommitOutput. A link named as
/// the output is followed to its file, which need not exist yet. Null, with
/// errno set, when `path` can't be written; OutputFailure then says why.
std::FILE* CreateOutput(const char* path);
/// Why CreateOutput failed, given the errno it left; one sentence.
const char* OutputFailure(int error);
/// What the pack can't keep of the earlier output it replaces: each a
/// sentence that follows the file's name, empty when kept (and on systems
/// whose files have no owner and group of this kind).
struct OwnershipLoss {
  char owner[256];
  char group[256];
};
/// OwnershipLoss of the output CreateOutput prepared.
const OwnershipLoss& OutputOwnershipLoss();
/// True when the file `identity` is the output file or its temporary one.
bool IsOutputFile(const FileIdentity& identity);
/// Writes out what the output stream holds and syncs it to the disk; false (errno set)
/// when a write failed. The stream stays open for CommitOutput.
bool FinishOutput();
/// Reads up to `size` bytes of the finished temporary file from byte `offset`
/// on, through the descriptor it was written by: no name is opened again, so
/// an output its owner may write but not read reads back all the same. The
/// position the output stream writes at stays where it was. `*got` is less than `size`
/// only at the file's end. False, with errno set, when the read fails.
bool ReadOutputBack(long offset, void* bytes, std::size_t size, std::size_t* got);
/// How CommitOutput went.
enum class Commit {
  kPlaced,     ///< the pack is in place, and its name on the disk
  kNotSynced,  ///< the pack is in place, but its directory could not be synced (errno set)
  kFailed,     ///< the output is as it was (errno set)
};
/// Puts the finished temporary file in place of the output, keeps the
/// earlier output's mode, owner and group where it may, syncs the directory.
Commit CommitOutput();
/// Closes and removes the temporary file, leaving the output as it was.
void DiscardOutput();

/// Makes `directory` the working directory; false (errno set) when it can't.
/// The first change remembers the directory it leaves.
bool ChangeDirectory(const char* directory);
/// Goes back to the directory the first ChangeDirectory left, if any.
void RestoreDirectory();
/// The absolute name of the working directory ("." when it can't be told).
const char* WorkingDirectory();
/// True when `name` does not depend on the working directory.
bool IsAbsolutePath(const char* name);
/// How many characters of `name` its folder takes, up to its last separator
/// and without it ("levels" of "levels/one.txt", "/" of "/one.txt"); 0 when
/// it names no folder.
std::size_t FolderLength(const char* name);
