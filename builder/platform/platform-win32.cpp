// The builder's system layer on Windows: files through their handles, the
// temporary output beside the target, and the console's Ctrl-C and close.
// Names are passed to the ANSI functions as they are; the programs' manifest
// makes that code page UTF-8, the command line's too.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/final_path.h"
#include "platform/platform.h"

// The temporary output being written, from CreateOutput on.
static std::FILE* OutputStream;

// The output stream of piblev.h, which can't be included beside windows.h:
// both name a type DWORD.

const char kNullDevice[] = "NUL";

namespace {

// The last system error that became an errno here, for its own words.
DWORD SystemError;

// errno for the system error `code`, kept for OutputFailure's message.
int ErrnoOf(DWORD code) {
  SystemError = code;
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    default:
      return EIO;
  }
}

bool Failed() {
  errno = ErrnoOf(GetLastError());
  return false;
}

// Which file the handle is open on: the volume's serial number and the file's
// index on it, the pair Windows keeps unique (the C library's stat gives 0).
bool IdentityOf(HANDLE handle, FileIdentity* identity, BY_HANDLE_FILE_INFORMATION* info) {
  if (!GetFileInformationByHandle(handle, info)) return false;
  *identity = {info->dwVolumeSerialNumber,
               static_cast<unsigned long long>(info->nFileIndexHigh) << 32 | info->nFileIndexLow};
  return true;
}

// A stream over the handle, always binary: text mode would read a picture's
// byte 26 as the end of the file and its CR LF pairs as single bytes.
std::FILE* StreamOf(HANDLE handle, int access, const char* mode) {
  int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), access | _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(handle);
    errno = EMFILE;
    return nullptr;
  }
  char binary[8];
  std::snprintf(binary, sizeof binary, "%.5s%s", mode, std::strchr(mode, 'b') ? "" : "b");
  std::FILE* file = _fdopen(descriptor, binary);
  if (!file) {
    int error = errno;
    _close(descriptor);
    errno = error;
  }
  return file;
}

}  // namespace

bool StreamIdentity(std::FILE* stream, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION info{};
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  return handle != INVALID_HANDLE_VALUE && IdentityOf(handle, identity, &info);
}

std::FILE* OpenInputFile(const char* name, const char* mode, InputStatus* status) {
  // Backup semantics let a directory be opened, so that it can be named as one.
  HANDLE handle =
      CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    Failed();
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  FileIdentity identity{};
  bool known = IdentityOf(handle, &identity, &info);
  if (known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(handle);
    errno = EISDIR;
    return nullptr;
  }
  bool regular = GetFileType(handle) == FILE_TYPE_DISK;
  if (status) {
    LARGE_INTEGER size{};
    *status = {
        identity, regular,
        regular && GetFileSizeEx(handle, &size) ? static_cast<long long>(size.QuadPart) : -1};
  }
  return StreamOf(handle, _O_RDONLY, mode);
}

// Windows reads through an unbuffered stream: the C library keeps the handle.
bool OpenInput(const char* name, InputFile* file, InputStatus* status) {
  InputStatus found{};
  std::FILE* stream = OpenInputFile(name, "rb", &found);
  if (!stream) return false;
  std::setvbuf(stream, nullptr, _IONBF, 0);
  if (status) *status = found;
  *file = {reinterpret_cast<std::intptr_t>(stream), found.regular, false};
  return true;
}

std::size_t ReadInput(InputFile* file, void* bytes, std::size_t size) {
  if (file->ended) return 0;
  auto* stream = reinterpret_cast<std::FILE*>(static_cast<std::intptr_t>(file->handle));
  std::size_t got = std::fread(bytes, 1, size, stream);
  if (got < size && std::ferror(stream)) file->error = errno ? errno : EIO;
  file->ended = got < size && (std::feof(stream) || file->error);
  return got;
}

void CloseInput(InputFile* file) {
  if (file->handle != -1)
    std::fclose(reinterpret_cast<std::FILE*>(static_cast<std::intptr_t>(file->handle)));
  file->handle = -1;
}

namespace {

enum class AppendFault { kNone, kReplaced, kStale, kSpecial, kLinks, kDirectory };
AppendFault AppendWhy;
DWORD ScriptLinks;

// What the appender copies the script through.
char CopyBuffer[1 << 16];

// Writes all `size` bytes; false with the system's error when it can't.
bool WriteAll(HANDLE handle, const char* bytes, DWORD size, DWORD* error) {
  while (size > 0) {
    DWORD wrote = 0;
    if (!WriteFile(handle, bytes, size, &wrote, nullptr)) {
      *error = GetLastError();
      return false;
    }
    if (wrote == 0) {
      *error = ERROR_DISK_FULL;
      return false;
    }
    bytes += wrote;
    size -= wrote;
  }
  return true;
}

// Writes the script's bytes and the new ones to `copy`, or, where `was` is
// given, the new ones alone in place of a script that must still hold `was`;
// false with the system's error when it can't.
bool WriteCopy(HANDLE script, HANDLE copy, const char* was, std::size_t wasSize, const char* bytes,
               unsigned size, DWORD* error) {
  std::size_t read = 0;
  bool same = true;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(script, CopyBuffer, sizeof CopyBuffer, &got, nullptr)) {
      *error = GetLastError();
      return false;
    }
    if (got == 0) break;
    if (was) {
      same = same && read + got <= wasSize && std::memcmp(CopyBuffer, was + read, got) == 0;
      read += got;
    } else if (!WriteAll(copy, CopyBuffer, got, error)) {
      return false;
    }
  }
  if (was && (!same || read != wasSize)) {
    AppendWhy = AppendFault::kStale;
    *error = ERROR_INVALID_DATA;
    return false;
  }
  if (!WriteAll(copy, bytes, size, error)) return false;
  if (!FlushFileBuffers(copy)) {
    *error = GetLastError();
    return false;
  }
  return true;
}

// Opens the script `path` leads to for the copy, shared for reading only so
// that nobody writes, moves or removes it while it is copied; names the file
// a link leads to in `target`. Invalid, with errno set, when it is not the
// regular file `read` or can't be replaced.
HANDLE OpenScript(const char* path, const FileIdentity& read, char (&target)[MAX_PATH]) {
  DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    errno = EISDIR;  // the C library says "Permission denied" for a directory
    return INVALID_HANDLE_VALUE;
  }
  HANDLE script = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (script == INVALID_HANDLE_VALUE) {
    Failed();
    return script;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  FileIdentity identity{};
  int error = 0;
  if (!IdentityOf(script, &identity, &info)) {
    error = ErrnoOf(GetLastError());
  } else if (!(identity == read)) {
    AppendWhy = AppendFault::kReplaced;
    error = EINVAL;
  } else if (GetFileType(script) != FILE_TYPE_DISK) {
    AppendWhy = AppendFault::kSpecial;
    error = EINVAL;
  } else if (info.nNumberOfLinks > 1) {
    AppendWhy = AppendFault::kLinks;
    ScriptLinks = info.nNumberOfLinks;
    error = EINVAL;
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
    error = EACCES;  // a read-only script stays as it is
  } else if (std::strlen(path) + 1 > sizeof target) {
    error = ENAMETOOLONG;
  } else {
    std::strcpy(target, path);
    // A link is replaced at the file it leads to.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      char final[MAX_PATH + 8];
      DWORD length = GetFinalPathNameByHandleA(script, final, sizeof final, FILE_NAME_NORMALIZED);
      // "\\?\C:\x" is "C:\x", and "\\?\UNC\server\x" is "\\server\x".
      const char* name = final;
      if (length == 0 || length >= sizeof final) {
        error = ErrnoOf(GetLastError());
      } else if (std::strncmp(final, "\\\\?\\UNC\\", 8) == 0) {
        name = final + 6;
        final[6] = '\\';
      } else if (std::strncmp(final, "\\\\?\\", 4) == 0) {
        name = final + 4;
      }
      if (!error && std::strlen(name) + 1 > sizeof target) error = ENAMETOOLONG;
      if (!error) std::strcpy(target, name);
    }
  }
  if (error) {
    CloseHandle(script);
    errno = error;
    return INVALID_HANDLE_VALUE;
  }
  return script;
}

}  // namespace

static bool WriteWhole(const char* path, const FileIdentity& read, const char* was,
                       std::size_t wasSize, const char* bytes, unsigned size, bool* ownerKept) {
  *ownerKept = true;  // the file that takes the script's place takes its security too
  AppendWhy = AppendFault::kNone;
  static char target[MAX_PATH];
  HANDLE script = OpenScript(path, read, target);
  if (script == INVALID_HANDLE_VALUE) return false;
  const char* base = target;
  for (const char* at = target; *at; ++at)
    if (*at == '\\' || *at == '/' || *at == ':') base = at + 1;
  static char copyPath[MAX_PATH + 16];
  const int directory = static_cast<int>(base - target);
  if (std::snprintf(copyPath, sizeof copyPath, "%.*s%s", directory, target, ScriptCopyName(base)) >=
      static_cast<int>(sizeof copyPath)) {
    CloseHandle(script);
    errno = ENAMETOOLONG;
    return false;
  }
  // A copy that a killed append left.
  DeleteFileA(copyPath);
  HANDLE copy =
      CreateFileA(copyPath, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD error = 0;
  if (copy == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    if (error == ERROR_ACCESS_DENIED) AppendWhy = AppendFault::kDirectory;
  } else {
    WriteCopy(script, copy, was, wasSize, bytes, size, &error);
    CloseHandle(copy);
  }
  CloseHandle(script);
  // ReplaceFile keeps the script's attributes and security; where it can't,
  // a plain replacing move.
  if (!error &&
      !ReplaceFileA(target, copyPath, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) &&
      !MoveFileExA(copyPath, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    error = GetLastError();
  if (!error) return true;
  if (copy != INVALID_HANDLE_VALUE) DeleteFileA(copyPath);
  errno = ErrnoOf(error);
  return false;
}

bool AppendWhole(const char* path, const FileIdentity& read, const char* bytes, unsigned size,
                 bool* ownerKept) {
  return WriteWhole(path, read, nullptr, 0, bytes, size, ownerKept);
}

bool ReplaceWhole(const char* path, const FileIdentity& read, const char* was, std::size_t wasSize,
                  const char* bytes, unsigned size, bool* ownerKept) {
  return WriteWhole(path, read, was, wasSize, bytes, size, ownerKept);
}

const char* AppendFailure(int error) {
  static char text[128];
  switch (AppendWhy) {
    case AppendFault::kReplaced:
      return "It is not the file that was read any more: it was moved, replaced or made a link "
             "since";
    case AppendFault::kStale:
      return "It was written to since it was read";
    case AppendFault::kSpecial:
      return "It is not a regular file, which is all the lines can be added to";
    case AppendFault::kLinks:
      std::snprintf(text, sizeof text,
                    "It has %lu names (hard links), which a new file in its place would part",
                    static_cast<unsigned long>(ScriptLinks));
      return text;
    case AppendFault::kDirectory:
      return "The file may be written, but its directory can't: the lines are saved as a new "
             "file there";
    case AppendFault::kNone:
      break;
  }
  return std::strerror(error);
}

namespace {

// The output: its name as given, the file it leads to, and the temporary file
// beside that, under the one hidden name each output's temporary file takes:
// a build ended by force may leave it, and the next build of the output
// removes it.
char GivenName[MAX_PATH];
char TargetPath[MAX_PATH];
char TemporaryPath[MAX_PATH + 32];
const char* TemporaryName = TemporaryPath;  // its name in the folder
bool HadOutput;
FileIdentity OutputIdentity;
FileIdentity TemporaryIdentity;
HANDLE TemporaryHandle = INVALID_HANDLE_VALUE;
// The temporary file exists under its name (read by the console handler's thread).
volatile LONG TemporaryExists;
// Held while the temporary file's name and TemporaryExists change together,
// and by the console handler for good once the program is ending.
SRWLOCK Naming = SRWLOCK_INIT;
// ReplaceFile keeps the earlier output's security, its owner with it.
const OwnershipLoss kNothingLost{};
enum class Failure { kNone, kSpecial, kDirectory, kBusy, kLeftover, kDevice };
Failure Why;
char Device[MAX_PATH];  // the device a reserved name stands for

void RemoveTemporary() {
  if (InterlockedExchange(&TemporaryExists, 0)) DeleteFileA(TemporaryPath);
}

// Ctrl-C, Ctrl-Break and a closed console window: the temporary file goes (it
// is shared for deletion, so this works while it is open), then the system
// ends the program as it would have. A name being made is made first; no
// other comes after.
BOOL WINAPI OnConsoleEvent(DWORD) {
  AcquireSRWLockExclusive(&Naming);
  RemoveTemporary();
  return FALSE;
}

// Libraries may end the program with exit(); the temporary file must not
// outlive that either.
void OnExit() { RemoveTemporary(); }

void SetSignalPolicy() {
  static bool set = std::atexit(OnExit) == 0 && SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  (void)set;
}

// Windows gives names such as CON, PRN, AUX, NUL, COM1 and LPT1 to devices
// in every folder (on most versions with any extension too): the full name
// the system makes of such a name is the device's. True, with Device set,
// for one.
bool NamesDevice(const char* path) {
  char full[MAX_PATH + 8];
  DWORD length = GetFullPathNameA(path, sizeof full, full, nullptr);
  if (length == 0 || length >= sizeof full) return false;
  if (std::strncmp(full, "\\\\.\\", 4) != 0 || std::strncmp(path, "\\\\.\\", 4) == 0) return false;
  std::snprintf(Device, sizeof Device, "%s", full + 4);
  return true;
}

// Follows a link standing at the output to the file it names: the pack
// replaces that file and the link stays.
bool FollowLink(HANDLE handle) {
  char final[MAX_PATH + 8];
  DWORD length = GetFinalPathNameByHandleA(handle, final, sizeof final, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= sizeof final) return Failed();
  if (!PlainFinalPath(final, TargetPath, sizeof TargetPath)) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

// Looks at what stands at the output's name; false (errno set) when the
// pack can't replace it.
bool LookAtOutput() {
  DWORD attributes = GetFileAttributesA(GivenName);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return true;  // a new file
    errno = ErrnoOf(code);
    return false;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    errno = EISDIR;
    return false;
  }
  HANDLE handle = CreateFileA(GivenName, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Failed();
  BY_HANDLE_FILE_INFORMATION info{};
  bool known = IdentityOf(handle, &OutputIdentity, &info);
  // A rename would put a plain file in the place of a device.
  bool special = GetFileType(handle) != FILE_TYPE_DISK;
  bool followed = !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) || FollowLink(handle);
  CloseHandle(handle);
  if (!followed) return false;
  if (special) {
    Why = Failure::kSpecial;
    errno = EINVAL;
    return false;
  }
  if (!known) return Failed();
  // A read-only output stays as it is.
  if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
    errno = EACCES;
    return false;
  }
  HadOutput = true;
  return true;
}

// TemporaryPath for the output TargetPath: ".piblev-NAME.tmp" in its folder,
// or for a name too long for that a hash of it in place of NAME.
void NameTemporary() {
  const char* end = TargetPath;
  for (const char* at = TargetPath; *at; ++at)
    if (*at == '\\' || *at == '/' || *at == ':') end = at + 1;
  const int directory = static_cast<int>(end - TargetPath);
  TemporaryName = TemporaryPath + directory;
  if (std::strlen(end) + 12 <= 255) {
    std::snprintf(TemporaryPath, sizeof TemporaryPath, "%.*s.piblev-%s.tmp", directory, TargetPath,
                  end);
    return;
  }
  unsigned long long hash = 14695981039346656037ull;  // FNV-1a
  for (const char* at = end; *at; ++at)
    hash = (hash ^ static_cast<unsigned char>(*at)) * 1099511628211ull;
  std::snprintf(TemporaryPath, sizeof TemporaryPath, "%.*s.piblev-%016llx.tmp", directory,
                TargetPath, hash);
}

// Removes the file an earlier build of the output left at TemporaryPath when
// it was ended by force: one that no build holds open. False (errno set)
// when it stays.
bool ClearTemporary() {
  HANDLE left = CreateFileA(TemporaryPath, DELETE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (left != INVALID_HANDLE_VALUE) {
    CloseHandle(left);
    return true;
  }
  DWORD code = GetLastError();
  if (code == ERROR_FILE_NOT_FOUND) return true;
  Why = code == ERROR_SHARING_VIOLATION ? Failure::kBusy : Failure::kLeftover;
  errno = ErrnoOf(code);
  return false;
}

// The temporary file, created new, open for reading too (the checksum
// confirmation reads it back through this handle) and for its own rename.
// While it is open no other build can take it for a forsaken one.
bool OpenTemporary() {
  NameTemporary();
  for (int attempt = 0; attempt < 100; ++attempt) {
    AcquireSRWLockExclusive(&Naming);
    HANDLE handle = CreateFileA(TemporaryPath, GENERIC_READ | GENERIC_WRITE | DELETE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD code = GetLastError();
    if (handle != INVALID_HANDLE_VALUE) {
      TemporaryHandle = handle;
      TemporaryExists = 1;
    }
    ReleaseSRWLockExclusive(&Naming);
    if (handle != INVALID_HANDLE_VALUE) return true;
    if (code != ERROR_FILE_EXISTS) {
      errno = ErrnoOf(code);
      return false;
    }
    if (!ClearTemporary()) return false;
  }
  Why = Failure::kBusy;
  errno = EACCES;
  return false;
}

// Renames the open temporary file to the output through its own handle, so
// that no other file that took its name meanwhile can move instead.
bool RenameTemporary() {
  static union {
    FILE_RENAME_INFO info;
    char bytes[sizeof(FILE_RENAME_INFO) + MAX_PATH * 3 * sizeof(WCHAR)];
  } rename;
  WCHAR target[MAX_PATH * 3];
  const int length = MultiByteToWideChar(CP_ACP, 0, TargetPath, -1, target, MAX_PATH * 3);
  const DWORD full =
      length > 0 ? GetFullPathNameW(target, MAX_PATH * 3, rename.info.FileName, nullptr) : 0;
  if (full == 0 || full >= MAX_PATH * 3) return Failed();
  rename.info.ReplaceIfExists = TRUE;
  rename.info.RootDirectory = nullptr;
  rename.info.FileNameLength = full * sizeof(WCHAR);
  return SetFileInformationByHandle(TemporaryHandle, FileRenameInfo, &rename.info, sizeof rename) ||
         Failed();
}

}  // namespace

std::FILE* CreateOutput(const char* path) {
  HadOutput = false;
  Why = Failure::kNone;
  SystemError = 0;
  if (path[0] == '\0') {
    errno = ENOENT;  // an empty name names no file
    return nullptr;
  }
  if (std::strlen(path) + 1 > sizeof GivenName) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  std::strcpy(GivenName, path);
  std::strcpy(TargetPath, path);
  std::size_t length = std::strlen(path);
  if (path[length - 1] == '/' || path[length - 1] == '\\') {
    errno = EISDIR;  // a name ending in a separator names a directory
    return nullptr;
  }
  if (NamesDevice(path)) {
    Why = Failure::kDevice;
    errno = EINVAL;
    return nullptr;
  }
  if (!LookAtOutput()) return nullptr;
  SetSignalPolicy();
  if (!OpenTemporary()) {
    if (HadOutput && errno == EACCES && Why == Failure::kNone) Why = Failure::kDirectory;
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  IdentityOf(TemporaryHandle, &TemporaryIdentity, &info);
  OutputStream = StreamOf(TemporaryHandle, _O_WRONLY, "wb");
  if (!OutputStream) {
    int error = errno;
    TemporaryHandle = INVALID_HANDLE_VALUE;
    RemoveTemporary();
    errno = error;
    return nullptr;
  }
  return OutputStream;
}

const char* OutputFailure(int error) {
  static char message[MAX_PATH + 256];
  switch (Why) {
    case Failure::kSpecial:
      return "It is not a regular file, which is all a pack can replace";
    case Failure::kDirectory:
      return "The file may be written, but its directory can't: a pack is put in place as a "
             "new file there";
    case Failure::kDevice:
      std::snprintf(message, sizeof message,
                    "It names the device %s, not a file: Windows keeps that name for the device in "
                    "every folder",
                    Device);
      return message;
    case Failure::kBusy:
      std::snprintf(message, sizeof message,
                    "Another build of it is running: its temporary file \"%s\" is in use",
                    TemporaryName);
      return message;
    case Failure::kLeftover:
      std::snprintf(message, sizeof message,
                    "The temporary file \"%s\" that an earlier build left can't be removed",
                    TemporaryName);
      return message;
    case Failure::kNone:
      break;
  }
  if (!SystemError || error == EISDIR) return std::strerror(error);
  // The system's own words, without the full stop and line end it adds.
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                SystemError, 0, message, sizeof message, nullptr);
  while (length > 0 && (message[length - 1] == '\n' || message[length - 1] == '\r' ||
                        message[length - 1] == ' ' || message[length - 1] == '.'))
    message[--length] = '\0';
  return length ? message : std::strerror(error);
}

const OwnershipLoss& OutputOwnershipLoss() { return kNothingLost; }

bool IsOutputFile(const FileIdentity& identity) {
  return (HadOutput && OutputIdentity == identity) ||
         (TemporaryHandle != INVALID_HANDLE_VALUE && TemporaryIdentity == identity);
}

bool FinishOutput() {
  if (!OutputStream) return true;
  bool written = std::fflush(OutputStream) == 0 && !std::ferror(OutputStream);
  if (written && !FlushFileBuffers(TemporaryHandle)) written = Failed();
  return written;
}

bool ReadOutputBack(long offset, void* bytes, std::size_t size, std::size_t* got) {
  *got = 0;
  if (TemporaryHandle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return false;
  }
  // A read at an offset moves the handle's position, where OutputStream writes: it
  // is put back afterwards.
  LARGE_INTEGER zero{}, position{};
  if (!SetFilePointerEx(TemporaryHandle, zero, &position, FILE_CURRENT)) return Failed();
  bool read = true;
  while (read && *got < size) {
    const unsigned long long at = static_cast<unsigned long long>(offset) + *got;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    const std::size_t left = size - *got;
    DWORD count = 0;
    if (!ReadFile(TemporaryHandle, static_cast<char*>(bytes) + *got,
                  left < 0x10000000 ? static_cast<DWORD>(left) : 0x10000000, &count, &where)) {
      if (GetLastError() != ERROR_HANDLE_EOF) read = Failed();
      break;
    }
    if (count == 0) break;  // the end of the file
    *got += count;
  }
  int error = errno;
  SetFilePointerEx(TemporaryHandle, position, nullptr, FILE_BEGIN);
  errno = error;
  return read;
}

Commit CommitOutput() {
  // The file stays open until it is in place: its name is this build's.
  AcquireSRWLockExclusive(&Naming);
  // ReplaceFile keeps the earlier output's attributes and permissions; where
  // it can't, the file is renamed over the output through its handle.
  bool placed = HadOutput && ReplaceFileA(TargetPath, TemporaryPath, nullptr,
                                          REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
  if (!placed) placed = RenameTemporary();
  const int error = errno;
  if (placed) TemporaryExists = 0;
  ReleaseSRWLockExclusive(&Naming);
  bool synced = !placed || FlushFileBuffers(TemporaryHandle);
  const int syncError = synced ? 0 : ErrnoOf(GetLastError());
  if (OutputStream) std::fclose(OutputStream);
  OutputStream = nullptr;
  TemporaryHandle = INVALID_HANDLE_VALUE;
  if (!placed) {
    RemoveTemporary();
    errno = error;
    return Commit::kFailed;
  }
  if (!synced) {
    errno = syncError;
    return Commit::kNotSynced;
  }
  return Commit::kPlaced;
}

void DiscardOutput() {
  // The name goes while the file is still held.
  RemoveTemporary();
  if (OutputStream) std::fclose(OutputStream);
  OutputStream = nullptr;
  TemporaryHandle = INVALID_HANDLE_VALUE;
}

// The directory the program was started in, while -C has left it.
static char StartDirectory[MAX_PATH * 3];

bool ChangeDirectory(const char* directory) {
  if (!StartDirectory[0] && !GetCurrentDirectoryA(sizeof StartDirectory, StartDirectory))
    StartDirectory[0] = '\0';
  return SetCurrentDirectoryA(directory) || Failed();
}

void RestoreDirectory() {
  if (!StartDirectory[0]) return;
  SetCurrentDirectoryA(StartDirectory);
  StartDirectory[0] = '\0';
}

const char* WorkingDirectory() {
  static char name[MAX_PATH * 3];
  DWORD length = GetCurrentDirectoryA(sizeof name, name);
  return length && length < sizeof name ? name : ".";
}

bool IsAbsolutePath(const char* name) {
  const bool drive = ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z') && name[1] == ':';
  return name[0] == '/' || name[0] == '\\' || (drive && (name[2] == '/' || name[2] == '\\'));
}

std::size_t FolderLength(const char* name) {
  const char* last = nullptr;
  for (const char* c = name; *c; ++c)
    if (*c == '/' || *c == '\\') last = c;
  if (!last) return 0;  // "C:one.txt" too: no folder that a name can be joined to
  const bool drive = ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z') && name[1] == ':';
  // The root keeps its separator: "/", "C:\\".
  const std::size_t root = drive ? 3 : 1;
  const auto length = static_cast<std::size_t>(last - name);
  return length < root ? root : length;
}
