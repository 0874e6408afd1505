// The CLI on inputs that once crashed it or were handled unsafely: damaged JSON, folders and
// missing files given as inputs, saves through links and over private files, snapshot names,
// temporary files of killed saves, standard output that cannot be written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CliFixture.h"

namespace fs = std::filesystem;

namespace {

using namespace orv_cli_test;

class CliSafetyTest : public CliFixture {
 protected:
  CliSafetyTest() : CliFixture("safety") {}

  // `prefix` runs in the same shell first (limits, traps); stdout goes to `out`.
  CliRun Cli(const std::string& args, const std::string& out = "stdout.txt", const std::string& module = ORV_MODULE_PATH,
             const std::string& prefix = "") {
    // The prefix is joined to the command by one space only, so a non-empty prefix must bring its
    // own separator, as "ulimit -f 1;" does.
    return RunCli(args, module, out, prefix + " ");
  }
  std::vector<std::string> Names() const {
    // Only the top level of dir_ is listed, and directory_iterator gives no fixed order. The sort
    // is what lets callers compare with a literal list, which must therefore be in byte order:
    // capitals before small letters.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Nested(3) gives "[[[]]]". The brackets balance, so the text is valid JSON and depth is the one
// thing a parser can object to.
std::string Nested(int depth) { return std::string(size_t(depth), '[') + std::string(size_t(depth), ']'); }

TEST_F(CliSafetyTest, EveryJsonErrorNamesTheFileLineAndColumn) {
  ASSERT_EQ(Cli("new d.orvd").code, 0);
  // `text` is a std::string because some cases are built at run time with Nested(); a const char*
  // into such a temporary would dangle once the table is built.
  struct Case {
    const char* name;
    const char* file;
    std::string text;
    const char* command;
    const char* why;
  };
  const std::vector<Case> cases{
      {"profile number beyond a double", "p.json", R"({"tick": 1e400})", "render d.orvd -o x.png --profile p.json",
       "number overflow"},
      {"action number beyond a double", "a.json", R"([{"do":"tag","name":"A","value":1e380}])",
       "run d.orvd --actions a.json", "number overflow"},
      {"actions nested 60000 deep", "a.json", "{\"actions\": " + Nested(60000) + "}", "run d.orvd --actions a.json",
       "nested deeper than"},
      {"profile nested 60000 deep", "p.json", "{\"tags\": " + Nested(60000) + "}",
       "render d.orvd -o x.png --profile p.json", "nested deeper than"},
      {"syntax error on line 3", "p.json", "{\n  \"tick\": 1,\n  \"seed\": tru\n}",
       "render d.orvd -o x.png --profile p.json", "at line 3 column"},
      {"configure actions beyond a double", "a.json", R"([{"do":"set","control":3074,"text":"A","x":-1e999}])",
       "configure d.orvd --actions a.json", "number overflow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path(c.file), c.text);
    CliRun r = Cli(c.command);
    EXPECT_EQ(r.code, 1) << r.err;
    // rfind with start position 0 can match only at the very beginning, so this checks a prefix:
    // for p.json the error must open with "orvantide: error: p.json: ".
    EXPECT_EQ(r.err.rfind(std::string("orvantide: error: ") + c.file + ": ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(", at line "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" column "), std::string::npos) << r.err;
  }
}

TEST_F(CliSafetyTest, FoldersAndMissingFilesAreRefusedWithTheReason) {
  ASSERT_EQ(Cli("new d.orvd").code, 0);
  fs::create_directories(Path("folder"));
  // This copy is used only by the last check of the test, which names the module without any
  // folder.
  fs::copy_file(ORV_MODULE_PATH, Path("mod.so"));
  struct Case {
    const char* name;
    const char* command;
    const char* expected;
  };
  // Missing files and folders need separate cases: on Linux a folder can be opened for reading and
  // fails only at the read, while a missing file fails at the open.
  const std::vector<Case> cases{
      {"display is a folder (show)", "show folder", "'folder': Is a directory"},
      {"display is a folder (render)", "render folder -o x.png", "'folder': Is a directory"},
      {"display is a folder (run)", "run folder --actions a.json", "'folder': Is a directory"},
      {"palette is a folder", "render d.orvd -o x.png --palette folder", "palette file 'folder': Is a directory"},
      {"profile is a folder", "render d.orvd -o x.png --profile folder", "profile 'folder': Is a directory"},
      {"actions is a folder", "run d.orvd --actions folder", "actions file 'folder': Is a directory"},
      {"profile is missing", "render d.orvd -o x.png --profile none.json", "'none.json': No such file or directory"},
      {"actions is missing", "run d.orvd --actions none.json", "'none.json': No such file or directory"},
  };
  // Written before the loop so that the "run folder" case has a valid actions file and the display
  // is the only thing wrong.
  WriteFile(Path("a.json"), "[]");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CliRun r = Cli(c.command);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
  }
  // A module named without a folder is the file in the current folder, not a search of the library path.
  CliRun relative = Cli("show d.orvd", "stdout.txt", "mod.so");
  EXPECT_EQ(relative.code, 0) << relative.err;
  EXPECT_NE(relative.out.find("object 0:"), std::string::npos);
}

TEST_F(CliSafetyTest, SavingKeepsTheModeAndFollowsSymbolicLinks) {
  ASSERT_EQ(Cli("new d.orvd").code, 0);
  // The mode is narrowed to 0600 before the save. A save that puts a new file in place of the old
  // one has to carry the mode over, or a private display could become readable by others.
  fs::permissions(Path("d.orvd"), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(Cli("set d.orvd Title=private").code, 0);
  struct stat st{};
  ASSERT_EQ(stat(Path("d.orvd").c_str(), &st), 0);
  // The mask 07777 drops the file type bits and keeps the permission, set-id and sticky bits, so
  // an extra bit of those kinds fails the test too.
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // Through a chain of two links: both stay links, the real file gets the change.
  fs::create_directories(Path("real"));
  ASSERT_EQ(Cli("new real/t.orvd").code, 0);
  // A relative link target is resolved from the folder holding the link, so two.orvd leads to
  // one.orvd and that to real/t.orvd.
  fs::create_symlink("real/t.orvd", Path("one.orvd"));
  fs::create_symlink("one.orvd", Path("two.orvd"));
  CliRun r = Cli("set two.orvd Title=linked");
  ASSERT_EQ(r.code, 0) << r.err;
  // symlink_status looks at the link itself. A save that replaced the link by a regular file would
  // still show the new title, so the title check alone would not notice it.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Path("two.orvd"))));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Path("one.orvd"))));
  EXPECT_NE(Cli("show real/t.orvd").out.find("Title=\"linked\""), std::string::npos);
  EXPECT_EQ(fs::directory_iterator(Path("real"))->path().filename(), "t.orvd");  // no temporary left there

  // A hard link is split: the name saved gets the change, the other name keeps the old display.
  fs::create_hard_link(Path("real/t.orvd"), Path("hard.orvd"));
  ASSERT_EQ(Cli("set hard.orvd Title=split").code, 0);
  EXPECT_NE(Cli("show hard.orvd").out.find("Title=\"split\""), std::string::npos);
  // Two hard links share one file, so writing in place would change both names. The title "linked"
  // from the earlier step must still be here.
  EXPECT_NE(Cli("show real/t.orvd").out.find("Title=\"linked\""), std::string::npos);
}

TEST_F(CliSafetyTest, SnapshotNamesStayInsideTheFramesFolder) {
  ASSERT_EQ(Cli("new d.orvd").code, 0);
  fs::create_directories(Path("frames"));
  struct Case {
    const char* name;
    std::string file;
    bool allowed;
  };
  // Seen from frames, the first two names lead to up.png and up2.png in the temporary folder. The
  // absolute name also points there, so a file written by mistake lands where the checks below
  // look.
  const std::vector<Case> cases{
      {"up one folder", "../up.png", false},
      {"up through a subfolder", "sub/../../up2.png", false},
      {"absolute", Path("abs.png").string(), false},
      {"plain name", "ok.png", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path("a.json"), "[{\"do\":\"snapshot\",\"file\":\"" + c.file + "\"}]");
    CliRun r = Cli("run d.orvd --actions a.json --frames frames");
    EXPECT_EQ(r.code, c.allowed ? 0 : 1) << r.err;
    if (!c.allowed) EXPECT_NE(r.err.find("inside the frames folder"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(fs::exists(Path("frames/ok.png")));
  EXPECT_FALSE(fs::exists(Path("up.png")));
  // "../up.png" taken from the current folder instead of from frames would land one level higher,
  // so that place is checked as well.
  EXPECT_FALSE(fs::exists(dir_.parent_path() / "up.png"));
  EXPECT_FALSE(fs::exists(Path("up2.png")));
  EXPECT_FALSE(fs::exists(Path("abs.png")));
}

TEST_F(CliSafetyTest, ASaveRemovesTheTemporaryFilesOfKilledSavesOnly) {
  // The names removed are the display name, a dot and six letters or digits. "bak" has three
  // characters, "AbC12" five, and e.orvd.AbC123 belongs to another display, so those three must
  // stay.
  ASSERT_EQ(Cli("new d.orvd").code, 0);
  // Left by killed saves of d.orvd (older than the next process), and files that only look alike.
  for (const char* name : {"d.orvd.AbC123", "d.orvd.xyz789", "d.orvd.bak", "d.orvd.AbC12", "e.orvd.AbC123"})
    WriteFile(Path(name), "x");
  ASSERT_EQ(Cli("set d.orvd Title=again").code, 0);
  const std::vector<std::string> expected{"d.orvd", "d.orvd.AbC12", "d.orvd.bak", "e.orvd.AbC123", "stderr.txt",
                                          "stdout.txt"};
  // The whole list is compared, so a temporary file left by this save itself would fail the test
  // as well.
  EXPECT_EQ(Names(), expected);
}

TEST_F(CliSafetyTest, OutputThatCannotBeWrittenIsAnError) {
  ASSERT_EQ(Cli("new d.orvd").code, 0);
  WriteFile(Path("a.json"), "[]");
  for (const char* command : {"run d.orvd --actions a.json", "show d.orvd", "trace d.orvd"}) {
    SCOPED_TRACE(command);
    // On Linux /dev/full can be opened, but each write to it fails with "no space left". Buffered
    // output may meet that error only when it is flushed, so a command has to check for it before
    // it reports success.
    CliRun r = Cli(command, "/dev/full");
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("orvantide: error: cannot write to standard output"), std::string::npos) << r.err;
  }
}

TEST_F(CliSafetyTest, AFailedSaveNamesTheDisplayAndLeavesItAsItWas) {
  ASSERT_EQ(Cli("new d.orvd --count 4").code, 0);
  const std::string before = ReadFile(Path("d.orvd"));
  // The file must be larger than the limit set below, or the save would succeed. 2048 bytes leaves
  // room whether the shell counts `ulimit -f` in blocks of 512 or 1024 bytes.
  ASSERT_GT(before.size(), 2048u);
  // Files may grow to 1 KiB only; the write fails with EFBIG instead of a signal.
  CliRun r = Cli("set d.orvd Title=big", "stdout.txt", ORV_MODULE_PATH, "trap '' XFSZ; ulimit -f 1;");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("cannot write 'd.orvd': File too large"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(Path("d.orvd")), before);
  const std::vector<std::string> expected{"d.orvd", "stderr.txt", "stdout.txt"};
  EXPECT_EQ(Names(), expected);
}

}  // namespace

// The unnamed namespace is already closed here, but its members stay visible to the rest of this
// source file, so the fixture is still found.
TEST_F(CliSafetyTest, AMalformedReloadIsRefusedWithTheReason) {
  ASSERT_EQ(Cli("new d.orvd").code, 0);
  struct Case {
    const char* name;
    const char* action;
    const char* why;
  };
  // Each case gets past the checks that the others are about: "zz" has an even length and fails on
  // its digits, and "0001" is proper hex that fails only when decoded. "new" without a count makes
  // object 0 alone, so 7 does not exist.
  const std::vector<Case> cases{
      {"odd number of digits", R"({"do":"reload","object":0,"settings":"abc"})", "even number of hex digits"},
      {"not hex", R"({"do":"reload","object":0,"settings":"zz"})", "hex digits"},
      {"no such object", R"({"do":"reload","object":7,"settings":"00"})", "there is no object 7"},
      {"negative object", R"({"do":"reload","object":-1,"settings":"00"})", "0 or more"},
      {"record that does not decode", R"({"do":"reload","object":0,"settings":"0001"})", "reload"},
      {"no settings", R"({"do":"reload","object":0})", "settings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path("a.json"), std::string("[") + c.action + "]");
    CliRun r = Cli("run d.orvd --actions a.json");
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
  }
}
