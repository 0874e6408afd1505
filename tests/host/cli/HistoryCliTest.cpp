// run with its history store, end to end: samples, alarms, acknowledging, the trend snapshot and
// stores that must be refused, read back through the CLI's history, alarms and audit commands.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/store/PointSettings.h"
#include "host/store/Sqlite.h"
#include "host/store/TimeText.h"
#include "host/store/TrendView.h"
#include "raster/RasterSurface.h"

#include "CliFixture.h"

namespace fs = std::filesystem;

namespace {

using namespace orv_cli_test;

// Runs whole sessions against a display and then asks the history, alarms and audit commands what
// the SQLite store kept. MakeDisplay prepares d.orvd and must come before Run, which writes the
// profile and the actions and starts the program. The display and its store stay in the folder
// between runs of one case, so a second Run continues from the first; loops over independent cases
// delete the store for that reason. Event output tells what happened and in which order, and the
// store tells what remains after the program has ended.
class HistoryCliTest : public CliFixture {
 protected:
  HistoryCliTest() : CliFixture("history") {}

  // Unlike the helper of the other test file it names no input, so a case can add a redirection of
  // its own, such as <lines.txt, to the arguments.
  CliRun Cli(const std::string& args) { return RunCli(args); }

  // Object 0 bound to FIC101: HH 98 and HI 90 enabled, range 0..100, the trend button on.
  void MakeDisplay() {
    ASSERT_EQ(Cli("new d.orvd").code, 0);
    // FIC101 is the one name typed; the cases rely on names built from it, such as FIC101_MES.PV
    // and FIC101.HH, being in place after control 3075 is pressed. 3086 is checked before 3088 is
    // set because the edit is enabled by it. The limit of 90 is not typed here.
    WriteFile(Path("configure.json"), R"([
      {"do": "set", "control": 3074, "text": "FIC101"}, {"do": "press", "control": 3075},
      {"do": "check", "control": 3086, "value": true}, {"do": "check", "control": 3087, "value": true},
      {"do": "set", "control": 3088, "text": "98"}, {"do": "check", "control": 3094, "value": true},
      {"do": "ok"}])");
    CliRun r = Cli("configure d.orvd --actions configure.json");
    ASSERT_EQ(r.code, 0) << r.err << r.out;
  }

  // Profile and actions are replaced at every call, while the display and its default store are
  // kept. `extra` goes to the end of the command line, for options such as --store.
  CliRun Run(const std::string& profile, const std::string& actions, const std::string& extra = "") {
    WriteFile(Path("profile.json"), profile);
    WriteFile(Path("run.json"), actions);
    return Cli("run d.orvd --actions run.json --profile profile.json " + extra);
  }
};

// The starting value 50 lies below both limits, so a run begins without an alarm. User op has
// exactly the level that acknowledging needs and one less than shelving needs; cases that shelve
// change the user first.
const char* kProfile = R"({"user": {"name": "op", "level": 2, "areas": ["*"]}, "tags": {"FIC101_MES.PV": 50},
  "history": {"deadbands": {"FIC101_MES.PV": 1.0}, "retention_days": 7, "trend_minutes": 2},
  "alarms": {"on_delay": 2, "hysteresis": 5, "ack_level": 2, "shelve_level": 3}})";

TEST_F(HistoryCliTest, SamplesOfARunComeBackThroughHistoryWithoutThoseInsideTheDeadband) {
  MakeDisplay();
  CliRun r = Run(kProfile, R"([
    {"do": "tag", "name": "FIC101_MES.PV", "value": 60}, {"do": "tick"},
    {"do": "tag", "name": "FIC101_MES.PV", "value": 60.5}, {"do": "tick"},
    {"do": "tag", "name": "FIC101_MES.PV", "value": 72.25}, {"do": "tick"}])");
  ASSERT_EQ(r.code, 0) << r.err << r.out;
  // The profile turns history on without naming a file, so the store's name is made from that of
  // the display.
  EXPECT_TRUE(fs::exists(Path("d.orvd.history.sqlite"))) << "default store beside the display";
  EXPECT_NE(r.out.find(R"("store":"d.orvd.history.sqlite")"), std::string::npos) << r.out;

  CliRun h = Cli("history d.orvd.history.sqlite --tag FIC101_MES.PV --format csv");
  ASSERT_EQ(h.code, 0) << h.err;
  // The value from the profile is stored at the start, before the first action. Then 60 is 10 away
  // and kept, 60.5 is 0.5 from the stored 60 and dropped, and 72.25 is 12.25 away and kept.
  EXPECT_NE(h.out.find(",FIC101_MES.PV,50,good"), std::string::npos) << h.out;
  EXPECT_NE(h.out.find(",FIC101_MES.PV,60,good"), std::string::npos) << h.out;
  EXPECT_NE(h.out.find(",FIC101_MES.PV,72.25,good"), std::string::npos) << h.out;
  EXPECT_EQ(h.out.find("60.5"), std::string::npos) << "inside the deadband of 1.0\n" << h.out;

  // The limit tags the object writes at the start are history too.
  CliRun hh = Cli("history d.orvd.history.sqlite --tag FIC101.HH --format jsonl");
  ASSERT_EQ(hh.code, 0) << hh.err;
  EXPECT_NE(hh.out.find("98"), std::string::npos) << hh.out;

  // A second run appends to the same store.
  ASSERT_EQ(Run(kProfile, R"([{"do": "tag", "name": "FIC101_MES.PV", "value": 33}])").code, 0);
  EXPECT_NE(Cli("history d.orvd.history.sqlite --tag FIC101_MES.PV").out.find(",33,good"), std::string::npos);
}

TEST_F(HistoryCliTest, CrossingTheHighLimitRaisesOneAlarmThatReturnsAfterTheHysteresisAndIsAcknowledged) {
  MakeDisplay();
  // HI 90, on-delay 2 s, hysteresis 5 % of 0..100: returns below 85.
  CliRun r = Run(kProfile, R"([
    {"do": "tag", "name": "FIC101_MES.PV", "value": 95}, {"do": "tick"},
    {"do": "snapshot", "file": "pending.png"},
    {"do": "tick"},
    {"do": "tag", "name": "FIC101_MES.PV", "value": 92}, {"do": "tick"},
    {"do": "tag", "name": "FIC101_MES.PV", "value": 86}, {"do": "tick"},
    {"do": "tag", "name": "FIC101_MES.PV", "value": 84}, {"do": "tick"},
    {"do": "ack", "point": "FIC101"}])");
  ASSERT_EQ(r.code, 0) << r.err << r.out;
  // 95 and 92 are both above the limit, but they belong to one crossing and must not raise twice.
  // These counts also make sure that both texts exist before their positions are compared.
  EXPECT_EQ(Count(r.out, R"("alarm":"raise")"), 1u) << r.out;
  EXPECT_EQ(Count(r.out, R"("alarm":"return")"), 1u) << r.out;
  // The events are printed in the order they happen, so positions in the output stand for order in
  // time.
  const size_t raise = r.out.find(R"("alarm":"raise")"), pending = r.out.find("pending.png"),
               back = r.out.find(R"("alarm":"return")"), at86 = r.out.find(R"("new":86.0)"),
               at84 = r.out.find(R"("new":84.0)");
  // After one tick at 95 the condition has lasted 1 s and the snapshot is taken; the second tick
  // completes the 2 s.
  EXPECT_LT(pending, raise) << "the on-delay holds the alarm back for 2 s";
  // 86 is below the limit of 90, yet above 90 - 5 = 85, so the alarm has to stay; 84 is the first
  // value that ends it.
  EXPECT_LT(at86, back) << "86 is inside the hysteresis";
  EXPECT_LT(at84, back);
  // The alarm had returned before it was acknowledged, so the acknowledge takes it straight to
  // normal, with the current value 84 beside the limit 90.
  EXPECT_NE(r.out.find(R"("point":"FIC101","kind":"HI","state":"normal","value":84.0,"limit":90.0,"priority":2,"user":"op")"),
            std::string::npos)
      << r.out;

  CliRun alarms = Cli("alarms d.orvd.history.sqlite");
  ASSERT_EQ(alarms.code, 0) << alarms.err;
  // The store keeps a row for every transition with the value at that moment: 95 at the raise, 84
  // at the return and at the acknowledge.
  EXPECT_EQ(Count(alarms.out, ",FIC101,HI,raise,active_unacked,95,90,"), 1u) << alarms.out;
  EXPECT_EQ(Count(alarms.out, ",FIC101,HI,return,returned_unacked,84,90,"), 1u) << alarms.out;
  EXPECT_EQ(Count(alarms.out, ",FIC101,HI,ack,normal,84,90,op,"), 1u) << "acknowledged by op\n" << alarms.out;
  CliRun active = Cli("alarms d.orvd.history.sqlite --active");
  ASSERT_EQ(active.code, 0) << active.err;
  // The full list still has the three rows; the active list drops an alarm that has both returned
  // and been acknowledged.
  EXPECT_EQ(active.out.find("FIC101"), std::string::npos) << "nothing left active\n" << active.out;
}

TEST_F(HistoryCliTest, AlarmActionsNeedTheirLevelAndAKnownPoint) {
  MakeDisplay();
  // 99 is above 98 and 90, and three ticks outlast the on-delay of 2 s, so HH and HI are both
  // raised before the action under test.
  const std::string raise = R"({"do": "tag", "name": "FIC101_MES.PV", "value": 99}, {"do": "tick", "count": 3})";
  struct Case {
    const char* name;
    std::string actions;
    const char* error;  // null: succeeds
  };
  // Each failing case lacks one thing. The shelve without a reason is done at level 3, so that the
  // level check cannot be what refuses it; the shelve at level 2 has its reason for the same
  // purpose.
  const Case cases[] = {
      {"ack below the ack level", "[" + raise + R"(, {"do": "user", "level": 1}, {"do": "ack", "point": "FIC101"}])",
       "acknowledging needs level 2"},
      {"shelve below the shelve level",
       "[" + raise + R"(, {"do": "shelve", "point": "FIC101", "kind": "HH", "minutes": 5, "reason": "sensor"}])",
       "shelving needs level 3"},
      {"shelve without a reason",
       "[" + raise + R"(, {"do": "user", "level": 3}, {"do": "shelve", "point": "FIC101", "kind": "HH", "minutes": 5}])",
       "shelving needs a reason"},
      {"unknown point", "[" + raise + R"(, {"do": "ack", "point": "XYZ"}])", "no alarm point 'XYZ'"},
      {"shelve at the shelve level",
       "[" + raise + R"(, {"do": "user", "level": 3}, {"do": "shelve", "point": "FIC101", "kind": "HH", "minutes": 5, "reason": "sensor"}])",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Alarms are taken over from the store by the next run, so without this a case would start
    // with those of the case before.
    fs::remove(Path("d.orvd.history.sqlite"));
    CliRun r = Run(kProfile, c.actions);
    if (c.error) {
      EXPECT_EQ(r.code, 1) << r.out;
      EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.code, 0) << r.err;
      // The reason is read back from the store by a second command, which shows that the shelve
      // was saved and not just accepted.
      CliRun active = Cli("alarms d.orvd.history.sqlite --active");
      EXPECT_NE(active.out.find("sensor"), std::string::npos) << active.out;
    }
  }
}

TEST_F(HistoryCliTest, AlarmActionsNeedTheSafetyAreaOfThePoint) {
  MakeDisplay();
  ASSERT_EQ(Cli("set d.orvd NormalSafeArea=Unit7").code, 0);
  const std::string raise = R"({"do": "tag", "name": "FIC101_MES.PV", "value": 99}, {"do": "tick", "count": 3})";
  const std::string ack = R"({"do": "ack", "point": "FIC101"})";
  const std::string shelve = R"({"do": "shelve", "point": "FIC101", "kind": "HH", "minutes": 5, "reason": "sensor"})";
  struct Case {
    const char* name;
    const char* areas;
    // A reference to one of the two texts above, which live until the end of the test and so
    // outlast the table.
    const std::string& action;
    bool allowed;
  } cases[] = {
      {"ack in another area", "Unit8", ack, false},
      {"shelve in another area", "Unit8", shelve, false},
      {"ack with no areas", "", ack, false},
      {"ack in the area", "Unit8,Unit7", ack, true},
      {"shelve in the area", "Unit7", shelve, true},
      {"ack with every area", "*", ack, true},
  };
  // The user is set to level 3 in every round, enough for both actions, so the safety area alone
  // decides. An empty list gives no area at all, and a star gives every one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(Path("d.orvd.history.sqlite"));
    CliRun r = Run(kProfile, "[" + raise + R"(, {"do": "user", "level": 3, "areas": ")" + c.areas + R"("}, )" + c.action + "]");
    if (c.allowed) {
      EXPECT_EQ(r.code, 0) << r.err;
      // One check serves both actions: an allowed round has either an acknowledge or a shelve in
      // its output.
      EXPECT_TRUE(Count(r.out, R"("alarm":"ack")") + Count(r.out, R"("alarm":"shelve")") > 0) << r.out;
    } else {
      EXPECT_EQ(r.code, 1) << r.out;
      EXPECT_NE(r.err.find("'FIC101' is outside the user's safety areas"), std::string::npos) << r.err;
    }
  }
}

TEST_F(HistoryCliTest, AnAuditedWriteOfARunIsInTheStoreWithItsUser) {
  MakeDisplay();
  CliRun r = Run(kProfile, R"([
    {"do": "press", "region": "LeftButtonRect"},
    {"do": "press", "region": "LimitEditRect", "row": "MHH"}, {"do": "press", "region": "LimitEditRect", "row": "MHH"},
    {"do": "type", "text": "93", "replace": true}, {"do": "press", "region": "OkRect"}])");
  ASSERT_EQ(r.code, 0) << r.err << r.out;
  CliRun audit = Cli("audit d.orvd.history.sqlite");
  ASSERT_EQ(audit.code, 0) << audit.err;
  // The row holds user, level, tag, old value and new value. This profile names no audit file, so
  // the record is in the store without one.
  EXPECT_NE(audit.out.find(",op,2,FIC101.HH,98,93,"), std::string::npos) << audit.out;
}

// A reader that stops early (here at the first audit line, as `| head -1` would at its line)
// ends the run, not the process: the write done before is in the display file and in the
// store's audit, and the exit code is the documented 1.
TEST_F(HistoryCliTest, AClosedOutputEndsTheRunWithItsDisplayAndStoreComplete) {
  MakeDisplay();
  // The wait leaves the reader time to leave after its first match. The 200 ticks that follow give
  // the program output to write into the closed pipe; without them it could end before it noticed.
  std::string actions = R"([
    {"do": "press", "region": "LeftButtonRect"},
    {"do": "press", "region": "LimitEditRect", "row": "MHH"}, {"do": "press", "region": "LimitEditRect", "row": "MHH"},
    {"do": "type", "text": "93", "replace": true}, {"do": "press", "region": "OkRect"},
    {"do": "wait", "seconds": 0.3})";
  for (int i = 0; i < 200; ++i) actions += R"(, {"do": "tick"})";
  WriteFile(Path("profile.json"), kProfile);
  WriteFile(Path("run.json"), actions + "]");
  // The exit code of a pipeline is that of its last command, here grep, so the program's own code
  // is saved to rc.txt inside the braces. -m1 makes grep stop after one matching line.
  CliRun r = RunCli("run d.orvd --actions run.json --profile profile.json", ORV_MODULE_PATH, "&1", "{ ",
                    "; echo $? >rc.txt; } | grep -m1 '\"event\":\"audit\"' >head.txt");
  // The code 1 together with the message shows that the program handled the failed write itself; a
  // process killed by the broken pipe signal would leave another code and no message.
  EXPECT_EQ(ReadFile(Path("rc.txt")), "1\n") << r.err;
  EXPECT_NE(r.err.find("cannot write to standard output"), std::string::npos) << r.err;
  EXPECT_EQ(Count(ReadFile(Path("head.txt")), "\n"), 1u);
  CliRun show = Cli("show d.orvd --object 0");
  ASSERT_EQ(show.code, 0) << show.err;
  // The limit changed before the output closed was still saved to the display, so display and
  // audit agree on 93.
  EXPECT_NE(show.out.find("MHH=\"93.000000\""), std::string::npos) << show.out;
  CliRun audit = Cli("audit d.orvd.history.sqlite");
  ASSERT_EQ(audit.code, 0) << audit.err;
  EXPECT_NE(audit.out.find(",op,2,FIC101.HH,98,93,"), std::string::npos) << audit.out;
}

TEST_F(HistoryCliTest, TheTrendButtonOpensTheTrendViewWithLimitLinesAtTheRowsOfTheRange) {
  MakeDisplay();
  CliRun r = Run(kProfile, R"([
    {"do": "tag", "name": "FIC101_MES.PV", "value": 20}, {"do": "tick", "count": 30},
    {"do": "tag", "name": "FIC101_MES.PV", "value": 70}, {"do": "tick", "count": 30},
    {"do": "press", "region": "RightButtonRect"},
    {"do": "snapshot", "view": "trend", "file": "trend.png"}])");
  ASSERT_EQ(r.code, 0) << r.err << r.out;
  EXPECT_NE(r.out.find(R"({"event":"trend_view","name":"FIC101_H.drw","object":0})"), std::string::npos) << r.out;

  RasterImage image;
  std::string why;
  ASSERT_TRUE(RasterSurface::ReadPng(Path("trend.png").string(), &image, &why)) << why;
  ASSERT_EQ(image.width, 640);
  ASSERT_EQ(image.height, 360);
  // The layout is computed from the same display file with the functions of the trend view, so the
  // test does not repeat margins and scales as numbers of its own.
  orv::Result<orv::store::PointSettings> settings = orv::store::ReadPointSettingsOfDisplay(Path("d.orvd").string(), 0);
  ASSERT_TRUE(settings.ok()) << settings.error().message;
  orv::store::TrendViewInput input = orv::store::ToTrendInput(settings.value());
  const orv::store::TrendGeometry g = orv::store::TrendLayout(input);
  // Pixels are stored row by row, so the row is multiplied by the width.
  auto at = [&](int x, int y) { return image.pixels[size_t(y) * size_t(image.width) + size_t(x)]; };
  const int middle = int(g.plot.left + g.plot.right) / 2;
  EXPECT_EQ(at(middle, g.RowOf(98)), orv::store::kTrendLimitColors[0]) << "HH at row " << g.RowOf(98);
  EXPECT_EQ(at(middle, g.RowOf(90)), orv::store::kTrendLimitColors[1]) << "HI at row " << g.RowOf(90);
  // 94 lies halfway between the two limits: without this check a filled band from 90 up would pass
  // for a line.
  EXPECT_NE(at(middle, g.RowOf(94)), orv::store::kTrendLimitColors[1]) << "nothing between the lines";
  // A row of tolerance up and down absorbs rounding between the value and its pixel row.
  auto pvInColumnAt = [&](int x, double value) {
    for (int dy = -1; dy <= 1; ++dy)
      if (at(x, g.RowOf(value) + dy) == orv::store::kTrendPvColor) return true;
    return false;
  };
  // Two minutes of window over one minute of run: 20 from its start, 70 from 30 s on (the line
  // runs straight from stored point to stored point).
  const int width = int(g.plot.right - g.plot.left);
  // The window covers 120 s and the run its last 60 s. Seven eighths are 105 s, or 45 s into the
  // run: 15 s after the change to 70, with nothing left at 20.
  EXPECT_TRUE(pvInColumnAt(int(g.plot.left) + 7 * width / 8, 70));
  EXPECT_FALSE(pvInColumnAt(int(g.plot.left) + 7 * width / 8, 20));
  // Rows are counted from the top, so the largest row with the line's colour belongs to the
  // smallest value drawn.
  int lowest = -1, firstColumn = -1;
  for (int x = int(g.plot.left); x < int(g.plot.right); ++x)
    for (int y = int(g.plot.top); y < int(g.plot.bottom); ++y)
      if (at(x, y) == orv::store::kTrendPvColor) {
        lowest = std::max(lowest, y);
        if (firstColumn < 0) firstColumn = x;
      }
  EXPECT_NEAR(lowest, g.RowOf(20), 1) << "the line reaches down to the stored 20";
  // The first half of the window is older than the run and has no samples; the 2 columns are slack
  // for line width and rounding.
  EXPECT_GE(firstColumn, int(g.plot.left) + width / 2 - 2) << "nothing before the run";

  // Without a trend opened and without "object": a clear error.
  CliRun none = Run(kProfile, R"([{"do": "snapshot", "view": "trend", "file": "t.png"}])");
  EXPECT_EQ(none.code, 1);
  EXPECT_NE(none.err.find("no trend view is open"), std::string::npos) << none.err;
}

TEST_F(HistoryCliTest, AStoreOfAnotherVersionOrADamagedOneIsRefusedAndLeftAsItWas) {
  MakeDisplay();
  // An empty list of actions is enough to create a store with its tables.
  ASSERT_EQ(Run(kProfile, "[]").code, 0);
  {
    // The block ends the life of the connection before the loop reads the file's bytes, so the
    // changed version is in the file by then.
    orv::store::Database db;
    ASSERT_TRUE(db.Open(Path("d.orvd.history.sqlite").string(), false, false).ok());
    ASSERT_TRUE(db.Exec("PRAGMA user_version = 99").ok());
  }
  // The length 16 is given because the header contains a zero byte, at which a plain literal would
  // end. With the right first 16 bytes the file looks like SQLite and is found damaged only
  // further in; text.sqlite fails at the header itself.
  WriteFile(Path("damaged.sqlite"), std::string("SQLite format 3\0", 16) + std::string(4000, '\x5a'));
  WriteFile(Path("text.sqlite"), "this is not a store\n");
  struct Case {
    const char* name;
    const char* option;
    const char* file;
  };
  // The first case gives no option and so uses the default store; the other two name theirs.
  for (const Case& c : {Case{"newer schema", "", "d.orvd.history.sqlite"},
                        Case{"damaged", "--store damaged.sqlite", "damaged.sqlite"},
                        Case{"not a database", "--store text.sqlite", "text.sqlite"}}) {
    SCOPED_TRACE(c.name);
    const std::string before = ReadFile(Path(c.file));
    const std::string display = ReadFile(Path("d.orvd"));
    CliRun r = Run(kProfile, R"([{"do": "tag", "name": "FIC101_MES.PV", "value": 1}])", c.option);
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.err.find(c.file), std::string::npos) << "names the file: " << r.err;
    // The whole file is compared, so a store that was upgraded, repaired or made anew before the
    // refusal would be caught.
    EXPECT_EQ(ReadFile(Path(c.file)), before) << "the store is untouched";
    EXPECT_EQ(ReadFile(Path("d.orvd")), display) << "nothing ran";
    // SQLite makes a file of this name when it works with a write-ahead log; one left behind would
    // mean that the refused store had been changed or opened for writing.
    EXPECT_FALSE(fs::exists(Path(std::string(c.file) + "-wal")));
  }
}

// The times of every alarm transition in the store, from the CSV of `alarms`.
std::vector<std::string> AlarmTimes(const std::string& csv) {
  // Skips the header line, then takes the first 24 characters of every row, the length of a time
  // such as 2000-01-01T00:00:00.000Z. The time must be the first column. The loop ends at the last
  // newline, where no row follows.
  std::vector<std::string> times;
  size_t at = csv.find('\n');
  while (at != std::string::npos && at + 1 < csv.size()) {
    times.push_back(csv.substr(at + 1, 24));
    at = csv.find('\n', at + 1);
  }
  return times;
}

TEST_F(HistoryCliTest, ALimitChangedOnThePanelIsFollowedAtOnce) {
  MakeDisplay();
  // HI not bound to a tag: the alarm follows the object's own setting.
  ASSERT_EQ(Cli("set d.orvd csMH=").code, 0);
  // 85 is below the limit of 90, so the first three ticks raise nothing. With the limit typed down
  // to 80 the same value is too high, and three more ticks outlast the on-delay.
  CliRun r = Run(kProfile, R"([
    {"do": "tag", "name": "FIC101_MES.PV", "value": 85}, {"do": "tick", "count": 3},
    {"do": "press", "region": "LeftButtonRect"},
    {"do": "press", "region": "LimitEditRect", "row": "MH"}, {"do": "press", "region": "LimitEditRect", "row": "MH"},
    {"do": "type", "text": "80", "replace": true}, {"do": "press", "region": "OkRect"},
    {"do": "tick", "count": 3}])");
  ASSERT_EQ(r.code, 0) << r.err << r.out;
  // With HI unbound there may be no write event with the new value; the position of the OK press
  // then stands in for it.
  const size_t ok = r.out.find(R"("new":80.0)") != std::string::npos ? r.out.find(R"("new":80.0)") : r.out.find("OkRect");
  const size_t raise = r.out.find(R"("alarm":"raise","time")");
  ASSERT_NE(raise, std::string::npos) << "HI lowered below the PV raises HI\n" << r.out;
  // The searches start at the raise, so an earlier event with the same kind or limit cannot
  // satisfy them.
  EXPECT_NE(r.out.find(R"("kind":"HI")", raise), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(R"("limit":80.0)", raise), std::string::npos) << r.out;
  EXPECT_LT(ok, raise) << r.out;
}

TEST_F(HistoryCliTest, AlarmsAreTakenUpByTheNextRunAndItsClockDoesNotRunBack) {
  MakeDisplay();
  // A profile of its own, because the value must be high from the very start in two runs; kProfile
  // starts at 50 and is used in the third run to bring it back.
  const char* high = R"({"user": {"name": "op", "level": 2, "areas": ["*"]}, "tags": {"FIC101_MES.PV": 99},
    "alarms": {"ack_level": 2}})";
  // HH is acknowledged and HI is left alone, so that the later runs have one alarm of each sort to
  // take over.
  CliRun first = Run(high, R"([{"do": "tick", "count": 3}, {"do": "ack", "point": "FIC101", "kind": "HH", "comment": "known"}])");
  ASSERT_EQ(first.code, 0) << first.err << first.out;
  EXPECT_EQ(Count(first.out, R"("alarm":"raise")"), 2u) << first.out;
  // Still high in the next run: nothing new is raised, the acknowledge holds.
  CliRun second = Run(high, R"([{"do": "tick", "count": 3}])");
  ASSERT_EQ(second.code, 0) << second.err;
  // The value is above both limits from the start again, but both alarms are known from the store
  // and so go on instead of being raised anew.
  EXPECT_EQ(Count(second.out, R"("alarm":"raise")"), 0u) << second.out;
  CliRun active = Cli("alarms d.orvd.history.sqlite --active --format json");
  ASSERT_EQ(active.code, 0) << active.err;
  // The line break belongs to the search text: this JSON format prints one field per line, and the
  // two lines together tie the state to HH.
  EXPECT_NE(active.out.find(R"("kind": "HH",
    "state": "active_acked")"), std::string::npos) << active.out;
  EXPECT_NE(active.out.find(R"("acked_by": "op")"), std::string::npos) << active.out;
  EXPECT_NE(active.out.find(R"("comment": "known")"), std::string::npos) << active.out;
  // Back to normal in a third run: the returns are kept, after everything before them.
  CliRun third = Run(kProfile, R"([{"do": "tick", "count": 3}])");
  ASSERT_EQ(third.code, 0) << third.err;
  EXPECT_EQ(Count(third.out, R"("alarm":"return")"), 2u) << third.out;
  CliRun all = Cli("alarms d.orvd.history.sqlite");
  ASSERT_EQ(all.code, 0) << all.err;
  const std::vector<std::string> times = AlarmTimes(all.out);
  // Two raises, one acknowledge and two returns, spread over three runs.
  ASSERT_GE(times.size(), 5u) << all.out;
  // Times in one fixed form sort as text in the order of time, so comparing strings is enough.
  EXPECT_TRUE(std::is_sorted(times.begin(), times.end())) << all.out;
  // HH was acknowledged and is normal; HI returned and waits for its acknowledge.
  CliRun left = Cli("alarms d.orvd.history.sqlite --active");
  // The return finished HH because it had been acknowledged in the first run; HI was not, so it
  // stays on the list until someone does.
  EXPECT_NE(left.out.find(",HI,returned_unacked,"), std::string::npos) << left.out;
  EXPECT_EQ(left.out.find(",HH,"), std::string::npos) << left.out;
}

TEST_F(HistoryCliTest, TimesNeverRunAheadOfTheWallClockNorBack) {
  MakeDisplay();
  std::string lines = R"({"do": "tag", "name": "FIC101_MES.PV", "value": 99})" "\n";
  // 100 ticks of 60 s are 6000 s of run time done in a moment. Times that simply added up the
  // ticks would lie more than an hour and a half in the future.
  for (int i = 0; i < 100; ++i) lines += R"({"do": "tick", "dt": 60})" "\n";
  WriteFile(Path("lines.txt"), lines);
  WriteFile(Path("profile.json"), kProfile);
  const std::string before = orv::store::FormatIsoTime(orv::store::NowMs());
  CliRun r = Cli("run d.orvd --actions - --profile profile.json <lines.txt");
  // The extra millisecond makes room for a time taken in the last millisecond of the run.
  const std::string after = orv::store::FormatIsoTime(orv::store::NowMs() + 1);
  ASSERT_EQ(r.code, 0) << r.err;
  CliRun all = Cli("alarms d.orvd.history.sqlite");
  const std::vector<std::string> times = AlarmTimes(all.out);
  // An empty list would pass the loop below without checking anything.
  ASSERT_FALSE(times.empty()) << all.out;
  for (const std::string& t : times) {
    EXPECT_GE(t, before) << all.out;
    EXPECT_LE(t, after) << "not in the future\n" << all.out;
  }
  // A negative step is refused before it can turn the clock back; the message gives the allowed
  // range, one day at the most.
  CliRun back = Run(kProfile, R"([{"do": "tick", "dt": -5}])");
  EXPECT_EQ(back.code, 1);
  EXPECT_NE(back.err.find("dt must be 0..86400 seconds"), std::string::npos) << back.err;
}

TEST_F(HistoryCliTest, AlarmsAreFilteredPrintedAsJsonAndReportedOn) {
  MakeDisplay();
  CliRun r = Run(kProfile, R"([
    {"do": "tag", "name": "FIC101_MES.PV", "value": 99}, {"do": "tick", "count": 3},
    {"do": "ack", "point": "FIC101", "kind": "HH"},
    {"do": "user", "level": 3}, {"do": "shelve", "point": "FIC101", "kind": "HI", "minutes": 5, "reason": "sensor"},
    {"do": "tag", "name": "FIC101_MES.PV", "value": 50}, {"do": "tick", "count": 3},
    {"do": "tag", "name": "FIC101_MES.PV", "value": 99}, {"do": "tick", "count": 3},
    {"do": "tag", "name": "FIC101_MES.PV", "value": 50}, {"do": "tick", "count": 3},
    {"do": "tag", "name": "FIC101_MES.PV", "value": 99}, {"do": "tick", "count": 3}])");
  ASSERT_EQ(r.code, 0) << r.err << r.out;
  // Header text such as "time,point" is what a filter without a match leaves in CSV, so those
  // cases show an empty result and not a failed command.
  struct Case {
    const char* args;
    const char* has;      // in the output
    const char* hasNot;   // not in it
  } cases[] = {
      {"--kind HH --format jsonl", R"("kind":"HH")", R"("kind":"HI")"},
      {"--kind HI --state shelved", ",HI,shelve,", ",HI,raise,"},
      {"--point XYZ", "time,point", "FIC101"},
      {"--priority 2", ",HI,", ",HH,"},
      {"--active --state shelved --format json", R"("shelve_reason": "sensor")", R"("kind": "HH")"},
      {"--active --kind HH", ",HH,active_unacked,", ",HI,"},
      {"--until 2000-01-01T00:00:00Z", "time,point", "FIC101"},
  };
  // Each filter is checked both ways: the wanted rows are there and the others are gone. HH is
  // active_unacked in the end because its third raise needs a new acknowledge, although the first
  // was acknowledged.
  for (const Case& c : cases) {
    CliRun out = Cli(std::string("alarms d.orvd.history.sqlite ") + c.args);
    ASSERT_EQ(out.code, 0) << c.args << ": " << out.err;
    EXPECT_NE(out.out.find(c.has), std::string::npos) << c.args << "\n" << out.out;
    EXPECT_EQ(out.out.find(c.hasNot), std::string::npos) << c.args << "\n" << out.out;
  }
  CliRun report = Cli("alarms d.orvd.history.sqlite --report");
  ASSERT_EQ(report.code, 0) << report.err;
  // The value goes to 99 three times. HH is raised each time, HI just the first time because it is
  // shelved afterwards: 3 + 1 = 4.
  EXPECT_NE(report.out.find(R"("alarms": 4)"), std::string::npos) << "HI once, HH three times\n" << report.out;
  EXPECT_NE(report.out.find(R"("raises_in_a_minute": 3)"), std::string::npos) << "HH chatters\n" << report.out;
  EXPECT_NE(report.out.find(R"("shelves": 1)"), std::string::npos) << report.out;
  // Values outside the known lists give code 1 here, not the 2 of an unusable command line.
  for (const char* bad : {"--format xml", "--kind XX", "--state odd", "--priority 12"})
    EXPECT_EQ(Cli(std::string("alarms d.orvd.history.sqlite ") + bad).code, 1) << bad;
}

TEST_F(HistoryCliTest, AFifoGivenAsTheStoreIsRefusedWithoutWaiting) {
  // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody does
  // here. A command that opened it before looking at its type would hang the test instead of
  // failing.
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  for (const char* command : {"history fifo --tag A", "alarms fifo", "audit fifo"}) {
    CliRun r = Cli(command);
    EXPECT_EQ(r.code, 1) << command;
    EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << command << ": " << r.err;
  }
}

}  // namespace
