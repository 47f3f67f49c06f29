/*
 * Decides whether two keys mean one file, and joins arguments into one text.
 */
#include "host/host.h"

namespace skev {

bool same_file(const FileKey& a, const FileKey& b) {
  if (a.exists && b.exists) return a.device == b.device && a.inode == b.inode;
  // If either file is missing, only identical paths match.
  return a.path == b.path;
}

Text tail_of_arguments(int argc, const char* const* argv) {
  Text tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += kBlank;
    tail += argv[i];
  }
  return tail;
}

}  // namespace skev
