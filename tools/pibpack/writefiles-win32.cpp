// Writing the files a command makes on Windows: never through a link, never
// half done. The same contract as the POSIX form, with the system's calls.
#include <windows.h>

#include <filesystem>
#include <random>

#include "writefiles.h"

namespace {

std::string Reason(const std::string& path, DWORD code) {
  char message[256] = "";
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, message, sizeof message, nullptr);
  while (length > 0 && (message[length - 1] == '\n' || message[length - 1] == '\r' ||
                        message[length - 1] == ' ' || message[length - 1] == '.'))
    message[--length] = '\0';
  return path + ": " + (length ? message : "error " + std::to_string(code));
}

// A new file beside `path`, under a hidden name no other file has: CREATE_NEW
// fails on anything standing there, a link included, so nothing is written through.
bool WriteTemporary(const std::string& path, const std::string& bytes, std::string* temporary,
                    DWORD* error) {
  std::filesystem::path final(path);
  std::filesystem::path directory = final.parent_path();
  static std::mt19937 generator{std::random_device{}()};
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
    std::string suffix;
    for (int i = 0; i < 6; ++i) suffix += kLetters[generator() % (sizeof kLetters - 1)];
    std::string name = ".";  // built up in steps: GCC 12 misreads "." + string (-Wrestrict)
    name += final.filename().string();
    name += '.';
    name += suffix;
    *temporary = (directory / name).string();
    handle = CreateFileA(temporary->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (handle == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return false;
  }
  bool written = true;
  for (std::size_t at = 0; written && at < bytes.size();) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - at, 1 << 30));
    DWORD done = 0;
    written = WriteFile(handle, bytes.data() + at, chunk, &done, nullptr) && done > 0;
    at += done;
  }
  // A full disk may only show when the data reaches it.
  written = written && FlushFileBuffers(handle);
  DWORD reason = written ? 0 : GetLastError();
  if (!CloseHandle(handle) && written) {
    written = false;
    reason = GetLastError();
  }
  if (!written) {
    *error = reason;
    DeleteFileA(temporary->c_str());
  }
  return written;
}

// What stands at a name a file is to be written to.
enum class Standing { kNothing, kSame, kDifferent, kLink, kSpecial, kDirectory, kUnknown };

Standing Look(const OutputFile& file, DWORD* error) {
  DWORD attributes = GetFileAttributesA(file.path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    *error = GetLastError();
    return *error == ERROR_FILE_NOT_FOUND || *error == ERROR_PATH_NOT_FOUND ? Standing::kNothing
                                                                            : Standing::kUnknown;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Standing::kDirectory;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Standing::kLink;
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
  return at == held.size() && held == file.bytes ? Standing::kSame : Standing::kDifferent;
}

bool PutInPlace(const std::string& temporary, const std::string& path) {
  // A link standing at `path` is replaced, not followed.
  return MoveFileExA(temporary.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

// Ctrl-C, Ctrl-Break and a closed console wait while the files are written
// and put in place, so that neither temporary files nor half the set stay.
volatile LONG Holding;
volatile LONG Interrupted;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (!Holding) return FALSE;
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    Interrupted = 1;
    return TRUE;  // taken up again when the files are in place
  }
  // The console is going: the system ends the program once this returns.
  while (Holding) Sleep(10);
  return FALSE;
}

class HeldSignals {
 public:
  HeldSignals() {
    static bool installed = SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    (void)installed;
    Holding = 1;
  }
  ~HeldSignals() {
    Holding = 0;
    if (InterlockedExchange(&Interrupted, 0)) ExitProcess(STATUS_CONTROL_C_EXIT);
  }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
};

}  // namespace

bool WriteFileSafely(const std::string& path, const std::string& bytes, std::string* error) {
  HeldSignals held;
  std::string temporary;
  DWORD reason = 0;
  if (!WriteTemporary(path, bytes, &temporary, &reason)) {
    *error = Reason(path, reason);
    return false;
  }
  if (!PutInPlace(temporary, path)) {
    *error = Reason(path, GetLastError());
    DeleteFileA(temporary.c_str());
    return false;
  }
  return true;
}

bool WriteOutputFiles(const std::vector<OutputFile>& files, bool force,
                      std::vector<std::string>* problems) {
  // Every name is looked at before any file is written.
  std::vector<const OutputFile*> toWrite;
  for (const OutputFile& file : files) {
    DWORD error = 0;
    Standing standing = Look(file, &error);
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
        problems->push_back(Reason(file.path, error));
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
  std::vector<std::string> temporaries;
  auto discard = [&](std::size_t from) {
    for (std::size_t i = from; i < temporaries.size(); ++i) DeleteFileA(temporaries[i].c_str());
  };
  for (const OutputFile* file : toWrite) {
    std::string temporary;
    DWORD reason = 0;
    if (!WriteTemporary(file->path, file->bytes, &temporary, &reason)) {
      problems->push_back(Reason(file->path, reason));
      discard(0);
      return false;
    }
    temporaries.push_back(temporary);
  }
  for (std::size_t i = 0; i < toWrite.size(); ++i)
    if (!PutInPlace(temporaries[i], toWrite[i]->path)) {
      problems->push_back(Reason(toWrite[i]->path, GetLastError()));
      discard(i);
      return false;
    }
  return true;
}
