#include <iostream>
#include <string>
#include <vector>

#include "bundle/bundle_command.h"
#include "bundle/host.h"
#include "host/native_host.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  // The bundle is the scene's own bytes, line ends included.
  skev::standard_output_as_bytes();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  skev::bundle::DiskHost host;
  return skev::bundle::run_bundle(arguments, host, std::cout, std::cerr);
}
