// What the fuzz targets share: a way to stop on a broken expectation with
// enough said to see why, and the exception a fuzz host throws instead of
// ending the process.
#ifndef SKEV_FUZZ_FUZZ_SUPPORT_H_
#define SKEV_FUZZ_FUZZ_SUPPORT_H_

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace skev::fuzz {

// Thrown by a fuzz host in place of ending the process.
struct ProcessExit {
  int status;
};

// The bytes made printable: escapes for everything outside 32..126, cut
// after `limit` bytes so that a long line does not flood the report.
inline std::string shown(std::string_view bytes, std::size_t limit = 200) {
  std::string out = "\"";
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == '\\' || byte == '"') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (byte >= 32 && byte < 127) {
      out += static_cast<char>(byte);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      out += escape;
    }
  }
  out += '"';
  if (bytes.size() > limit) out += "... (" + std::to_string(bytes.size()) + " bytes)";
  return out;
}

// Reports a broken expectation and aborts, which libFuzzer takes as a crash
// and keeps the input for.
[[noreturn]] inline void fail(const std::string& what) {
  std::fprintf(stderr, "\n*** fuzz check failed: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace skev::fuzz

// Stops with `what` unless `holds`; `what` is built only when it is needed.
#define FUZZ_CHECK(holds, what)             \
  do {                                      \
    if (!(holds)) ::skev::fuzz::fail(what); \
  } while (false)

#endif  // SKEV_FUZZ_FUZZ_SUPPORT_H_
