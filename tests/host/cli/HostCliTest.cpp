// The CLI run as a user runs it, on display files in a temporary folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "raster/RasterSurface.h"

#include "CliFixture.h"

namespace fs = std::filesystem;

namespace {

using namespace orv_cli_test;

// These tests take a display through its life: "new" writes it, "configure" plays dialog actions
// on it, "set" changes keys, "run" plays operator actions, and "show", "render" and "trace" report
// the result. Each step is a process of its own, so whatever a later step sees must have been
// saved in the display file. MakeConfiguredDisplay() gives several tests their starting point, a
// faceplate bound to a tag. Checks look for fragments of the output instead of comparing all of
// it, and compare the file byte for byte where a command must not change it.
class CliTest : public CliFixture {
 protected:
  CliTest() : CliFixture("test") {}

  // Runs the CLI in the temporary folder with the module of this build.
  CliRun Cli(const std::string& args, const std::string& module = ORV_MODULE_PATH) { return RunCli(args, module); }

  // A display whose object 0 is bound to FIC101 with the high-high and high limits enabled.
  void MakeConfiguredDisplay() {
    // ASSERT_ macros return from the current function only, which must be void. A failure here
    // ends this helper and marks the test failed, but the calling test carries on.
    ASSERT_EQ(Cli("new d.orvd").code, 0);
    // Actions are played in the order listed. The page is changed before control 3024 is set, and
    // "ok" comes last because a list that ends with the sheet still open saves nothing.
    WriteFile(Path("configure.json"), R"([
      {"do": "set", "control": 3074, "text": "FIC101"},
      {"do": "press", "control": 3075},
      {"do": "check", "control": 3086, "value": true},
      {"do": "check", "control": 3087, "value": true},
      {"do": "set", "control": 3088, "text": "98"},
      {"do": "tab", "page": 1},
      {"do": "set", "control": 3024, "text": "进料流量"},
      {"do": "ok"}
    ])");
    CliRun r = Cli("configure d.orvd --actions configure.json");
    // Standard output is printed too, since a refusal by the sheet is reported there as a message
    // event and not on standard error.
    ASSERT_EQ(r.code, 0) << r.err << r.out;
  }
};

TEST_F(CliTest, NewWritesTheRequestedNumberOfDefaultFaceplates) {
  ASSERT_EQ(Cli("new d.orvd --count 3").code, 0);
  CliRun r = Cli("show d.orvd");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("object 0: OrvantideIndication [10,10,198,331]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("object 2: OrvantideIndication"), std::string::npos);
  // Numbering starts at 0, so three faceplates are objects 0 to 2 and an object 3 would be one too
  // many.
  EXPECT_EQ(r.out.find("object 3:"), std::string::npos);
  EXPECT_NE(r.out.find("Title=\"Indication\""), std::string::npos);
}

TEST_F(CliTest, ConfigureBindsTheTagAndEnablesTheLimits) {
  MakeConfiguredDisplay();
  CliRun r = Cli("show d.orvd");
  ASSERT_EQ(r.code, 0) << r.err;
  // The tag name alone yields Pv and csMHH, and the text "98" is stored with six decimals. bMlOn
  // was never checked in the actions and must still be "0", which shows that only the chosen
  // limits were switched on.
  for (const char* expected : {"DevNum=\"FIC101\"", "Pv=\"FIC101_MES.PV\"", "bMhhOn=\"1\"", "bMhOn=\"1\"",
                               "bMlOn=\"0\"", "MHH=\"98.000000\"", "csMHH=\"FIC101.HH\"", "Title=\"进料流量\""})
    EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
}

TEST_F(CliTest, ConfigureCancelledOrRefusedLeavesTheFileAlone) {
  ASSERT_EQ(Cli("new d.orvd").code, 0);
  // Kept as raw bytes so that even a rewrite with equal settings but different bytes would be
  // noticed.
  const std::string before = ReadFile(Path("d.orvd"));
  WriteFile(Path("cancel.json"), R"([{"do": "set", "control": 3074, "text": "X1"}, {"do": "cancel"}])");
  CliRun cancelled = Cli("configure d.orvd --actions cancel.json");
  // Cancelling is a valid way to end, so the exit code is 0 and "not_saved" in the output tells
  // the caller that nothing was stored. A refused sheet, below, gives a non-zero code.
  EXPECT_EQ(cancelled.code, 0) << cancelled.err;
  EXPECT_NE(cancelled.out.find("not_saved"), std::string::npos);
  EXPECT_EQ(ReadFile(Path("d.orvd")), before);

  // MHH 90 is not above MH 90: the page refuses, the sheet stays open, the actions run out.
  WriteFile(Path("refused.json"), R"([
    {"do": "check", "control": 3086, "value": true}, {"do": "check", "control": 3087, "value": true},
    {"do": "set", "control": 3088, "text": "90"}, {"do": "ok"}])");
  CliRun refused = Cli("configure d.orvd --actions refused.json");
  EXPECT_NE(refused.code, 0);
  EXPECT_NE(refused.out.find("\"event\":\"message\""), std::string::npos) << refused.out;
  EXPECT_NE(refused.err.find("still open"), std::string::npos) << refused.err;
  EXPECT_EQ(ReadFile(Path("d.orvd")), before);
}

TEST_F(CliTest, RenderWritesAPictureOfTheFaceplate) {
  MakeConfiguredDisplay();
  CliRun r = Cli("render d.orvd -o editor.png");
  ASSERT_EQ(r.code, 0) << r.err;
  RasterImage image;
  std::string why;
  // ReadPng decodes the file again, so the test judges real pixels and not just that a file was
  // written; `why` holds the reason if it fails.
  ASSERT_TRUE(RasterSurface::ReadPng(Path("editor.png").string(), &image, &why)) << why;
  // 198 and 331 are the right and bottom edges of the default rectangle [10,10,198,331], so the
  // picture reaches 10 pixels past them: 208 by 341.
  EXPECT_EQ(image.width, 198 + 10);
  EXPECT_EQ(image.height, 331 + 10);
  std::set<uint32_t> colors(image.pixels.begin(), image.pixels.end());
  EXPECT_GT(colors.size(), 8u);  // text is anti-aliased: many shades
  EXPECT_TRUE(colors.count(0xC0C0C0)) << "panel grey (palette 192)";
  EXPECT_TRUE(colors.count(0xA6CAF0)) << "title bar light blue (palette 1024)";
  // Inside the title bar, away from the text: light blue.
  EXPECT_EQ(image.pixels[size_t(12 * image.width + 12)], 0xA6CAF0u);
}

TEST_F(CliTest, RunChangesAnAlarmLimitWritesItAuditsItAndSavesIt) {
  MakeConfiguredDisplay();
  // FIC101.HH starts at 98, the same as the configured MHH. This is the "old" value expected in
  // both the write event and the audit record.
  WriteFile(Path("profile.json"), R"({"user": {"name": "op", "level": 2, "areas": ["*"]},
    "tags": {"FIC101_MES.PV": 50, "FIC101.HH": 98}, "audit": "audit.jsonl"})");
  // The snapshot sits between typing and OK so that it is taken while the edit is still open. With
  // "replace" the typed 93 takes the place of the text already there.
  WriteFile(Path("run.json"), R"([
    {"do": "press", "region": "LeftButtonRect"},
    {"do": "press", "region": "LimitEditRect", "row": "MHH"},
    {"do": "press", "region": "LimitEditRect", "row": "MHH"},
    {"do": "type", "text": "93", "replace": true},
    {"do": "snapshot", "file": "editing.png"},
    {"do": "press", "region": "OkRect"}
  ])");
  // The test does not create the frames folder itself; the run has to provide it for the snapshot
  // to be found below.
  CliRun r = Cli("run d.orvd --actions run.json --profile profile.json --frames frames");
  ASSERT_EQ(r.code, 0) << r.err << r.out;
  EXPECT_NE(r.out.find(R"({"event":"write","tag":"FIC101.HH","old":98.0,"new":93.0,"runtime":true})"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(fs::exists(Path("frames/editing.png")));

  const std::string audit = ReadFile(Path("audit.jsonl"));
  // The fragment starts at "user" because the time in the record differs on each run; its presence
  // is checked on its own.
  EXPECT_NE(audit.find(R"("user":"op","level":2,"tag":"FIC101.HH","old":98.0,"new":93.0)"), std::string::npos)
      << audit;
  EXPECT_NE(audit.find("\"time\":\""), std::string::npos);

  // The write event concerns the tag. This separate process shows that the new limit was also
  // saved in the display, where it would otherwise still be 98.
  CliRun shown = Cli("show d.orvd");
  EXPECT_NE(shown.out.find("MHH=\"93.000000\""), std::string::npos) << shown.out;
}

TEST_F(CliTest, ATickWithoutItsOwnLengthTakesTheProfilesTick) {
  ASSERT_EQ(Cli("new d.orvd").code, 0);
  WriteFile(Path("profile.json"), R"({"tick": 0.25})");
  // The first action makes two ticks of 0.25 from the profile, so the time becomes 0.5. The second
  // has its own dt of 2 and no count, which means one tick, and ends at 2.5.
  WriteFile(Path("run.json"), R"([{"do": "tick", "count": 2}, {"do": "tick", "dt": 2}])");
  CliRun r = Cli("run d.orvd --actions run.json --profile profile.json");
  ASSERT_EQ(r.code, 0) << r.err << r.out;
  EXPECT_NE(r.out.find(R"({"event":"tick","count":2,"dt":0.25,"time":0.5})"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(R"({"event":"tick","count":1,"dt":2.0,"time":2.5})"), std::string::npos) << r.out;
}

TEST_F(CliTest, RunWithoutAuthorityShowsTheMessageAndWritesNothing) {
  MakeConfiguredDisplay();
  // The display is made to demand more than the run below offers with --level 1, while the area
  // '*' keeps areas from being the cause.
  ASSERT_EQ(Cli("set d.orvd NormalControl=4").code, 0);
  WriteFile(Path("run.json"), R"([{"do": "press", "region": "LeftButtonRect"},
                                  {"do": "press", "region": "OkRect"}])");
  // The quotes stop the shell from expanding * into the names of the files in the folder.
  CliRun r = Cli("run d.orvd --actions run.json --level 1 --areas '*'");
  // A refused operator action is normal behaviour of the display, not a failure of the CLI, so the
  // exit code stays 0 and the refusal shows up as a message.
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("用户权限不够,无法操作,请重新登陆"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"result\":0"), std::string::npos);
  // "runtime":true marks a write made by the running display, as in the limit test above, so its
  // absence shows that OK had no effect on a tag.
  EXPECT_EQ(r.out.find("\"runtime\":true"), std::string::npos) << "no runtime write";
}

TEST_F(CliTest, TheTrendButtonRunsTheScriptCompiledWhenTheDisplayWasConfigured) {
  ASSERT_EQ(Cli("new d.orvd").code, 0);
  WriteFile(Path("trend.json"), R"([{"do": "set", "control": 3074, "text": "FIC101"},
                                    {"do": "check", "control": 3094, "value": true}, {"do": "ok"}])");
  CliRun configured = Cli("configure d.orvd --actions trend.json");
  ASSERT_EQ(configured.code, 0) << configured.err << configured.out;
  // Configure and run are two processes: the compiled script travels in the display file.
  WriteFile(Path("press.json"), R"([{"do": "press", "region": "RightButtonRect"}])");
  CliRun r = Cli("run d.orvd --actions press.json");
  ASSERT_EQ(r.code, 0) << r.err << r.out;
  // The display name is built from the tag bound during configuration: FIC101 gives FIC101_H.drw.
  EXPECT_NE(r.out.find(R"({"event":"open_display","name":"FIC101_H.drw"})"), std::string::npos) << r.out;
  // Saved again at the end of the run, still with the script.
  CliRun again = Cli("run d.orvd --actions press.json");
  EXPECT_NE(again.out.find("open_display"), std::string::npos) << again.out;
}

TEST_F(CliTest, RuntimeActionsThatCannotBeDoneAreErrors) {
  struct Case {
    const char* actions;
    const char* expected;
  };
  // The two counts lie just outside opposite ends of their ranges in kind: -1 is below 0, and
  // 20000 is above the 10000 allowed for keys although ticks may go to 100000. The others are
  // well-formed actions that lack a part or meet a state in which they cannot work.
  const Case cases[] = {
      {R"([{"do": "tick", "count": -1}])", "count must be 0..100000"},
      {R"([{"do": "key", "key": "enter", "count": 20000}])", "count must be 0..10000"},
      {R"([{"do": "press", "region": "LimitEditRect"}])", "needs a row"},
      {R"([{"do": "press", "x": 5}])", "needs \"y\""},
      {R"([{"do": "type", "text": "1"}])", "no window has the focus"},
      {R"([{"do": "snapshot", "file": "no/such/dir/x.png"}])", "cannot write"},
      {R"([{"do": "user", "areas": 5}])", "areas must be"},
  };
  ASSERT_EQ(Cli("new d.orvd").code, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.actions);
    // The same file is overwritten for each case, so every run sees exactly one action and the
    // error can come from nowhere else.
    WriteFile(Path("a.json"), c.actions);
    CliRun r = Cli("run d.orvd --actions a.json");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
  }
  // One text "A1,A2" is two areas, as in the profile and on the command line.
  WriteFile(Path("a.json"), R"([{"do": "user", "areas": "A1,A2"}])");
  CliRun areas = Cli("run d.orvd --actions a.json");
  EXPECT_NE(areas.out.find(R"("areas":["A1","A2"])"), std::string::npos) << areas.out;
}

TEST_F(CliTest, ACheckActionOnAControlThatIsNoCheckBoxIsAnError) {
  ASSERT_EQ(Cli("new d.orvd").code, 0);
  // Control 3074 takes text in the other tests. The "ok" that follows must not hide the error by
  // closing the sheet normally.
  WriteFile(Path("a.json"), R"([{"do": "check", "control": 3074, "value": true}, {"do": "ok"}])");
  CliRun r = Cli("configure d.orvd --actions a.json");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("control 3074 is not a check box"), std::string::npos) << r.err;
}

// `apply` changes the bytes in place. It is a plain function pointer, so only lambdas without
// captures can be used in the table.
struct Damage {
  const char* name;
  void (*apply)(std::string& bytes);
  const char* expected;
};

TEST_F(CliTest, DamagedDisplayFilesAreRefusedWithTheirPlaceAndLeftAsTheyWere) {
  // The expected texts also fix the order of the checks: a wrong first byte is reported as "not a
  // display file", not as a checksum error. Flipping one bit with 0x20 keeps the length, so only
  // the checksum can tell. The first two cases need a display longer than 40 bytes.
  const Damage cases[] = {
      {"truncated", [](std::string& b) { b.resize(b.size() - 40); }, "truncated"},
      {"flipped", [](std::string& b) { b[b.size() - 30] ^= 0x20; }, "checksum"},
      {"magic", [](std::string& b) { b[0] = 'X'; }, "not a display file"},
      {"trailing", [](std::string& b) { b += "junk"; }, "unexpected bytes"},
      {"header only", [](std::string& b) { b.resize(10); }, "truncated"},
  };
  ASSERT_EQ(Cli("new good.orvd").code, 0);
  const std::string good = ReadFile(Path("good.orvd"));
  WriteFile(Path("run.json"), "[]");
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.name);
    // Each case starts from a fresh copy of the good bytes, so damage does not add up from one
    // case to the next.
    std::string bytes = good;
    d.apply(bytes);
    WriteFile(Path("bad.orvd"), bytes);
    // The file is not rewritten between the three commands. "set" and "run" would save a good
    // display, so they are the ones that could overwrite the damaged one.
    for (const char* command : {"show bad.orvd", "set bad.orvd Title=x", "run bad.orvd --actions run.json"}) {
      CliRun r = Cli(command);
      EXPECT_NE(r.code, 0) << command;
      EXPECT_NE(r.err.find(d.expected), std::string::npos) << command << ": " << r.err;
      EXPECT_NE(r.err.find("offset"), std::string::npos) << r.err;
      EXPECT_EQ(ReadFile(Path("bad.orvd")), bytes) << command;
    }
  }
}

TEST_F(CliTest, SetTakesKnownKeysOnlyAndKeepsTheShape) {
  ASSERT_EQ(Cli("new d.orvd").code, 0);
  const std::string before = ReadFile(Path("d.orvd"));
  CliRun unknown = Cli("set d.orvd NoSuchKey=1");
  EXPECT_NE(unknown.code, 0);
  EXPECT_NE(unknown.err.find("unknown settings key 'NoSuchKey'"), std::string::npos) << unknown.err;
  EXPECT_EQ(ReadFile(Path("d.orvd")), before);

  // The quotes keep the shell from reading < as a redirection. The rectangle is given by its
  // edges: the width is 120 - 20 = 100, so the height becomes 170 and the bottom edge 30 + 170 =
  // 200 in place of the 100 asked for.
  CliRun r = Cli("set d.orvd Title='a<b' MHH=92.5 --rect 20,30,120,100");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Title=a<b"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("MHH=92.500000"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("rect=[20,30,120,200]"), std::string::npos) << "width changed: height follows 10:17";
  CliRun shown = Cli("show d.orvd");
  // "set" echoes the plain value, while "show" prints it escaped, so the same title appears as a<b
  // above and as a&lt;b here.
  EXPECT_NE(shown.out.find("Title=\"a&lt;b\""), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("[20,30,120,200]"), std::string::npos);
}

TEST_F(CliTest, AModuleThatDoesNotLoadOrLacksTheExportsIsAClearError) {
  CliRun missing = Cli("info", "/nonexistent/OrvantideIndication.so");
  EXPECT_NE(missing.code, 0);
  EXPECT_NE(missing.err.find("cannot load module '/nonexistent/OrvantideIndication.so'"), std::string::npos)
      << missing.err;

  // The platform library does load, so this reaches the second check, the one for the two exported
  // functions.
  CliRun notModule = Cli("info", ORV_PLATFORM_PATH);
  EXPECT_NE(notModule.code, 0);
  EXPECT_NE(notModule.err.find("does not export CreateSuperWizard and DeleteSuperWizard"), std::string::npos)
      << notModule.err;

  // The same command with the proper module must work, which shows that the two errors above come
  // from the module and not from "info".
  CliRun ok = Cli("info");
  ASSERT_EQ(ok.code, 0) << ok.err;
  EXPECT_NE(ok.out.find("type name: OrvantideIndication"), std::string::npos);
  EXPECT_NE(ok.out.find("file version: 6.0.1.1"), std::string::npos);
}

TEST_F(CliTest, TraceGivesOneJsonObjectPerPrimitive) {
  ASSERT_EQ(Cli("new d.orvd").code, 0);
  CliRun r = Cli("trace d.orvd --object 0");
  ASSERT_EQ(r.code, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  int count = 0;
  bool sawTitle = false;
  while (std::getline(lines, line)) {
    ++count;
    // Every line must begin a JSON object with "op", so a stray log line on standard output would
    // fail here.
    EXPECT_EQ(line.rfind("{\"op\":", 0), 0u) << line;
    if (line.find("\"text\":\"Indication\"") != std::string::npos) {
      sawTitle = true;
      EXPECT_NE(line.find("\"face\":\"宋体\""), std::string::npos) << line;
    }
  }
  EXPECT_GT(count, 10);
  // Without this flag the font check inside the loop would pass unnoticed if no primitive drew the
  // title at all.
  EXPECT_TRUE(sawTitle);
}

}  // namespace
