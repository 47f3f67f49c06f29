// hold_file: holds a file open with no sharing at all, as another program on
// Windows may, until its standard input ends, so that a test can run skev
// against the held file.
//   hold_file NAME
// Writes "held" and a line end once the file is held; exits 1 if it cannot
// hold it, and on its own after a minute in case nobody ends its input.
#include <windows.h>

#include <cstring>

namespace {

DWORD WINAPI wait_for_end_of_input(void*) {
  char byte;
  DWORD got;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, nullptr) && got > 0) {
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const HANDLE file = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  const char held[] = "held\r\n";
  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), held, std::strlen(held), &written, nullptr);
  // Waiting in a thread lets the minute's limit hold even if the read never returns.
  const HANDLE waiter = CreateThread(nullptr, 0, wait_for_end_of_input, nullptr, 0, nullptr);
  if (waiter != nullptr) WaitForSingleObject(waiter, 60 * 1000);
  CloseHandle(file);
  return 0;
}
