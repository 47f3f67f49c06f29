// The 16- and 32-byte scans against the plain loops, from every offset of
// generated texts: runs cut at each place in a block and across blocks, and
// bytes that only count by their neighbours.
#include "bundle/byte_runs.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace skev::bundle {
namespace {

TEST(ByteRuns, EndWhereThePlainLoopsEnd) {
  // Mostly run bytes, so that runs are long; the rest end them or count by
  // their neighbour (`.` before a digit, `<` `>` before `=`).
  const std::string common = "0123456789 \t,+-abcXYZ_";
  const std::string rare = std::string(".<>=;{}@[`/\r\n\x7f\x80\xc1\xfa\xff\0\x08\x0e#\"()]", 27);
  const std::string data = "0123456789 \t,+-0123456789.<>";
  std::mt19937 random(12);
  for (int round = 0; round < 3000; ++round) {
    // Every fourth text is long with few rare bytes, as mesh data is, so
    // that the wide steps run many times in a row.
    const bool long_runs = round % 4 == 3;
    std::string text(random() % (long_runs ? 700 : 120), ' ');
    const unsigned rare_share = long_runs ? random() % 6 : 16 * (1 + random() % 8);  // in 256
    // Mesh-like runs are of data bytes alone.
    const std::string& usual = long_runs ? data : common;
    for (char& c : text)
      c = random() % 256 < rare_share ? rare[random() % rare.size()]
                                      : usual[random() % usual.size()];
    // Every line end met in order, and none after the one turned down.
    const std::size_t stop = random() % 8;
    std::vector<std::size_t> fast, plain;
    auto seen_by = [stop](std::vector<std::size_t>& ends) {
      return [&ends, stop](std::size_t at) {
        ends.push_back(at);
        return ends.size() != stop;
      };
    };
    EXPECT_EQ(each_line_end(text, seen_by(fast)), each_line_end_plain(text, 0, seen_by(plain)));
    ASSERT_EQ(fast, plain) << "line ends of '" << text << "'";
    ASSERT_EQ(line_end_after_gap(text), line_end_after_gap_plain(text, 0))
        << "line end after a gap in '" << text << "'";
    for (std::size_t at = 0; at <= text.size(); ++at) {
      // From every start, so that each pair of bytes meets a step's edge.
      const std::string_view rest = std::string_view(text).substr(at);
      ASSERT_EQ(line_end_after_gap(rest), line_end_after_gap_plain(rest, 0))
          << "line end after a gap in '" << rest << "'";
      ASSERT_EQ(word_end(text, at), word_end_plain(text, at))
          << "word at " << at << " of '" << text << "'";
      const std::size_t data_end = plain_data_end_plain(text, at);
      ASSERT_EQ(plain_data_end(text, at), data_end) << "data at " << at << " of '" << text << "'";
      ASSERT_EQ(plain_data_end_narrow(text, at), data_end)
          << "data at " << at << " of '" << text << "'";
      const std::size_t stop = stretch_stop_plain(text, at);
      ASSERT_EQ(stretch_stop_narrow(text, at), stop) << "stop at " << at << " of '" << text << "'";
      ASSERT_EQ(stretch_stop(text, at), stop) << "stop at " << at << " of '" << text << "'";
    }
  }
}

TEST(ByteRuns, LineEndAfterGapAtEveryEdgeOfAStep) {
  // Long lines of words with few line ends, each after a gap or not, so
  // that the first one after a gap falls at every place of a step, across
  // its edges too.
  const std::string word_bytes = "abc019_xyz";
  const std::string ends[] = {"\r\n", "\n", "\r", "\r\r\n", "\n\r"};
  std::mt19937 random(34);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    while (text.size() < 300) {
      text.append(random() % 90, word_bytes[random() % word_bytes.size()]);
      if (random() % 4 == 0) text += random() % 2 == 0 ? ' ' : '\t';
      text += ends[random() % 5];
    }
    for (std::size_t at = 0; at <= text.size(); ++at) {
      const std::string_view rest = std::string_view(text).substr(at);
      ASSERT_EQ(line_end_after_gap(rest), line_end_after_gap_plain(rest, 0))
          << "line end after a gap in '" << rest << "'";
    }
  }
}

}  // namespace
}  // namespace skev::bundle
