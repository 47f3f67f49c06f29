// The command in this process on files in memory, and the real binary on
// files on disk: exit statuses, messages, and nothing written on an error.
#include "bundle/bundle_command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "bundle/bundle_writer.h"

#include "test_support.h"

namespace skev::bundle {
namespace {

struct Ran {
  int status;
  std::string out, err;
};

// The arguments leave out the program name, so an empty list is the case without a scene file. A
// file written with -o stays in the caller's host, where the test can look for it.
Ran run(MemoryHost& host, const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = run_bundle(args, host, out, err);
  return {status, out.str(), err.str()};
}

// The bundle goes out in pieces, and --stats counts its lines piece by
// piece: a CR at the end of one piece is settled by the next one's first byte.
TEST(BundleCommand, CountsTheLinesOfABundleWrittenInPieces) {
  std::mt19937 random(3);
  // A line may be empty, so a lone CR from one draw and an LF from the next also form a CR LF
  // pair.
  static const char* const kEnds[] = {"\r", "\n", "\r\n", "\r\r", "\n\r"};
  // The scene ends at a drawn line end, in an unfinished line, or with a CR that no later byte
  // settles.
  for (const char* last : {"", "x", "\r"}) {
    MemoryHost host;
    std::string scene;
    // At least 3,145,728 bytes, to give the output room for several pieces.
    while (scene.size() < (3u << 20))
      scene += std::string(random() % 7, 'a') + kEnds[random() % std::size(kEnds)];
    host.files["s.pov"] = scene + last;
    for (const bool to_file : {false, true}) {
      std::vector<std::string> args = {"--stats", "s.pov"};
      if (to_file) args.insert(args.begin(), {"-o", "o.pov"});
      const Ran ran = run(host, args);
      ASSERT_EQ(ran.status, 0) << ran.err;
      const std::string bundle = to_file ? host.files["o.pov"] : ran.out;
      // The scene has nothing to inline or leave out, so it must come back byte for byte, and one
      // count of the whole text serves as both the before and the after figure.
      ASSERT_EQ(bundle, host.files["s.pov"]);
      const std::string expected = "lines " + std::to_string(count_lines(bundle)) + " before, " +
                                   std::to_string(count_lines(bundle)) + " after";
      EXPECT_NE(ran.err.find(expected), std::string::npos) << ran.err;
    }
  }
}

TEST(BundleCommand, EndsWithTheRightStatusAndMessage) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out_starts, err_starts;
  } cases[] = {
      {{"s.pov"}, 0, "sphere", ""},
      {{"-o", "o.pov", "s.pov"}, 0, "", ""},
      {{"--version"}, 0, "skev-bundle 1.", ""},
      {{"--help"}, 0, "usage: skev-bundle", ""},
      {{}, 2, "", "skev-bundle: no scene file given\nusage: skev-bundle"},
      {{"--bad", "s.pov"}, 2, "", "skev-bundle: unknown option '--bad'\n"},
      {{"bad.pov"}, 1, "", "bad.pov:1:5: error: include file \"gone\" not found"},
      {{"-o", "o.pov", "bad.pov"}, 1, "", "bad.pov:1:5: error: include file"},
      {{"-o", "dir", "s.pov"}, 1, "", "dir:1:1: error: cannot write"},
      {{"--stats", "s.pov"}, 0, "sphere", "skev-bundle: inlined 0 includes"},
      {{"maybe.pov"}, 0, "#if (0)", "maybe.pov:1:9: warning: include file \"gone\" not found"},
  };
  for (const auto& c : cases) {
    // Each row gets a new host: the second row writes o.pov, and the later rows that must not
    // write it would otherwise find it there.
    MemoryHost host;
    host.files["s.pov"] = "sphere { 0, 1 }\n";
    // Four characters stand before the directive, hence column 5 in the expected message. In
    // maybe.pov there are eight, hence column 9, and the #if block around the directive turns the
    // error into a warning.
    host.files["bad.pov"] = "x = #include \"gone\"\n";
    host.files["maybe.pov"] = "#if (0) #include \"gone\" #end\n";
    host.others["dir"] = EntryKind::kDirectory;
    const Ran ran = run(host, c.args);
    const std::string what = c.args.empty() ? "(no arguments)" : c.args.back();
    EXPECT_EQ(ran.status, c.status) << what << ": " << ran.err;
    // rfind from position 0 can match only at the start, so this is a prefix test; an empty prefix
    // accepts any text.
    EXPECT_EQ(ran.out.rfind(c.out_starts, 0), 0u) << what << ": " << ran.out;
    EXPECT_EQ(ran.err.rfind(c.err_starts, 0), 0u) << what << ": " << ran.err;
    if (c.status != 0) {
      EXPECT_TRUE(ran.out.empty()) << what;
      EXPECT_EQ(host.files.count("o.pov"), 0u) << what;
    }
  }
}

TEST(BundleCommand, StatsTellWhatWasInlinedAndLeftOut) {
  MemoryHost host;
  host.files["s.pov"] = "#include \"a\"\nsphere { 0, A }\n";
  host.files["lib/a.inc"] = "// a\n#include \"b.inc\"\n#declare A = B;\n#declare C = 3;\n";
  host.files["lib/b.inc"] = "#declare B = 1;\n";
  const Ran ran = run(host, {"--stats", "-L", "lib", "s.pov"});
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.out, "#declare B = 1;\n#declare A = B;\n\nsphere { 0, A }\n");
  // Lines before are 2 + 4 + 1 = 7. Bytes before are 29 for s.pov, 54 for a.inc and 16 for b.inc,
  // 99 in all; the kept text has 16 + 16 + 1 + 16 = 49. A, B and C can be pruned, and only C has
  // no use.
  EXPECT_EQ(ran.err,
            "skev-bundle: inlined 2 includes of 2 files\n"
            "    lib/a.inc\n"
            "      lib/b.inc\n"
            "skev-bundle: definitions 3 prunable, 1 left out\n"
            "skev-bundle: lines 7 before, 4 after\n"
            "skev-bundle: bytes 99 before, 49 after\n");
}

// The real binary, with both streams caught in files.
struct BinaryRan {
  int status;
  std::string out, err;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The shell splits args into words. The capture files have fixed names that each run overwrites,
// so they are read back before returning.
BinaryRan run_binary(const std::string& args) {
  const std::string command =
      std::string(SKEV_BUNDLE_BINARY) + " " + args + " >stdout.txt 2>stderr.txt </dev/null";
  const int raw = std::system(command.c_str());
  // 128 marks a run that did not exit normally, a status no case expects.
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : 128, slurp("stdout.txt"), slurp("stderr.txt")};
}

TEST(BundleBinary, WritesTheBundleOrNothing) {
  skev::testing::ScratchDir dir;
  skev::testing::write_bytes("scene.pov", "#include \"lib\"\nsphere { 0, R }\n");
  std::system("mkdir -p inc");
  skev::testing::write_bytes("inc/lib.inc", "#declare R = 1;\n#declare Unused = 2;\n");
  skev::testing::write_bytes("broken.pov", "#include \"lib\"\n/* open\n");
  // Old content makes a truncated or replaced output show up in the failure cases. No row restores
  // it, so it has to survive them all in turn.
  skev::testing::write_bytes("out.pov", "old");

  const auto ok = run_binary("-L inc scene.pov");
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(ok.out, "#declare R = 1;\n\nsphere { 0, R }\n");

  const auto to_file = run_binary("--library=inc --output=made.pov scene.pov");
  EXPECT_EQ(to_file.status, 0) << to_file.err;
  EXPECT_EQ(skev::testing::read_bytes("made.pov"), ok.out);

  struct Case {
    std::string args;
    int status;
    std::string err_starts;
  } failures[] = {
      {"-L inc -o out.pov broken.pov", 1, "broken.pov:2:1: error: unterminated comment"},
      {"-o out.pov scene.pov", 1, "scene.pov:1:1: error: include file \"lib\" not found"},
      {"-o out.pov -L inc inc", 1, "inc:1:1: error: cannot read: is a directory"},
      {"-o out.pov /dev/zero", 1, "/dev/zero:1:1: error: cannot read: not a regular file"},
      {"-o out.pov missing.pov", 1, "missing.pov:1:1: error: cannot read: no such file"},
      {"-o out.pov", 2, "skev-bundle: no scene file given"},
      {"-q scene.pov", 2, "skev-bundle: unknown option '-q'"},
  };
  for (const auto& c : failures) {
    const auto ran = run_binary(c.args);
    EXPECT_EQ(ran.status, c.status) << c.args;
    EXPECT_EQ(ran.err.rfind(c.err_starts, 0), 0u) << c.args << ": " << ran.err;
    EXPECT_TRUE(ran.out.empty()) << c.args;
    EXPECT_EQ(skev::testing::read_bytes("out.pov"), "old") << c.args;
  }
  // No temporary file is left beside the output.
  EXPECT_FALSE(skev::testing::read_bytes("out.pov.skev-bundle-tmp").has_value());
}

}  // namespace
}  // namespace skev::bundle
