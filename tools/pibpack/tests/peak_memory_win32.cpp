// peak-memory COMMAND...: runs the command, waits for it, and prints its peak
// working set and peak private bytes in kB; the exit status is the command's.
// 70-windows.sh measures pibpack.exe render with it.
#include <windows.h>
// psapi.h after windows.h, which it needs.
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <string>

// The command line of arguments `first` on, each quoted.
static std::wstring CommandLine(int argc, wchar_t** argv, int first) {
  std::wstring line;
  for (int i = first; i < argc; ++i) {
    if (i > first) line += L' ';
    line += L'"';
    line += argv[i];
    line += L'"';
  }
  return line;
}

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 2) {
    std::fprintf(stderr, "usage: peak-memory COMMAND...\n");
    return 2;
  }
  std::wstring line = CommandLine(argc, argv, 1);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    std::fprintf(stderr, "peak-memory: the command can't be started (error %lu)\n", GetLastError());
    return 127;
  }
  // Counted while it runs: wine gives no counts of a process that has ended.
  SIZE_T peak = 0, peakPrivate = 0;
  for (;;) {
    const bool ended = WaitForSingleObject(process.hProcess, 5) == WAIT_OBJECT_0;
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (GetProcessMemoryInfo(process.hProcess, &counters, sizeof counters)) {
      peak = std::max(peak, counters.PeakWorkingSetSize);
      peakPrivate = std::max(peakPrivate, counters.PeakPagefileUsage);
    }
    if (ended) break;
  }
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  std::printf("%zu %zu\n", peak / 1024, peakPrivate / 1024);
  return static_cast<int>(status);
}
