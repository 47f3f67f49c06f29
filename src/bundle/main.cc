#include <iostream>
#include <string>
#include <vector>

#include "bundle/bundle_command.h"
#include "bundle/host.h"
#include "host/native_host.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // The passes' large tables (a token's place, bracket or flag each) are
  // made and let go one after another. Given back to the system at once, as
  // the allocator does by default for blocks this big, each new one costs
  // fresh pages that the kernel must clear; kept in the heap, the next one
  // reuses them. Peak memory stays about what it was.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
  std::ios::sync_with_stdio(false);
  // The bundle is the scene's own bytes, line ends included.
  skev::standard_output_as_bytes();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  skev::bundle::DiskHost host;
  skev::bundle::StandardOutput standard_output;
  return skev::bundle::run_bundle(arguments, host, std::cout, std::cerr,
                                  {&standard_output, /*ends_after=*/true});
}
