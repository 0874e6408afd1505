// The CLI as a new user meets it: a small plant display set up with set, configure, add and
// copy, run against a profile, bad inputs tried. Every case runs the real program on real files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/display/DisplayFile.h"
#include "raster/RasterSurface.h"

#include "CliFixture.h"

namespace fs = std::filesystem;

namespace {

using namespace orv_cli_test;

// Drives the command-line program through a shell and judges it by its exit code, the text on its
// two output streams and the bytes of the files it leaves. Cli gives the program an empty input
// and returns the finished run; LiveProcess keeps a pipe open instead, for the case that must see
// answers before the input ends. State passes from command to command through files such as
// d.orvd, so the order within a case matters: `new` makes the display, and action scripts and
// profiles are written before the command that reads them. AuditTest adds a prepared display and
// the two scripts its cases vary.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Commands name their files relative to the working folder, while the test reads and writes the
// same files through Path(); both must mean one folder.
class FirstUseTest : public CliFixture {
 protected:
  FirstUseTest() : CliFixture("first") {}

  // The arguments go through a shell, so a value with special characters needs its own quotes.
  // Input from /dev/null ends at once, so a command that reads its input cannot hang the test.
  CliRun Cli(const std::string& args) { return RunCli(args, ORV_MODULE_PATH, "stdout.txt", "", " </dev/null"); }

  // Object `index` of d.orvd bound to TAG with its trend button opening DISPLAY.
  void ConfigureTrend(int index, const std::string& tag, const std::string& display) {
    // Tag and display go into the JSON text unescaped, so neither may hold a quote or a backslash.
    // Control 3094 is checked before 3095 is set because 3095 is disabled on a new object, as the
    // list case below shows.
    WriteFile(Path("trend.json"), R"([{"do": "set", "control": 3074, "text": ")" + tag + R"("},
      {"do": "press", "control": 3075}, {"do": "check", "control": 3094, "value": true},
      {"do": "set", "control": 3095, "text": ")" + display + R"("}, {"do": "ok"}])");
    CliRun r = Cli("configure d.orvd --object " + std::to_string(index) + " --actions trend.json");
    // A failed ASSERT in a helper leaves the helper alone; the calling test goes on to its next
    // line.
    ASSERT_EQ(r.code, 0) << r.err << r.out;
  }

  // The displays the trend buttons of objects 0..n-1 open, in order.
  std::vector<std::string> TrendsOpened(int n) {
    // For n = 2 this gives an array of two presses, objects 0 and 1; the comma is put before every
    // entry but the first. The order of the presses is the order of the names returned.
    std::string actions = "[";
    for (int i = 0; i < n; ++i)
      actions += std::string(i ? "," : "") + R"({"do": "press", "object": )" + std::to_string(i) +
                 R"(, "region": "RightButtonRect"})";
    WriteFile(Path("press.json"), actions + "]");
    // A run also writes d.orvd back, so calling this helper changes the file that later commands
    // see.
    CliRun r = Cli("run d.orvd --actions press.json --events open_display");
    // EXPECT and not ASSERT: the fatal form returns without a value, which a function returning a
    // vector cannot do.
    EXPECT_EQ(r.code, 0) << r.err << r.out;
    std::vector<std::string> names;
    for (const std::string& line : Lines(r.out)) {
      // The key is 8 characters long, so the name starts at `at` + 8 and runs to the next quote:
      // for "name":"A_trend.drw" that cuts out 11 characters.
      const std::string key = R"("name":")";
      const size_t at = line.find(key);
      // Both parts must be on one line: other events may carry a name too, and an open_display
      // line without one adds nothing, which then shows as a list that is too short.
      if (line.find("open_display") != std::string::npos && at != std::string::npos)
        names.push_back(line.substr(at + key.size(), line.find('"', at + key.size()) - at - key.size()));
    }
    return names;
  }
};

TEST_F(FirstUseTest, EachTrendButtonOpensItsOwnDisplayAlsoAfterCopyAndRemove) {
  ASSERT_EQ(Cli("new d.orvd --count 2").code, 0);
  ConfigureTrend(0, "A", "A_trend.drw");
  ConfigureTrend(1, "B", "B_trend.drw");
  // Two different names prove that the scripts are kept per object: with one shared script both
  // buttons would open the same display.
  EXPECT_EQ(TrendsOpened(2), (std::vector<std::string>{"A_trend.drw", "B_trend.drw"}));

  // A copy brings its script along; removing an object moves the later ones' scripts down.
  CliRun copied = Cli("copy d.orvd --object 0");
  ASSERT_EQ(copied.code, 0) << copied.err;
  EXPECT_NE(copied.out.find("copied object 0 to object 2"), std::string::npos) << copied.out;
  // The copy is appended as object 2, so the third press opens the display of object 0 again and
  // the first two stay as they were.
  EXPECT_EQ(TrendsOpened(3), (std::vector<std::string>{"A_trend.drw", "B_trend.drw", "A_trend.drw"}));
  CliRun removed = Cli("remove d.orvd --object 0");
  ASSERT_EQ(removed.code, 0) << removed.err;
  // Objects 1 (B) and 2 (the copy of A) have become 0 and 1. A script left at its old index would
  // give another order or a missing name.
  EXPECT_EQ(TrendsOpened(2), (std::vector<std::string>{"B_trend.drw", "A_trend.drw"}));
}

TEST_F(FirstUseTest, AFormatTwoDisplayStillRunsItsSharedScript) {
  ASSERT_EQ(Cli("new d.orvd").code, 0);
  // The trend button is turned on with set and not with configure, so no script is stored and the
  // file still ends with the count that is cut off below.
  ASSERT_EQ(Cli("set d.orvd bTrendOn=1").code, 0);
  // Format 2: no object index before a script; the file from `new` ends with a script count of 0.
  std::string bytes = ReadFile(Path("d.orvd"));
  // Guards the two edits that follow: byte 8 must exist, and taking 4 from a shorter size would
  // wrap around to a huge number.
  ASSERT_GE(bytes.size(), 16u);
  // Byte 8 holds the format number; the check after the run reads the same byte.
  bytes[8] = 2;
  bytes.resize(bytes.size() - 4);
  const std::string source = "display(\"OLD_trend.drw\")";
  // Lowest byte first, as the file stores its numbers: the 24 characters of the script text become
  // the bytes 18 00 00 00 in hexadecimal.
  auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  // Replaces the count of 0 that was cut off: a count of 1, a 0, the length, the script text and
  // its checksum. The checksum covers the text alone, not the numbers before it.
  bytes += u32(1) + u32(0) + u32(uint32_t(source.size())) + source +
           u32(orv::Crc32(reinterpret_cast<const uint8_t*>(source.data()), source.size()));
  WriteFile(Path("d.orvd"), bytes);
  EXPECT_EQ(TrendsOpened(1), (std::vector<std::string>{"OLD_trend.drw"}));
  // Saved again in the new format, and still the same.
  EXPECT_EQ(ReadFile(Path("d.orvd"))[8], char(orv::kDisplayFormatVersion));
  // This run reads the file that the first run rewrote, so it would catch a script lost or bound
  // to the wrong object in the conversion.
  EXPECT_EQ(TrendsOpened(1), (std::vector<std::string>{"OLD_trend.drw"}));
}

// A display whose object 0 is bound to FIC101, high-high 98 and high 90 enabled.
class AuditTest : public FirstUseTest {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so no case runs against a
  // half-prepared display.
  void SetUp() override {
    FirstUseTest::SetUp();
    ASSERT_EQ(Cli("new d.orvd").code, 0);
    // csMHH and csMH bind the two limits to tags. The settings 98 and 90 equal the tag values in
    // Profile, so the old values in the audit records are known in advance.
    ASSERT_EQ(Cli("set d.orvd DevNum=FIC101 Pv=FIC101_MES.PV csMHH=FIC101.HH csMH=FIC101.HI bMhhOn=1 bMhOn=1 "
                  "MHH=98 MH=90")
                  .code,
              0);
  }
  // `areas` is put in as raw JSON and must be an array with its brackets; `audit` is put between
  // quotes and must be plain text. The defaults give a user whom the display accepts.
  void Profile(const std::string& audit, const std::string& areas = R"(["*"])", int level = 2) {
    WriteFile(Path("profile.json"), R"({"user": {"name": "op", "level": )" + std::to_string(level) +
                                        R"(, "areas": )" + areas + R"(},
      "tags": {"FIC101_MES.PV": 50, "FIC101.HH": 98, "FIC101.HI": 90}, "audit": ")" + audit + R"("})");
  }
  // Opens the panel, types `mhh` into the high-high editor, presses OK.
  void LowerLimit(const std::string& mhh) {
    // Writes the script and runs nothing; the caller still has to start `run` with run.json. The
    // text replaces what the editor holds, so "93" does not end up beside the old 98.
    WriteFile(Path("run.json"), R"([
      {"do": "press", "region": "LeftButtonRect"},
      {"do": "press", "region": "LimitEditRect", "row": "MHH"},
      {"do": "press", "region": "LimitEditRect", "row": "MHH"},
      {"do": "type", "text": ")" + mhh + R"(", "replace": true},
      {"do": "press", "region": "OkRect"}])");
  }
};

TEST_F(AuditTest, EveryWriteIsRecordedWithItsDisplayObjectAndOldValue) {
  Profile("audit.jsonl");
  LowerLimit("93");
  CliRun r = Cli("run d.orvd --actions run.json --profile profile.json");
  ASSERT_EQ(r.code, 0) << r.err << r.out;
  const std::vector<std::string> lines = Lines(ReadFile(Path("audit.jsonl")));
  // OK writes both limits although one was edited, so two records are expected: HH from 98 to 93,
  // and HI from 90 to 90 marked as unchanged.
  ASSERT_EQ(lines.size(), 2u) << ReadFile(Path("audit.jsonl"));
  // One long search text ties tag, old value, new value and object to the same record; separate
  // searches could be met by different records.
  EXPECT_NE(lines[0].find(R"("tag":"FIC101.HH","old":98.0,"new":93.0,"unchanged":false,"kind":"write","display":"d.orvd","object":0)"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find(R"("tag":"FIC101.HI","old":90.0,"new":90.0,"unchanged":true)"), std::string::npos)
      << lines[1];
}

TEST_F(AuditTest, ASessionWhoseAuditLogCannotBeOpenedDoesNotStart) {
  Profile("no-such-folder/audit.jsonl");
  LowerLimit("93");
  // Taken before the run, so that the last check can show the display file was not rewritten
  // either, not even with equal settings in another form.
  const std::string before = ReadFile(Path("d.orvd"));
  CliRun r = Cli("run d.orvd --actions run.json --profile profile.json");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("orvantide: error: cannot open the audit log 'no-such-folder/audit.jsonl'"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("\"write\""), std::string::npos) << r.out;
  // Together with the missing write event this shows that the log is opened before the first
  // action is done and before anything is saved.
  EXPECT_EQ(ReadFile(Path("d.orvd")), before);
}

TEST_F(AuditTest, AWriteWhoseRecordCannotBeAppendedDoesNotHappen) {
  Profile("/dev/full");  // opens, but every append fails
  LowerLimit("93");
  CliRun r = Cli("run d.orvd --actions run.json --profile profile.json");
  // A refused write is an answer of the running session, not a failure of the program, so the exit
  // code stays 0.
  ASSERT_EQ(r.code, 0) << r.err << r.out;
  EXPECT_NE(r.out.find(R"("event":"write_refused","tag":"FIC101.HH")"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("cannot append to the audit log '/dev/full'"), std::string::npos) << r.out;
  // The quote after write in the search text keeps write_refused from matching, so this finds a
  // completed write and nothing else.
  EXPECT_EQ(r.out.find(R"("event":"write","tag":"FIC101.HH","old":98.0,"new":93.0)"), std::string::npos)
      << "the tag was written: " << r.out;
  // The refusal of HH does not end the OK step: HI is tried as well and gets its own refusal.
  EXPECT_NE(r.out.find(R"("event":"write_refused","tag":"FIC101.HI")"), std::string::npos) << "each write alone";
  WriteFile(Path("user.json"), R"([{"do": "user", "name": "chief", "level": 4}])");
  // A user change that cannot be recorded ends the run with code 1, unlike a refused write, and no
  // user event may be printed for it.
  CliRun login = Cli("run d.orvd --actions user.json --profile profile.json");
  EXPECT_EQ(login.code, 1);
  EXPECT_NE(login.err.find("cannot append to the audit log '/dev/full'"), std::string::npos) << login.err;
  EXPECT_EQ(login.out.find(R"("event":"user")"), std::string::npos) << login.out;
}

TEST_F(AuditTest, RefusalsAndUserChangesAreRecordedWithTheMessageId) {
  struct Case {
    const char* name;
    const char* areas;
    int level;
    const char* normalControl;
    const char* safeArea;
    const char* mhh;
    const char* expected;
  };
  // Level 1 meets a NormalControl of 4; areas B miss the object's area A; level 0 has no right to
  // update even where NormalControl is 0. In the last case the user is accepted, but a high-high
  // of 80 would lie below the high limit of 90.
  const Case cases[] = {
      {"level too low", R"(["*"])", 1, "4", "", "93", R"("kind":"refused","reason":"no_authority","message_id":60)"},
      {"outside the area", R"(["B"])", 2, "0", "A", "93", R"("kind":"refused","reason":"wrong_area","message_id":61)"},
      {"no update right", R"(["*"])", 0, "0", "", "93", R"("kind":"refused","reason":"no_update_right","message_id":73)"},
      {"limits refused", R"(["*"])", 2, "0", "", "80", R"("kind":"refused","reason":"limits_refused","message_id":75)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A record left by the case before could satisfy or break the checks below. Removing a file
    // that does not exist is no error, so the first round works too.
    fs::remove(Path("audit.jsonl"));
    // Both settings are given in every round, an empty area included, because the display file is
    // shared and would otherwise keep the values of the round before.
    ASSERT_EQ(Cli(std::string("set d.orvd NormalControl=") + c.normalControl + " NormalSafeArea=" + c.safeArea).code, 0);
    Profile("audit.jsonl", c.areas, c.level);
    LowerLimit(c.mhh);
    CliRun r = Cli("run d.orvd --actions run.json --profile profile.json");
    ASSERT_EQ(r.code, 0) << r.err << r.out;
    const std::string audit = ReadFile(Path("audit.jsonl"));
    EXPECT_NE(audit.find(c.expected), std::string::npos) << audit;
    EXPECT_NE(audit.find(R"("display":"d.orvd","object":0)"), std::string::npos) << audit;
    // A refusal must stand in place of the write, not beside it.
    EXPECT_EQ(audit.find(R"("kind":"write")"), std::string::npos) << audit;
  }
  fs::remove(Path("audit.jsonl"));
  // The action takes the areas as one text with commas; the record holds them as an array of two
  // names.
  WriteFile(Path("user.json"), R"([{"do": "user", "name": "chief", "level": 4, "areas": "A,B"}])");
  ASSERT_EQ(Cli("run d.orvd --actions user.json --profile profile.json").code, 0);
  EXPECT_NE(ReadFile(Path("audit.jsonl")).find(R"("user":"chief","level":4,"kind":"user","areas":["A","B"])"),
            std::string::npos)
      << ReadFile(Path("audit.jsonl"));
}

TEST_F(FirstUseTest, UsageErrorsExitTwoAndFailuresOne) {
  struct Case {
    const char* name;
    const char* args;
    int code;
    const char* message;
  };
  ASSERT_EQ(Cli("new d.orvd").code, 0);
  // Code 2 means the command line itself is not usable, code 1 that a well-formed command failed.
  // Configure without --actions or --list counts as the first kind, although the file it names is
  // there.
  const Case cases[] = {
      {"unknown command", "bogus d.orvd", 2, "orvantide: error: 'bogus' is not a command"},
      {"number not convertible", "show d.orvd --object abc", 2, "orvantide: error: Could not convert"},
      {"unknown option", "show d.orvd --nope", 2, "orvantide: error: "},
      {"missing argument", "render d.orvd", 2, "orvantide: error: "},
      {"configure without actions or list", "configure d.orvd", 2, "orvantide: error: configure: give --actions"},
      {"failed command", "show missing.orvd", 1, "orvantide: error: cannot open display file"},
  };
  for (const Case& c : cases) {
    CliRun r = Cli(c.args);
    EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << "\n" << r.err;
  }
  CliRun version = Cli("--version");
  EXPECT_EQ(version.code, 0);
  // ORV_VERSION_TEXT is a string literal that the compiler joins to the name before it, so the
  // build's own version is what gets compared.
  EXPECT_NE(version.out.find("orvantide " ORV_VERSION_TEXT), std::string::npos) << version.out;
  CliRun help = Cli("--help");
  EXPECT_EQ(help.code, 0);
  for (const char* word : {"add", "remove", "copy", "Exit codes"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  EXPECT_NE(Cli("configure --help").out.find("Page actions (configure)"), std::string::npos);
}

TEST_F(FirstUseTest, SetRefusesWhatDoesNotFitTheKeyAndChangesNothing) {
  ASSERT_EQ(Cli("new d.orvd").code, 0);
  const std::string before = ReadFile(Path("d.orvd"));
  struct Case {
    const char* args;
    const char* message;
  };
  // The limits are met from several sides: 1e400 is beyond the range of a double, 0x10 is a form
  // that the C library's strtod would take, 40000 passes 32767 and 99999999999 passes the 32-bit
  // range. The single quotes around Unit are for the shell.
  const Case refused[] = {
      {"MHH=abc", "MHH=abc: must be a finite decimal number"},
      {"MHH=1e400", "MHH=1e400: must be a finite decimal number"},
      {"MHH=0x10", "must be a finite decimal number"},
      {"Start=", "must be a finite decimal number"},
      {"bMhhOn=yes", "bMhhOn=yes: must be 0, 1, true or false"},
      {"Decimal=2.5", "must be a whole number from -32768 to 32767"},
      {"PanelColor=40000", "must be a whole number from -32768 to 32767"},
      {"PulseTime=99999999999", "must be a whole number from -2147483648"},
      {"TitleFont=Arial", "must be face,height[,weight[,italic]] or 120 hexadecimal digits"},
      {"TitleFont=Arial,big", "the height must be a whole number"},
      {"TitleFont=Arial,12,700,maybe", "italic must be 0, 1, true or false"},
      {"'Unit=m³/h'", "Unit=m³/h: has characters that code page 936 cannot hold"},
      {"Title=ok MHH=abc", "MHH=abc"},  // one bad value: the good one is not stored either
      {"--rect 0,0,-5,-5", "rectangle '0,0,-5,-5' is empty"},
  };
  for (const Case& c : refused) {
    CliRun r = Cli(std::string("set d.orvd ") + c.args);
    EXPECT_EQ(r.code, 1) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    // Standard output stays empty on a refusal, so a script that reads the changed settings from
    // there cannot take one for done.
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_EQ(ReadFile(Path("d.orvd")), before) << c.args;
  }
  // The accepted counterparts: true and false are stored as 1 and 0, an exponent becomes
  // 97.500000, a negative colour is allowed, and the degree sign, unlike the raised 3 above,
  // exists in code page 936.
  CliRun ok = Cli("set d.orvd TitleFont=Arial,-14,700,1 bMhhOn=true bMlOn=false MHH=9.75e1 'Unit=°C' PanelColor=-1");
  ASSERT_EQ(ok.code, 0) << ok.err;
  // The font is printed as the bytes of a Windows LOGFONT, lowest byte first: F2FFFFFF is -14,
  // twelve zero bytes follow, BC020000 is 700 (hexadecimal 2BC) and the next 01 is italic.
  for (const char* line : {"bMhhOn=1", "bMlOn=0", "MHH=97.500000", "Unit=°C", "PanelColor=-1",
                           "TitleFont=F2FFFFFF000000000000000000000000BC020000010000"})
    EXPECT_NE(ok.out.find(line), std::string::npos) << line << "\n" << ok.out;
  CliRun shown = Cli("show d.orvd");
  // 41 72 69 61 6C are the letters of Arial and 00 ends the text; this part of the font is
  // searched for on its own because it comes later in the digits.
  EXPECT_NE(shown.out.find("417269616C00"), std::string::npos) << "face Arial in the font" << shown.out;
}

TEST_F(FirstUseTest, SetPrintsOnlyAfterTheSaveSucceeded) {
  // Too long a name for the temporary file beside it: the save fails, also for root.
  const std::string name = std::string(250, 'd') + ".orvd";
  // `new` saves the same way and fails too, so the display is made under a short name and then
  // renamed.
  ASSERT_EQ(Cli("new " + name).code, 1);
  ASSERT_EQ(Cli("new d.orvd").code, 0);
  fs::rename(Path("d.orvd"), Path(name));
  CliRun r = Cli("set " + name + " Title=X");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "") << "nothing printed for a change that was not saved";
  EXPECT_NE(r.err.find("orvantide: error: "), std::string::npos);
}

TEST_F(FirstUseTest, NewRefusesAnExistingFileUnlessForced) {
  ASSERT_EQ(Cli("new d.orvd --count 3").code, 0);
  const std::string three = ReadFile(Path("d.orvd"));
  CliRun refused = Cli("new d.orvd");
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("'d.orvd' exists already; give --force to replace it"), std::string::npos) << refused.err;
  // The bytes of the display with three objects are compared, so a file emptied before the refusal
  // would be noticed.
  EXPECT_EQ(ReadFile(Path("d.orvd")), three);
  CliRun forced = Cli("new d.orvd --force");
  ASSERT_EQ(forced.code, 0) << forced.err;
  // One object and not three or four: --force replaces the display instead of adding to it.
  EXPECT_EQ(Count(Cli("show d.orvd").out, "object "), 1u);
}

TEST_F(FirstUseTest, LongWorkShowsProgressOnATerminalOnly) {
  // Many objects make the work long enough to report steps; the terminal part below looks for the
  // step at 3000.
  CliRun plain = Cli("new big.orvd --count 6000");
  ASSERT_EQ(plain.code, 0) << plain.err;
  EXPECT_EQ(plain.err, "") << "stderr is a file here";
  // The skip returns from the test here; the check without a terminal has been made by then and
  // still counts.
  if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "no /usr/bin/script to give the program a terminal";
  // script(1) runs the program on a pseudo-terminal: stderr is a terminal there.
  const std::string inner = "'" ORV_CLI_PATH "' --module '" ORV_MODULE_PATH "' new big.orvd --force --count 6000";
  const std::string command = "cd '" + dir_.string() + "' && /usr/bin/script -qec \"" + inner + "\" /dev/null >tty.txt";
  // Option e makes script return the exit code of the program it ran, so a failure inside the
  // pseudo-terminal is seen here.
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string tty = ReadFile(Path("tty.txt"));
  // The carriage return takes the cursor back to the start of the line, so each step overwrites
  // the one before.
  EXPECT_NE(tty.find("\rnew: objects 3000/6000"), std::string::npos) << tty.substr(0, 200);
  EXPECT_NE(tty.find("new: objects 6000/6000"), std::string::npos);
}

TEST_F(FirstUseTest, AddPlacesANewFaceplateWithItsSettings) {
  // Eight objects fill the first row completely, which forces the added one to start a new row.
  ASSERT_EQ(Cli("new d.orvd --count 8").code, 0);
  CliRun added = Cli("add d.orvd Title=Seventh MHH=96");
  ASSERT_EQ(added.code, 0) << added.err;
  // The ninth place of the rows of eight: the second row.
  EXPECT_NE(added.out.find("added object 8 [10,341,198,662]"), std::string::npos) << added.out;
  CliRun shown = Cli("show d.orvd --object 8");
  EXPECT_NE(shown.out.find("Title=\"Seventh\""), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("MHH=\"96.000000\""), std::string::npos);
  CliRun placed = Cli("add d.orvd --rect 500,500,600,670");
  // A rectangle that is given is used as it stands, outside the grid of rows, and the index still
  // goes on by one.
  EXPECT_NE(placed.out.find("added object 9 [500,500,600,670]"), std::string::npos) << placed.out << placed.err;
  const std::string before = ReadFile(Path("d.orvd"));
  EXPECT_EQ(Cli("add d.orvd MHH=abc").code, 1);
  // After the two additions the display has objects 0 to 9, so 10 is the first index past the end.
  EXPECT_EQ(Cli("remove d.orvd --object 10").code, 1);
  EXPECT_EQ(ReadFile(Path("d.orvd")), before);
}

TEST_F(FirstUseTest, RenderDrawsOneObjectOrARegionOfATooLargeDisplay) {
  // 50 rows of faceplates 321 pixels high come to at least 16050 pixels before any gap is counted.
  ASSERT_EQ(Cli("new d.orvd --count 400").code, 0);  // 50 rows: taller than one picture may be
  CliRun whole = Cli("render d.orvd -o whole.png");
  EXPECT_EQ(whole.code, 1);
  EXPECT_NE(whole.err.find("--region or --object"), std::string::npos) << whole.err;
  EXPECT_EQ(whole.err.find("render: objects"), std::string::npos) << "no progress without a terminal";

  RasterImage image;
  // The region is given as left, top, right, bottom, so 400 by 500 pixels come out. It lies near
  // the bottom of the display, so a picture cut from the top would not pass for it by position
  // alone.
  CliRun region = Cli("render d.orvd -o region.png --region 0,16000,400,16500");
  ASSERT_EQ(region.code, 0) << region.err;
  ASSERT_TRUE(RasterSurface::ReadPng(Path("region.png").string(), &image));
  EXPECT_EQ(image.width, 400);
  EXPECT_EQ(image.height, 500);
  std::set<uint32_t> colors(image.pixels.begin(), image.pixels.end());
  EXPECT_TRUE(colors.count(0xC0C0C0)) << "a faceplate is in the region";

  CliRun one = Cli("render d.orvd -o one.png --object 399");
  ASSERT_EQ(one.code, 0) << one.err;
  ASSERT_TRUE(RasterSurface::ReadPng(Path("one.png").string(), &image));
  // 188 by 321 is the size of one faceplate: the last object is drawn alone, moved to the corner
  // of its own picture.
  EXPECT_EQ(image.width, 188);
  EXPECT_EQ(image.height, 321);
  // Row 2, column 2 of the picture, index 2 * 188 + 2 = 378: a little inside the corner, past the
  // frame.
  EXPECT_EQ(image.pixels[size_t(2 * image.width + 2)], 0xA6CAF0u) << "its own title bar at its corner";
  // Indexes run from 0 to 399, and the region after it has equal left and right sides, so it is
  // empty.
  EXPECT_EQ(Cli("render d.orvd -o x.png --object 400").code, 1);
  EXPECT_EQ(Cli("render d.orvd -o x.png --region 5,5,5,9").code, 1);
}

TEST_F(FirstUseTest, ConfigureListsEveryControlAndReadsOne) {
  ASSERT_EQ(Cli("new d.orvd").code, 0);
  CliRun list = Cli("configure d.orvd --list");
  ASSERT_EQ(list.code, 0) << list.err;
  EXPECT_NE(list.out.find(R"("page":0,"page_caption":"变量链接","id":3074,"kind":"edit","enabled":true,"value":"TagName")"),
            std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find(R"("page":1,"page_caption":"基本属性","id":3024,"kind":"edit")"), std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find(R"("id":3086,"kind":"check","enabled":true,"caption":"高高限:","value":false)"),
            std::string::npos);
  EXPECT_NE(list.out.find(R"("id":3095,"kind":"edit","enabled":false)"), std::string::npos) << "trend name off";

  // Event indexes count actions from 0. The check is action 1, so the reads at 2 and 3 see its
  // effect: 3086 is now true and the edit 3088 is enabled.
  WriteFile(Path("read.json"), R"([{"do": "read", "control": 3074}, {"do": "check", "control": 3086},
    {"do": "read", "control": 3086}, {"do": "read", "control": 3088}, {"do": "cancel"}])");
  CliRun read = Cli("configure d.orvd --actions read.json");
  ASSERT_EQ(read.code, 0) << read.err;
  EXPECT_NE(read.out.find(R"({"event":"page_action","index":0,"do":"read","id":3074,"kind":"edit","enabled":true,"value":"TagName"})"),
            std::string::npos)
      << read.out;
  EXPECT_NE(read.out.find(R"("index":2,"do":"read","id":3086,"kind":"check","enabled":true,"caption":"高高限:","value":true)"),
            std::string::npos);
  EXPECT_NE(read.out.find(R"("index":3,"do":"read","id":3088,"kind":"edit","enabled":true)"), std::string::npos);
}

// The program with a pipe to its standard input; its standard output read line by line.
class LiveProcess {
 public:
  // When a pipe cannot be made, pid_ stays -1, and the destructor then waits for no process.
  LiveProcess(const std::string& dir, const std::string& args) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      // The child must not keep the writing end of its own input: with that open it would not see
      // the end of input when the parent closes its side.
      close(in[1]);
      close(out[0]);
      // exec puts the program in the place of the shell, so pid_ is the program itself and a kill
      // or an exit code concerns it directly.
      const std::string command = "cd '" + dir + "' && exec '" ORV_CLI_PATH "' --module '" ORV_MODULE_PATH "' " + args + " 2>live-stderr.txt";
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      // Reached when the shell could not be started. _exit leaves without running the exit
      // handlers and buffers copied from the test process.
      _exit(127);
    }
    // The parent gives up the child's ends; with out[1] still open here, reading would not report
    // the end of the output after the child is gone.
    close(in[0]);
    close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
  }
  // Cleans up after a test that stopped before Finish: a child that is still running is killed,
  // and the second waitpid collects it so that no zombie is left.
  ~LiveProcess() {
    if (toChild_ >= 0) close(toChild_);
    if (fromChild_ >= 0) close(fromChild_);
    if (pid_ > 0) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
    }
  }
  // Sends the text as it stands; the caller adds the newline that completes an action line.
  void Send(const std::string& line) { ASSERT_EQ(write(toChild_, line.data(), line.size()), ssize_t(line.size())); }
  // Output until a line holding `what` arrived (while the input stays open), or 20 s passed.
  bool WaitFor(const std::string& what) {
    // `waited` counts the polls that bring nothing, 200 of 100 ms each; time in which output
    // arrives is not counted.
    for (int waited = 0; waited < 200;) {
      if (seen_.find(what) != std::string::npos) return true;
      pollfd p{fromChild_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) {
        ++waited;
        continue;
      }
      char buf[4096];
      const ssize_t n = read(fromChild_, buf, sizeof buf);
      if (n <= 0) return seen_.find(what) != std::string::npos;
      // Output arrives in pieces that can split a line, so the search runs over everything
      // collected so far. Text seen during an earlier wait therefore answers at once.
      seen_.append(buf, size_t(n));
    }
    return false;
  }
  // Closing the input tells the program that no more actions come. The output is read on until the
  // saved event or its end, since a child blocked on a full pipe would not exit. Resetting the
  // handle and pid_ keeps the destructor from closing or waiting a second time; -1 is returned
  // when a signal ended the child.
  int Finish() {
    close(toChild_);
    toChild_ = -1;
    WaitFor("\"event\":\"saved\"");
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& Seen() const { return seen_; }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1, fromChild_ = -1;
  std::string seen_;
};

TEST_F(FirstUseTest, RunTakesActionsFromStandardInputAsTheyArrive) {
  ASSERT_EQ(Cli("new d.orvd").code, 0);
  LiveProcess live(dir_.string(), "run d.orvd --actions - --events tag,tick,saved");
  live.Send(R"({"do": "tag", "name": "X", "value": 1})" "\n");
  // Answered while the input is still open: the line was done as it came.
  EXPECT_TRUE(live.WaitFor(R"("event":"tag","name":"X")")) << live.Seen();
  // The text starts with a newline, so an empty line comes first; the count of output lines below
  // shows that it produces no event.
  live.Send("\n" R"({"do": "tick", "count": 3, "dt": 1})" "\n");
  EXPECT_TRUE(live.WaitFor(R"("event":"tick","count":3)")) << live.Seen();
  EXPECT_EQ(live.Finish(), 0) << live.Seen();
  EXPECT_EQ(live.Seen().find("redraw"), std::string::npos) << "filtered out";
  // One line for tag, one for tick and one for saved.
  EXPECT_EQ(Count(live.Seen(), "\n"), 3u) << live.Seen();

  LiveProcess bad(dir_.string(), "run d.orvd --actions -");
  // The closing brace is missing, so the line is complete as text but not as JSON. The error names
  // the input and the line number, counted from 1.
  bad.Send("{\"do\": \"tag\"\n");
  EXPECT_EQ(bad.Finish(), 1);
  EXPECT_NE(ReadFile(Path("live-stderr.txt")).find("orvantide: error: standard input, line 1: not valid JSON"),
            std::string::npos)
      << ReadFile(Path("live-stderr.txt"));
}

TEST_F(FirstUseTest, MouseMessagesOtherThanTheLeftPressAreIgnoredOrHandled) {
  ASSERT_EQ(Cli("new d.orvd").code, 0);
  // The mouse move comes before the first snapshot, so the editors it creates are in both pictures
  // and cannot be the difference between them. The left press at the end is the counter-check that
  // this place does open a panel.
  WriteFile(Path("run.json"), R"([
    {"do": "mouse", "message": "mousemove", "x": 50, "y": 50},
    {"do": "snapshot", "file": "before.png"},
    {"do": "mouse", "message": "rbuttondown", "region": "LeftButtonRect"},
    {"do": "mouse", "message": "lbuttondblclk", "region": "LeftButtonRect"},
    {"do": "mouse", "message": "rbuttonup", "region": "LeftButtonRect"},
    {"do": "snapshot", "file": "after.png"},
    {"do": "press", "region": "LeftButtonRect"},
    {"do": "snapshot", "file": "pressed.png"}])");
  // The star is quoted so that the shell passes it on instead of replacing it with file names.
  CliRun r = Cli("run d.orvd --actions run.json --level 1 --areas '*'");
  ASSERT_EQ(r.code, 0) << r.err << r.out;
  // The first message of any kind makes the four editors.
  EXPECT_NE(r.out.find(R"({"event":"mouse","message":"mousemove","pt":[50,50],"target":"faceplate","object":0,"result":1,"editors":4})"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(ReadFile(Path("before.png")), ReadFile(Path("after.png"))) << "no panel opened";
  EXPECT_NE(ReadFile(Path("before.png")), ReadFile(Path("pressed.png"))) << "the left press opens it";
  // The object's questions about level and area are answered from --level and --areas, without a
  // profile.
  EXPECT_NE(r.out.find(R"({"event":"user_level","object":0,"answer":1})"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(R"({"event":"safety_area","object":0,"area":"","answer":true})"), std::string::npos);
  WriteFile(Path("bad.json"), R"([{"do": "mouse", "message": "wheel", "x": 1, "y": 1}])");
  CliRun bad = Cli("run d.orvd --actions bad.json");
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.err.find("message 'wheel' is not one of mousemove"), std::string::npos) << bad.err;
}

TEST_F(FirstUseTest, AHugeValueStaysInsideItsFaceplate) {
  ASSERT_EQ(Cli("new d.orvd --count 2").code, 0);
  ASSERT_EQ(Cli("set d.orvd Pv=P Decimal=20").code, 0);
  WriteFile(Path("profile.json"), R"({"tags": {"P": 1e308}})");
  // Written out in full, 1e308 has 309 digits; with the point and 20 decimals that is 330
  // characters, far wider than a faceplate.
  CliRun r = Cli("render d.orvd -o big.png --runtime --profile profile.json");
  ASSERT_EQ(r.code, 0) << r.err;
  RasterImage image;
  ASSERT_TRUE(RasterSurface::ReadPng(Path("big.png").string(), &image));
  // Between the two faceplates: x 198 is the first one's frame, 199..207 only the background.
  for (int y = 0; y < image.height; ++y)
    for (int x = 199; x < 208; ++x)
      ASSERT_EQ(image.pixels[size_t(y * image.width + x)], 0xF0F0F0u) << x << "," << y;
}

TEST_F(FirstUseTest, UnknownLimitTagsAreWarnedOncePerNameExceptInTheEventLog) {
  ASSERT_EQ(Cli("new d.orvd --count 3").code, 0);
  // Three objects with the same tag names would give the same warnings three times without a
  // memory of the names already reported.
  for (const char* command : {"render d.orvd -o x.png --runtime", "trace d.orvd --runtime", "show d.orvd"}) {
    CliRun r = Cli(command);
    ASSERT_EQ(r.code, 0) << command << r.err;
    for (const std::string& line : Lines(r.err))
      EXPECT_EQ(Count(r.err, line + "\n"), 1u) << command << ": " << line;
  }
  // The loop above would also pass with nothing on standard error; this line makes sure that the
  // warning appears at all.
  EXPECT_EQ(Count(Cli("render d.orvd -o x.png --runtime").err, "unknown variable 'TagName.HH'"), 1u);
  // The run log follows every check: one warning per CheckVariable call.
  WriteFile(Path("none.json"), "[]");
  CliRun run = Cli("run d.orvd --actions none.json");
  ASSERT_EQ(run.code, 0) << run.err;
  // At least one warning for each of the three objects, although they name the same variable.
  EXPECT_GE(Count(run.out, "unknown variable 'TagName.HH'"), 3u) << run.out;
}

}  // namespace
