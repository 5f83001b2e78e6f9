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

// The C library says "Permission denied" for a directory.
bool AppendWhole(const char* path, const char* bytes, unsigned size, bool* cutBack) {
  *cutBack = true;
  DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    errno = EISDIR;
    return false;
  }
  HANDLE handle =
      CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Failed();
  LARGE_INTEGER before{}, zero{};
  bool regular = GetFileType(handle) == FILE_TYPE_DISK && GetFileSizeEx(handle, &before);
  DWORD error = 0;
  if (regular && !SetFilePointerEx(handle, zero, nullptr, FILE_END)) error = GetLastError();
  unsigned done = 0;
  while (!error && done < size) {
    DWORD wrote = 0;
    if (!WriteFile(handle, bytes + done, size - done, &wrote, nullptr))
      error = GetLastError();
    else if (wrote == 0)
      error = ERROR_DISK_FULL;
    else
      done += wrote;
  }
  // A full disk may show only when the data reach it.
  if (!error && regular && !FlushFileBuffers(handle)) error = GetLastError();
  if (error && done > 0)
    *cutBack =
        regular && SetFilePointerEx(handle, before, nullptr, FILE_BEGIN) && SetEndOfFile(handle);
  if (!CloseHandle(handle) && !error) {
    error = GetLastError();
    *cutBack = false;
  }
  if (!error) return true;
  errno = ErrnoOf(error);
  return false;
}

namespace {

// The output: its name as given, the file it leads to, and the temporary file
// beside that.
char GivenName[MAX_PATH];
char TargetPath[MAX_PATH];
char TemporaryPath[MAX_PATH + 16];
bool HadOutput;
FileIdentity OutputIdentity;
FileIdentity TemporaryIdentity;
HANDLE TemporaryHandle = INVALID_HANDLE_VALUE;
// The temporary file exists under its name (read by the console handler's thread).
volatile LONG TemporaryExists;
enum class Failure { kNone, kSpecial, kDirectory };
Failure Why;

void RemoveTemporary() {
  if (InterlockedExchange(&TemporaryExists, 0)) DeleteFileA(TemporaryPath);
}

// Ctrl-C, Ctrl-Break and a closed console window: the temporary file goes (it
// is shared for deletion, so this works while it is open), then the system
// ends the program as it would have.
BOOL WINAPI OnConsoleEvent(DWORD) {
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

// Follows a link standing at the output to the file it names: the pack
// replaces that file and the link stays.
bool FollowLink(HANDLE handle) {
  char final[MAX_PATH + 8];
  DWORD length = GetFinalPathNameByHandleA(handle, final, sizeof final, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= sizeof final) return Failed();
  const char* path = std::strncmp(final, "\\\\?\\", 4) == 0 ? final + 4 : final;
  if (std::strlen(path) + 1 > sizeof TargetPath) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::strcpy(TargetPath, path);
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
  // A rename would put a plain file in the place of a device such as NUL.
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

// The temporary file: a short hidden name in the target's directory, created
// new, open for reading too (the checksum confirmation reads it back through
// this handle) and shared for deletion (the console handler).
bool OpenTemporary() {
  const char* end = TargetPath;
  for (const char* at = TargetPath; *at; ++at)
    if (*at == '\\' || *at == '/' || *at == ':') end = at + 1;
  int directory = static_cast<int>(end - TargetPath);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::snprintf(TemporaryPath, sizeof TemporaryPath, "%.*s.piblev-%06lx", directory, TargetPath,
                  static_cast<unsigned long>(std::rand() ^ GetCurrentProcessId() << 8) & 0xFFFFFF);
    HANDLE handle = CreateFileA(TemporaryPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE,
                                nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      TemporaryHandle = handle;
      TemporaryExists = 1;
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return Failed();
  }
  return Failed();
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
  if (!LookAtOutput()) return nullptr;
  SetSignalPolicy();
  if (!OpenTemporary()) {
    if (HadOutput && errno == EACCES) Why = Failure::kDirectory;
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
  switch (Why) {
    case Failure::kSpecial:
      return "It is not a regular file, which is all a pack can replace";
    case Failure::kDirectory:
      return "The file may be written, but its directory can't: a pack is put in place as a "
             "new file there";
    case Failure::kNone:
      break;
  }
  if (!SystemError || error == EISDIR) return std::strerror(error);
  // The system's own words, without the full stop and line end it adds.
  static char message[256];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                SystemError, 0, message, sizeof message, nullptr);
  while (length > 0 && (message[length - 1] == '\n' || message[length - 1] == '\r' ||
                        message[length - 1] == ' ' || message[length - 1] == '.'))
    message[--length] = '\0';
  return length ? message : std::strerror(error);
}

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

bool CommitOutput() {
  if (OutputStream) std::fclose(OutputStream);
  OutputStream = nullptr;
  TemporaryHandle = INVALID_HANDLE_VALUE;
  // ReplaceFile keeps the earlier output's attributes and permissions; where
  // it can't (the output went away meanwhile), a plain replacing move.
  bool placed = HadOutput && ReplaceFileA(TargetPath, TemporaryPath, nullptr,
                                          REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
  if (!placed)
    placed =
        MoveFileExA(TemporaryPath, TargetPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (placed) {
    TemporaryExists = 0;
    return true;
  }
  int error = ErrnoOf(GetLastError());
  RemoveTemporary();
  errno = error;
  return false;
}

void DiscardOutput() {
  if (OutputStream) std::fclose(OutputStream);
  OutputStream = nullptr;
  TemporaryHandle = INVALID_HANDLE_VALUE;
  RemoveTemporary();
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
