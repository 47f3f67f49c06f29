// The host under skev-report: the system's own host, except that the end of the
// process unwinds to the report instead of ending it, skev's own console lines
// are held back (the report words its errors itself), the display is never
// cleared, and the last name opened and the error number of its refusal are
// remembered so that an error can name the file.
#ifndef SKEV_REPORT_REPORT_HOST_H_
#define SKEV_REPORT_REPORT_HOST_H_

#include <string>
#include <vector>

#include "host/native_host.h"

namespace skev::report {

// Thrown where skev would end the process.
struct ProcessEnd {
  int status;
};

class ReportHost : public NativeHost {
 public:
  // `words` are the command's arguments that belong to skev.
  explicit ReportHost(std::vector<std::string> words);

  Text command_tail() override;
  const std::vector<std::string>& words() const { return words_; }
  // The word as the user typed it that skev reads as `name`, or empty.
  std::string typed(TextView name) const;
  void ignore_interrupt() override {}
  void write_console(TextView bytes) override { held_console += bytes; }
  bool stdin_is_console() override { return false; }
  bool stdout_is_console() override { return false; }
  void clear_console() override {}
  void wait_for_key() override {}

  ResolvedName resolve_name(TextView name) override;
  FileKey key_of(const ResolvedName& name) override;
  FileHandle open_file(const ResolvedName& name, ChannelMode mode) override;
  std::size_t read_file(FileHandle file, char* buffer, std::size_t size) override;

  Text last_name;         // the name of the file in hand
  std::string last_path;  // and the path it resolved to
  int last_error = 0;     // the error number of the latest refusal, 0 for none
  std::string held_console;

 protected:
  [[noreturn]] void exit_process(int status) override { throw ProcessEnd{status}; }

 private:
  std::vector<std::string> words_;
};

}  // namespace skev::report

#endif  // SKEV_REPORT_REPORT_HOST_H_
