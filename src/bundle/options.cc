/*
 * Turns the argument list into Options in one pass, left to right. Each word that looks like an
 * option is first expanded to its full long name, then matched against the known options;
 * everything else is collected as an operand. The operands are counted only after the loop, so a
 * bad option is reported before a missing scene.
 */
#include "bundle/options.h"

namespace skev::bundle {

namespace {

// A long option may be shortened to any prefix that names only one (--lib).
std::string expanded(const std::string& word) {
  static const char* const kLong[] = {"--library", "--output",        "--help",   "--version",
                                      "--stats",   "--keep-comments", "--compact"};
  // A bare "--" must pass through here: as a prefix of every long option it would be called
  // ambiguous.
  if (word.compare(0, 2, "--") != 0 || word.size() == 2) return word;
  const auto equals = word.find('=');
  const std::string name = word.substr(0, equals);
  const std::string rest = equals == std::string::npos ? "" : word.substr(equals);
  std::string found;
  for (const char* option : kLong) {
    const std::string full = option;
    if (full == name) return word;
    if (full.compare(0, name.size(), name) != 0) continue;
    if (!found.empty()) throw UsageError{"option '" + name + "' is ambiguous"};
    found = full;
  }
  // The value goes back on: "--lib=inc" becomes "--library=inc". A word that matches nothing is
  // returned as typed, for parse_options to refuse.
  return found.empty() ? word : found + rest;
}

}  // namespace

Options parse_options(const std::vector<std::string>& arguments) {
  Options options;
  std::vector<std::string> operands;
  bool only_operands = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // A lone "-" and an empty argument count as operands.
    if (only_operands || arguments[i].size() < 2 || arguments[i][0] != '-') {
      operands.push_back(arguments[i]);
      continue;
    }
    const std::string word = expanded(arguments[i]);
    if (word == "--") {
      only_operands = true;
      continue;
    }
    // An option that takes a value: attached (-LDIR, --library=DIR) or next.
    auto value_of = [&](const std::string& short_form, const std::string& long_form,
                        std::string& value) {
      if (word == short_form || word == long_form) {
        if (i + 1 >= arguments.size()) throw UsageError{"option '" + word + "' needs an argument"};
        // Moves the loop's own index, so the value is not parsed again; it is taken even if it
        // starts with "-".
        value = arguments[++i];
        return true;
      }
      if (word.compare(0, long_form.size() + 1, long_form + "=") == 0) {
        value = word.substr(long_form.size() + 1);
        return true;
      }
      if (word.size() > 2 && word.compare(0, 2, short_form) == 0 && word[1] != '-') {
        value = word.substr(2);
        return true;
      }
      return false;
    };
    std::string value;
    if (value_of("-L", "--library", value)) {
      options.library.push_back(value);
    } else if (value_of("-o", "--output", value)) {
      // An empty name would otherwise read as standard output.
      if (value.empty()) throw UsageError{"the output file name is empty"};
      options.output = value;
    } else if (word == "-h" || word == "--help") {
      options.help = true;
    } else if (word == "--version") {
      options.version = true;
    } else if (word == "--stats") {
      options.stats = true;
    } else if (word == "--keep-comments") {
      options.keep_comments = true;
    } else if (word == "--compact") {
      options.compact = true;
    } else {
      // Flags given a value, such as "--stats=1", end up here too.
      throw UsageError{"unknown option '" + word + "'"};
    }
  }
  // With either flag, the scene is not required.
  if (options.help || options.version) return options;
  if (operands.empty()) throw UsageError{"no scene file given"};
  if (operands.size() > 1)
    throw UsageError{"more than one scene file given: '" + operands[1] + "'"};
  options.scene = operands[0];
  return options;
}

}  // namespace skev::bundle
