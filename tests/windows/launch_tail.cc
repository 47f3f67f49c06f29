// launch_tail: starts a Windows program with a command line made of the
// program's name and the words given, joined with one blank each and nothing
// quoted, then returns its exit status. The end-to-end tests describe a
// command tail as a list of words; Wine, given such a list, would quote the
// words that hold blanks or are empty, and skev would see those quotes, as
// any Windows program sees the bytes of its command line.
//   launch_tail PROGRAM WORD...
#include <windows.h>

#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 127;
  std::string line = std::string("\"") + argv[1] + "\"";
  for (int i = 2; i < argc; ++i) {
    line += ' ';
    line += argv[i];
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // A console program started from one shares its console and standard handles.
  if (!CreateProcessA(argv[1], line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return 127;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 127;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}
