// skev: writes skeved.inc, holding only the declarations of a scene's include
// files that the scene uses, directly or through other kept declarations.
#include "run/run_program.h"

#if defined(_WIN32)
#include "host/windows_host.h"
using PlatformHost = skev::WindowsHost;
#else
#include "host/posix_host.h"
using PlatformHost = skev::PosixHost;
#endif

int main(int argc, char** argv) {
  PlatformHost host(argc, argv);
  skev::run_program(host);
}
