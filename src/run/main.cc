// skev: writes skeved.inc, holding only the declarations of a scene's include
// files that the scene uses, directly or through other kept declarations.
#include "host/posix_host.h"
#include "run/run_program.h"

int main(int argc, char** argv) {
  skev::PosixHost host(argc, argv);
  skev::run_program(host);
}
