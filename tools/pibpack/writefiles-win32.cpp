// Writing the files a command makes: the Windows system calls.
#include <windows.h>

#include <algorithm>

#include "writefiles-system.h"

namespace {

// Windows ends its message texts with a full stop and a line break, so the loop trims them:
// "Access is denied.\r\n" gives "path: Access is denied". When the system has no text for the
// code, length is 0 and the number is shown instead, as "path: error 5".
std::string Reason(const std::string& path, DWORD code) {
  char message[256] = "";
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, message, sizeof message, nullptr);
  while (length > 0 && (message[length - 1] == '\n' || message[length - 1] == '\r' ||
                        message[length - 1] == ' ' || message[length - 1] == '.'))
    message[--length] = '\0';
  return path + ": " + (length ? message : "error " + std::to_string(code));
}

}  // namespace

// CREATE_NEW fails on anything standing there, a link included, so nothing
// is written through.
bool WriteTemporary(const std::string& path, const std::string& bytes, std::string* temporary,
                    std::string* why) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  // Only a name that is already taken is worth another try; any other error ends the loop at once,
  // with its code still there for GetLastError.
  for (int attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
    *temporary = HiddenNameBeside(path);
    handle = CreateFileA(temporary->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (handle == INVALID_HANDLE_VALUE) {
    *why = Reason(path, GetLastError());
    return false;
  }
  bool written = true;
  for (std::size_t at = 0; written && at < bytes.size();) {
    // WriteFile counts in 32 bits, so the minimum is taken before the cast: 2.5 GiB goes out as 1,
    // 1 and 0.5 GiB, where a plain cast of 4 GiB would ask for 0 bytes.
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - at, 1 << 30));
    DWORD done = 0;
    written = WriteFile(handle, bytes.data() + at, chunk, &done, nullptr) && done > 0;
    at += done;
  }
  // A full disk may only show when the data reaches it.
  written = written && FlushFileBuffers(handle);
  // Saved before CloseHandle, which may set another error; a failed close counts only if all went
  // well until then.
  DWORD reason = written ? 0 : GetLastError();
  if (!CloseHandle(handle) && written) {
    written = false;
    reason = GetLastError();
  }
  if (!written) {
    *why = Reason(path, reason);
    // Only after the close: the handle shares nothing, so the file can't be deleted while it is
    // open.
    DeleteFileA(temporary->c_str());
  }
  return written;
}

Standing Look(const OutputFile& file, std::string* why) {
  DWORD attributes = GetFileAttributesA(file.path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Standing::kNothing;
    *why = Reason(file.path, error);
    return Standing::kUnknown;
  }
  // Tested before the reparse point, so a link to a directory counts as a directory, which Stage
  // refuses even with force.
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Standing::kDirectory;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Standing::kLink;
  // Shares everything, so that another program's open handle is less likely to make this fail. The
  // reparse flag opens a link itself, should one have taken the name since the attributes were
  // read.
  HANDLE handle = CreateFileA(file.path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Standing::kDifferent;
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return Standing::kSpecial;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle, &size) || static_cast<unsigned long long>(size.QuadPart) !=
                                           static_cast<unsigned long long>(file.bytes.size())) {
    CloseHandle(handle);
    return Standing::kDifferent;
  }
  std::string held(file.bytes.size(), '\0');
  std::size_t at = 0;
  while (at < held.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(held.size() - at, 1 << 30));
    DWORD got = 0;
    if (!ReadFile(handle, held.data() + at, chunk, &got, nullptr) || got == 0) break;
    at += got;
  }
  CloseHandle(handle);
  // A file that shrank or failed to read leaves `at` short and counts as different; two empty
  // files are the same without a read.
  return at == held.size() && held == file.bytes ? Standing::kSame : Standing::kDifferent;
}

// On failure the temporary file stays, and the caller has to discard it.
bool PutInPlace(const std::string& temporary, const std::string& path, std::string* why) {
  // A link standing at `path` is replaced, not followed.
  if (MoveFileExA(temporary.c_str(), path.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  *why = Reason(path, GetLastError());
  return false;
}

void Discard(const std::string& temporary) { DeleteFileA(temporary.c_str()); }

// Ctrl-C, Ctrl-Break and a closed console wait while the files are written
// and put in place.
static volatile LONG Holding;
static volatile LONG Interrupted;

// Windows calls this on a thread of its own, hence the volatile flags. FALSE passes the event on
// to the next handler, by default the one that ends the program.
static BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (!Holding) return FALSE;
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    Interrupted = 1;
    return TRUE;  // taken up again when the files are in place
  }
  // The console is going: the system ends the program once this returns.
  while (Holding) Sleep(10);
  return FALSE;
}

HeldSignals::HeldSignals() {
  // Registered once for the whole process; between holds the handler stays in place and lets
  // events pass.
  static bool installed = SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  (void)installed;
  // A flag, not a count: with two holds at once, the end of the first would end both.
  Holding = 1;
}

HeldSignals::~HeldSignals() {
  Holding = 0;
  // ExitProcess doesn't return, so temporary files must be renamed or discarded before this runs;
  // ~OutputSet discards them in its body, before held_ is destroyed.
  if (InterlockedExchange(&Interrupted, 0)) ExitProcess(STATUS_CONTROL_C_EXIT);
}

bool HeldSignals::Waiting() const { return Interrupted != 0; }
