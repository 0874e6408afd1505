// Binding to host variables: derived limit tag names, the names handed to the host for
// checking, variable ids, and the value-change notification.
#include <gtest/gtest.h>

#include <charconv>
#include <climits>
#include <string>
#include <vector>

#include "core/IndicationWizard.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/Printers.h"

namespace {

using Names = std::vector<std::string>;

std::vector<ValueRecord> Records(std::initializer_list<int32_t> ids) {
  std::vector<ValueRecord> out;
  for (int32_t id : ids) {
    ValueRecord r{};
    r.id = id;
    out.push_back(r);
  }
  return out;
}

// The six derived names: HH, HI, LO, LL, EULO, EUHI.
Names LimitTags(const CIndicationWizard& w) {
  return {w.csMHH.str(), w.csMH.str(), w.csML.str(), w.csMLL.str(), w.csStart.str(), w.csEnd.str()};
}

class Binding : public ::testing::Test {
 protected:
  Binding() { host.ClearCalls(); }
  Names Checked() const { return host.FirstTextsOf("CheckVariable"); }
  Names ReadNames() const { return host.FirstTextsOf("ReadVariable"); }

  RecordingHost host;
  CIndicationWizard w{&host};
};

// --- limit tag names ---------------------------------------------------------------------------

TEST_F(Binding, DerivesTheSixNamesAndChecksEightInOrder) {
  w.DevNum = "FIC101";
  w.Fail = "FIC101_MES.FAIL";
  w.Pv = "FIC101_MES.PV";
  w.UpdateLimitTags();
  EXPECT_EQ(LimitTags(w),
            (Names{"FIC101.HH", "FIC101.HI", "FIC101.LO", "FIC101.LL", "FIC101.EULO", "FIC101.EUHI"}));
  EXPECT_EQ(Checked(), (Names{"FIC101_MES.FAIL", "FIC101_MES.PV", "FIC101.HH", "FIC101.HI", "FIC101.LO",
                              "FIC101.LL", "FIC101.EULO", "FIC101.EUHI"}));
  EXPECT_EQ(host.Ops().size(), 8u);
}

struct CheckCase {
  const char* name;
  const char* fail;
  const char* pv;
  const char* devNum;
  Names checked;
};
// The row's name in the test list.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class BindingChecks : public Binding, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(BindingChecks, EmptyNamesAreSkipped) {
  const CheckCase& c = GetParam();
  w.Fail = c.fail, w.Pv = c.pv, w.DevNum = c.devNum;
  w.csMHH = "old.HH", w.csMH = "old.HI", w.csML = "old.LO", w.csMLL = "old.LL";
  w.csStart = "old.EULO", w.csEnd = "old.EUHI";
  w.UpdateLimitTags();
  EXPECT_EQ(Checked(), c.checked);
  if (*c.devNum == '\0') {  // the six names keep what they held
    EXPECT_EQ(LimitTags(w), (Names{"old.HH", "old.HI", "old.LO", "old.LL", "old.EULO", "old.EUHI"}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, BindingChecks,
    ::testing::Values(
        CheckCase{"noDevNum", "F", "P", "", {"F", "P"}},
        CheckCase{"nothingBound", "", "", "", {}},
        CheckCase{"onlyPv", "", "P", "", {"P"}},
        CheckCase{"onlyDevNum", "", "", "D", {"D.HH", "D.HI", "D.LO", "D.LL", "D.EULO", "D.EUHI"}},
        // The suffix goes on the tag number as it stands, with no separator of its own.
        CheckCase{"devNumEndingInADot", "F", "", "A.", {"F", "A..HH", "A..HI", "A..LO", "A..LL",
                                                         "A..EULO", "A..EUHI"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Binding, ActivateDerivesNamesOnlyAtRuntime) {
  w.DevNum = "T";
  w.Pv = "P";
  EXPECT_EQ(w.Activate(123), 1);
  EXPECT_EQ(host.Ops(), std::vector<std::string>{"IsRuntime"});
  EXPECT_TRUE(w.csMHH.IsEmpty());

  host.ClearCalls();
  host.runtime = TRUE;
  EXPECT_EQ(w.Activate(0), 1);
  EXPECT_EQ(host.Ops().front(), "IsRuntime");
  EXPECT_EQ(Checked(), (Names{"P", "T.HH", "T.HI", "T.LO", "T.LL", "T.EULO", "T.EUHI"}));
  EXPECT_EQ(w.csEnd, "T.EUHI");
}

// --- variable ids ------------------------------------------------------------------------------

struct ResolveCase {
  const char* name;
  const char* fail;
  const char* pv;
  int32_t failId, pvId, result;
  Names asked;
};
// The row's name in the test list.
void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.name; }

class BindingResolve : public Binding, public ::testing::WithParamInterface<ResolveCase> {};

TEST_P(BindingResolve, LooksUpOnlyNamedVariables) {
  const ResolveCase& c = GetParam();
  host.variableIds = {{"F", 11}, {"P", 22}};
  host.unknownVariableId = -7;
  w.FailVarId = 99, w.PvVarId = 98;  // left from an earlier binding
  w.Fail = c.fail, w.Pv = c.pv;
  EXPECT_EQ(w.ResolveVariables(), c.result);
  EXPECT_EQ(w.FailVarId, c.failId);
  EXPECT_EQ(w.PvVarId, c.pvId);
  EXPECT_EQ(host.FirstTextsOf("GetVariableId"), c.asked);
}

INSTANTIATE_TEST_SUITE_P(
    Names, BindingResolve,
    ::testing::Values(ResolveCase{"both", "F", "P", 11, 22, 22, {"F", "P"}},
                      ResolveCase{"none", "", "", -1, -1, 0, {}},
                      ResolveCase{"failOnly", "F", "", 11, -1, 0, {"F"}},
                      ResolveCase{"pvOnly", "", "P", -1, 22, 22, {"P"}},
                      ResolveCase{"unknownPv", "", "Q", -1, -7, -7, {"Q"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- value notifications -----------------------------------------------------------------------

class Notification : public Binding {
 protected:
  Notification() {
    w.Fail = "F";
    w.Pv = "P";
    host.variableIds = {{"F", 11}, {"P", 22}};
    w.ResolveVariables();
    w.FailValue = 55;
    w.PvValue = 66;
    host.ClearCalls();
  }
};

TEST_F(Notification, CountZeroDoesNothing) {
  const auto r = Records({11, 22});
  w.OnValuesChanged(r.data(), 0);
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(w.FailValue, 55);
  EXPECT_EQ(w.PvValue, 66);
}

TEST_F(Notification, NegativeCountReadsNothingButRedraws) {
  const auto r = Records({11, 22});
  w.OnValuesChanged(r.data(), -1);
  EXPECT_EQ(host.Ops(), std::vector<std::string>{"Invalidate"});
  w.OnValuesChanged(nullptr, INT_MIN);  // no record is touched at all
  EXPECT_EQ(host.Ops(), (std::vector<std::string>{"Invalidate", "Invalidate"}));
  EXPECT_EQ(w.PvValue, 66);
}

TEST_F(Notification, NoMatchingRecordStillRedrawsOnce) {
  host.values = {{"F", 1}, {"P", 2}};
  const auto r = Records({1, 2, 3});
  w.OnValuesChanged(r.data(), int(r.size()));
  EXPECT_EQ(host.Ops(), std::vector<std::string>{"Invalidate"});
  EXPECT_EQ(w.FailValue, 55);
  EXPECT_EQ(w.PvValue, 66);
}

TEST_F(Notification, UnresolvedIdsOnlyRedraw) {
  CIndicationWizard fresh(&host);  // before ResolveVariables both ids are -1
  fresh.Fail = "F", fresh.Pv = "P";
  host.ClearCalls();
  const auto r = Records({-1, 11, 22});
  fresh.OnValuesChanged(r.data(), int(r.size()));
  EXPECT_EQ(host.Ops(), std::vector<std::string>{"Invalidate"});
}

struct TruncCase {
  double read;
  int32_t stored;
};
// The row's name in the test list.
void PrintTo(const TruncCase& c, std::ostream* os) {
  char text[32];
  *os << std::string(text, std::to_chars(text, text + sizeof text, c.read).ptr) << "->" << c.stored;
}

class NotificationTruncates : public Notification, public ::testing::WithParamInterface<TruncCase> {};

TEST_P(NotificationTruncates, TowardZero) {
  host.values = {{"F", GetParam().read}, {"P", GetParam().read}};
  const auto r = Records({22, 11});
  w.OnValuesChanged(r.data(), int(r.size()));
  EXPECT_EQ(w.FailValue, GetParam().stored);
  EXPECT_EQ(w.PvValue, GetParam().stored);
  // Fail is read first whatever the record order, then Pv, then one redraw.
  EXPECT_EQ(host.Ops(), (std::vector<std::string>{"ReadVariable", "ReadVariable", "Invalidate"}));
  EXPECT_EQ(ReadNames(), (Names{"F", "P"}));
}

INSTANTIATE_TEST_SUITE_P(Values, NotificationTruncates,
                         ::testing::Values(TruncCase{0.9, 0}, TruncCase{-1.7, -1}, TruncCase{1.0, 1},
                                           TruncCase{-0.5, 0}, TruncCase{2147483647.9, INT32_MAX},
                                           // out of range: the platform's one conversion helper
                                           TruncCase{3e9, INT32_MIN}, TruncCase{-3e9, INT32_MIN}));

TEST_F(Notification, IdListedTwiceIsReadTwice) {
  host.values = {{"P", 7.5}};
  const auto r = Records({22, 5, 22});
  w.OnValuesChanged(r.data(), int(r.size()));
  EXPECT_EQ(ReadNames(), (Names{"P", "P"}));
  EXPECT_EQ(w.PvValue, 7);
  EXPECT_EQ(host.CallsOf("Invalidate").size(), 1u);
}

TEST_F(Notification, OneDoubleServesAllReads) {
  // The host answers F but not P: P takes what the read of F left in the shared double.
  host.values = {{"F", 4.2}};
  const auto r = Records({11, 22});
  w.OnValuesChanged(r.data(), int(r.size()));
  EXPECT_EQ(w.FailValue, 4);
  EXPECT_EQ(w.PvValue, 4);
  // And when nothing answers, the double starts at zero in every notification.
  host.values.clear();
  w.OnValuesChanged(r.data(), int(r.size()));
  EXPECT_EQ(w.FailValue, 0);
  EXPECT_EQ(w.PvValue, 0);
}

TEST_F(Notification, FailAndPvNamingOneVariableUpdateBothFromOneRecord) {
  w.Fail = "X";
  w.Pv = "X";
  host.variableIds = {{"X", 30}};
  EXPECT_EQ(w.ResolveVariables(), 30);
  EXPECT_EQ(w.FailVarId, 30);
  EXPECT_EQ(w.PvVarId, 30);
  host.values = {{"X", 1.0}};
  host.ClearCalls();
  const auto r = Records({30});
  w.OnValuesChanged(r.data(), 1);
  EXPECT_EQ(ReadNames(), (Names{"X", "X"}));
  EXPECT_EQ(w.FailValue, 1);
  EXPECT_EQ(w.PvValue, 1);
}

}  // namespace
