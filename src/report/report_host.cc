/*
 * Joins the command's words into skev's command tail and keeps a record of refusals while the
 * system's host does the file work. The file overrides store the failure's error number and
 * rethrow the same exception, so callers see it unchanged. Only resolving sets the name and path,
 * so a later refusal to open or read is put down to the name resolved last.
 */
#include "report/report_host.h"

#include "failure/run_failure.h"

namespace skev::report {

ReportHost::ReportHost(std::vector<std::string> words)
    : PosixHost(0, nullptr), words_(std::move(words)) {}

Text ReportHost::command_tail() {
  Text tail;
  for (std::size_t i = 0; i < words_.size(); ++i) {
    if (i > 0) tail += kBlank;
    tail += words_[i];
  }
  return tail;
}

std::string ReportHost::typed(TextView name) const {
  for (const std::string& word : words_)
    if (upper_case(word) == name) return word;
  return "";
}

ResolvedName ReportHost::resolve_name(TextView name) {
  last_name = Text(name);
  // Cleared before the attempt, so a failed resolve leaves the new name with an empty path, not
  // with the previous file's.
  last_path.clear();
  try {
    ResolvedName resolved = PosixHost::resolve_name(name);
    last_path = resolved.path;
    return resolved;
  } catch (const RunFailure& failure) {
    last_error = failure.error_number;
    throw;
  }
}

FileKey ReportHost::key_of(const ResolvedName& name) {
  try {
    return PosixHost::key_of(name);
  } catch (const RunFailure& failure) {
    last_error = failure.error_number;
    throw;
  }
}

FileHandle ReportHost::open_file(const ResolvedName& name, ChannelMode mode) {
  try {
    return PosixHost::open_file(name, mode);
  } catch (const RunFailure& failure) {
    last_error = failure.error_number;
    throw;
  }
}

std::size_t ReportHost::read_file(FileHandle file, char* buffer, std::size_t size) {
  try {
    return PosixHost::read_file(file, buffer, size);
  } catch (const RunFailure& failure) {
    last_error = failure.error_number;
    throw;
  }
}

}  // namespace skev::report
