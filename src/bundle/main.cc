#include <iostream>
#include <string>
#include <vector>

#include "bundle/bundle_command.h"
#include "bundle/host.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  skev::bundle::DiskHost host;
  return skev::bundle::run_bundle(arguments, host, std::cout, std::cerr);
}
