// The archive record and the settings document: what is written, what loading makes of it,
// and what damaged input does.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/IndicationWizard.h"
#include "platform/Archive.h"
#include "platform/Codepage.h"
#include "platform/DC.h"
#include "platform/RecordingSurface.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/Printers.h"

namespace {

// The declaration ends in CR LF, which is part of the text, so the byte-for-byte comparison covers
// it.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";
// Each font literal below holds 64 digits, and these 56 bring it to 120: two digits for each of
// the 60 bytes of a LOGFONT. They stand for the unused 28 bytes of the 32-byte face name.
const std::string kZeros56(56, '0');
const std::string kTitleFontHex = "5A000000000000000000000000000000BC0200000000000103020102CBCECCE5" + kZeros56;
const std::string kDevNumFontHex = "ECFFFFFF000000000000000000000000840300000000000103020102CBCECCE5" + kZeros56;
const std::string kButtonFontHex = "00000000000000000000000000000000900100000000000103020102CBCECCE5" + kZeros56;

// The document of a new object, key by key.
std::string DefaultDocument() {
  // The order of the keys, the six decimals of the reals, the separate end tag and the closing CR
  // LF all count, because the result is compared as one string. A member added to the saved
  // settings or a changed default has to be entered here at the same place.
  return kDeclaration +
         "<XML Version=\"1\" FColor=\"192\" LColor=\"300\" PulseTime=\"3000\""
         " TitleFont=\"" + kTitleFontHex + "\" devNumFont=\"" + kDevNumFontHex +
         "\" ButtonFont=\"" + kButtonFontHex + "\""
         " PanelColor=\"192\" Title=\"Indication\" TitleColor=\"224\" TitleBkColor=\"1024\""
         " ButtonColor=\"224\" ButtonBkColor=\"192\" NormalSafeArea=\"\" NormalControl=\"0\""
         " DevNumColor=\"224\" DevNum=\"TagName\" Fail=\"\" Pv=\"\""
         " MHH=\"95.000000\" MH=\"90.000000\" ML=\"10.000000\" MLL=\"5.000000\" Unit=\"%\""
         " NormalBkColor=\"32\" MHBkColor=\"232\" MHHBkColor=\"0\" MLBkColor=\"232\" MLLBkColor=\"0\""
         " Start=\"0.000000\" End=\"100.000000\" Decimal=\"0\" bTrendOn=\"0\" Trend=\"\" WndName=\"\""
         " bFailOn=\"0\" bMllOn=\"0\" bMlOn=\"0\" bMhhOn=\"0\" bMhOn=\"0\" Rate=\"0.500000\""
         " csMHH=\"\" csMH=\"\" csML=\"\" csMLL=\"\" csStart=\"\" csEnd=\"\"></XML>\r\n";
}

// Serialize is one method for both directions and goes by the mode of the archive, so this helper
// and Load differ in the archive they build.
std::vector<uint8_t> Store(CIndicationWizard& w) {
  CArchive ar(CArchive::store);
  w.Serialize(ar);
  return ar.TakeBuffer();
}

// The bytes come in by value and are moved into the archive, so a caller can hand over the result
// of Store or Record directly and keep no copy.
void Load(CIndicationWizard& w, std::vector<uint8_t> bytes) {
  CArchive ar(CArchive::load, std::move(bytes));
  w.Serialize(ar);
}

// A record of the given version and document text, written as the archive writes strings.
std::vector<uint8_t> Record(int32_t version, const std::string& text) {
  // Going past the object allows records it would not write itself, such as an archive version
  // that differs from the document's or a text with no XML element.
  CArchive ar(CArchive::store);
  ar << version << CString(text);
  return ar.TakeBuffer();
}

// Comparing raw bytes also covers what follows the zero in the face name, which a string
// comparison would miss. It works because the LOGFONT fields leave no padding: five 4-byte
// numbers, eight single bytes and 32 face bytes make 60.
std::vector<uint8_t> FontBytes(const LOGFONT& f) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&f);
  return std::vector<uint8_t>(p, p + sizeof f);
}

// Each test gets a new object with default settings and a host that has recorded nothing yet.
class Settings : public ::testing::Test {
 protected:
  // Must stay declared before w: members are built in this order and destroyed in reverse, so the
  // host exists for as long as the object that holds its address.
  RecordingHost host;
  CIndicationWizard w{&host};
};

// The same object and host for a table of cases.
template <class Case>
class SettingsTable : public Settings, public ::testing::WithParamInterface<Case> {};

// --- the record a new object writes ------------------------------------------------------------

TEST_F(Settings, NewObjectRecordByteForByte) {
  // The record is the version as four little-endian bytes, then the string prefix, then the text.
  // A string too long for a one-byte length starts with 0xFF and a 16-bit length, low byte first;
  // 300 bytes would give FF 2C 01.
  const std::vector<uint8_t> bytes = Store(w);
  const std::string doc = DefaultDocument();
  ASSERT_GT(doc.size(), 254u);  // long enough for the three-byte length prefix
  // Asserted, not expected, because the iterators below step seven bytes into the buffer.
  ASSERT_EQ(bytes.size(), 4 + 3 + doc.size());
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 7),
            (std::vector<uint8_t>{1, 0, 0, 0, 0xFF, uint8_t(doc.size() & 0xFF), uint8_t(doc.size() >> 8)}));
  EXPECT_EQ(std::string(bytes.begin() + 7, bytes.end()), doc);
  EXPECT_TRUE(host.calls.empty());  // saving asks nothing of the host
}

// SettingsDoc keeps the text that was loaded, while SaveSettings builds a new one from the
// members. Changing Title after the load therefore shows up in the saved text and leaves
// SettingsDoc as it was.
TEST_F(Settings, SaveDoesNotTouchTheLoadedDocument) {
  w.LoadSettings("<XML Title=\"Kept\"/>");
  const CString before = w.SettingsDoc.GetDocumentText();
  w.Title = "Other";
  const CString saved = w.SaveSettings();
  EXPECT_NE(saved.str().find("Title=\"Other\""), std::string::npos);
  EXPECT_EQ(w.SettingsDoc.GetDocumentText(), before);
}

// Covers the forms a default document does not show: minus signs, the five escaped markup
// characters and rounding to six decimals, where one third becomes 0.333333. The space before each
// key matters, since MHH= alone would also be found inside csMHH=.
TEST_F(Settings, EncodingsOfSignedColoursTextAndReals) {
  w.PanelColor = -1;
  w.Decimal = -3;
  w.Title = "a<b";
  w.Unit = "\"&'>";
  w.MHH = -0.25;
  w.Rate = 1.0 / 3.0;
  const std::string doc = w.SaveSettings().str();
  for (const char* part : {" PanelColor=\"-1\" ", " Decimal=\"-3\" ", " Title=\"a&lt;b\" ",
                           " Unit=\"&quot;&amp;&apos;&gt;\" ", " MHH=\"-0.250000\" ",
                           " Rate=\"0.333333\" "})
    EXPECT_NE(doc.find(part), std::string::npos) << part;
}

// --- round trip ---------------------------------------------------------------------------------

TEST_F(Settings, EveryPersistedMemberSurvivesSaveAndLoad) {
  // The values differ from the defaults and mostly from each other, so a key that is skipped or
  // read into the wrong member shows. Integers go to the ends of their ranges, and the reals have
  // at most six decimals, because more would be rounded on saving and fail the exact comparisons
  // below.
  CIndicationWizard& a = w;
  a.Version = 7;
  a.FColor = -123456;
  a.LColor = INT32_MAX;
  a.PulseTime = INT32_MIN;
  a.PanelColor = -1;
  a.Title = "a<b";
  a.TitleColor = -32768;
  a.TitleBkColor = 32767;
  a.ButtonColor = 11;
  a.ButtonBkColor = 12;
  a.NormalSafeArea = cp936::Ansi("一号安全区");
  a.NormalControl = 3;
  a.DevNumColor = 13;
  a.DevNum = cp936::Ansi("反应釜FIC101");
  a.Fail = "FIC101_MES.FAIL";
  a.Pv = "FIC101_MES.PV";
  a.MHH = 1234.5678;
  a.MH = -0.000001;
  a.ML = 1e6;
  a.MLL = -99.999999;
  a.Unit = cp936::Ansi("米³/时");
  a.NormalBkColor = 21;
  a.MHBkColor = 22;
  a.MHHBkColor = 23;
  a.MLBkColor = 24;
  a.MLLBkColor = 25;
  a.Start = -50.125;
  a.End = 250.75;
  a.Decimal = 2;
  a.bTrendOn = 1;
  a.Trend = "display(\"trend\")";
  a.WndName = cp936::Ansi("趋势画面");
  a.bFailOn = 1;
  a.bMllOn = 1;
  a.bMlOn = 2;
  a.bMhhOn = -1;
  a.bMhOn = 1;
  a.Rate = 0.125;
  a.csMHH = "A.HH";
  a.csMH = "A.HI";
  a.csML = "A.LO";
  a.csMLL = "A.LL";
  a.csStart = "A.EULO";
  a.csEnd = "A.EUHI";
  // The font changes touch the first field, a single byte, a four-byte number and the face name,
  // so the hex form is tested at several offsets of the structure.
  a.TitleFont.lfHeight = -1;
  a.TitleFont.lfItalic = 255;
  a.devNumFont.lfWeight = 0x12345678;
  memset(a.ButtonFont.lfFaceName, 'Z', LF_FACESIZE);  // a face name without its zero

  // The loaded object gets its own host, because loading writes the limits and the range and those
  // calls should not mix with the first object's.
  RecordingHost host2;
  CIndicationWizard b(&host2);
  Load(b, Store(a));

  EXPECT_EQ(b.Version, a.Version);
  EXPECT_EQ(b.FColor, a.FColor);
  EXPECT_EQ(b.LColor, a.LColor);
  EXPECT_EQ(b.PulseTime, a.PulseTime);
  EXPECT_EQ(FontBytes(b.TitleFont), FontBytes(a.TitleFont));
  EXPECT_EQ(FontBytes(b.devNumFont), FontBytes(a.devNumFont));
  EXPECT_EQ(FontBytes(b.ButtonFont), FontBytes(a.ButtonFont));
  EXPECT_EQ(b.PanelColor, a.PanelColor);
  // Compared with the literal as well as with what was set, which shows that the escaped &lt; came
  // back as a plain character.
  EXPECT_EQ(b.Title, "a<b");
  EXPECT_EQ(b.TitleColor, a.TitleColor);
  EXPECT_EQ(b.TitleBkColor, a.TitleBkColor);
  EXPECT_EQ(b.ButtonColor, a.ButtonColor);
  EXPECT_EQ(b.ButtonBkColor, a.ButtonBkColor);
  EXPECT_EQ(b.NormalSafeArea, a.NormalSafeArea);
  EXPECT_EQ(b.NormalControl, a.NormalControl);
  EXPECT_EQ(b.DevNumColor, a.DevNumColor);
  EXPECT_EQ(b.DevNum, a.DevNum);
  EXPECT_EQ(b.Fail, a.Fail);
  EXPECT_EQ(b.Pv, a.Pv);
  EXPECT_EQ(b.MHH, a.MHH);
  EXPECT_EQ(b.MH, a.MH);
  EXPECT_EQ(b.ML, a.ML);
  EXPECT_EQ(b.MLL, a.MLL);
  EXPECT_EQ(b.Unit, a.Unit);
  EXPECT_EQ(b.NormalBkColor, a.NormalBkColor);
  EXPECT_EQ(b.MHBkColor, a.MHBkColor);
  EXPECT_EQ(b.MHHBkColor, a.MHHBkColor);
  EXPECT_EQ(b.MLBkColor, a.MLBkColor);
  EXPECT_EQ(b.MLLBkColor, a.MLLBkColor);
  EXPECT_EQ(b.Start, a.Start);
  EXPECT_EQ(b.End, a.End);
  EXPECT_EQ(b.Decimal, a.Decimal);
  EXPECT_EQ(b.bTrendOn, a.bTrendOn);
  EXPECT_EQ(b.Trend, a.Trend);
  EXPECT_EQ(b.WndName, a.WndName);
  EXPECT_EQ(b.bFailOn, a.bFailOn);
  EXPECT_EQ(b.bMllOn, a.bMllOn);
  EXPECT_EQ(b.bMlOn, a.bMlOn);
  EXPECT_EQ(b.bMhhOn, a.bMhhOn);
  EXPECT_EQ(b.bMhOn, a.bMhOn);
  EXPECT_EQ(b.Rate, a.Rate);
  EXPECT_EQ(b.csMHH, a.csMHH);
  EXPECT_EQ(b.csMH, a.csMH);
  EXPECT_EQ(b.csML, a.csML);
  EXPECT_EQ(b.csMLL, a.csMLL);
  EXPECT_EQ(b.csStart, a.csStart);
  EXPECT_EQ(b.csEnd, a.csEnd);
  // The document text is kept as loaded, and saving the loaded object gives the same record.
  EXPECT_EQ(Store(b), Store(a));
  // The left side is the text b received and the right side is the text a writes, so this also
  // shows that the archive passed the document on unchanged.
  EXPECT_EQ(b.SettingsDoc.GetDocumentText(), a.SaveSettings());
}

// Saving rounds and loading reads the rounded text: 1.23456789 is written as 1.234568, and
// 2.0000004 as 2.000000. Exact comparison is right here, since the same decimal text gives the
// same double.
TEST_F(Settings, RealsKeepSixDecimals) {
  w.MHH = 1.23456789;
  w.MLL = 2.0000004;
  w.End = -7.0000005;  // printf rounds the binary value, which lies just below the tie
  CIndicationWizard b(&host);
  b.LoadSettings(w.SaveSettings());
  EXPECT_EQ(b.MHH, 1.234568);
  EXPECT_EQ(b.MLL, 2.0);
  EXPECT_EQ(b.End, -7.000000);
}

// A decimal beyond the double range is held as the largest finite double of its sign, which
// the "%f" form writes out in full: what a load gave survives save and load unchanged.
TEST_F(Settings, AnOverflowingRealSaturatesAndSurvivesSaveAndLoad) {
  // Both ends of the range overflow in one document, and MHH holds an ordinary number to show that
  // its neighbours do not disturb it. Written out, DBL_MAX has 309 digits before the point, and
  // reading them back gives the same double.
  w.LoadSettings("<XML End=\"1e400\" Start=\"-1e400\" MHH=\"95\"/>");
  EXPECT_EQ(w.End, DBL_MAX);
  EXPECT_EQ(w.Start, -DBL_MAX);
  CIndicationWizard b(&host);
  Load(b, Store(w));
  EXPECT_EQ(b.End, DBL_MAX);
  EXPECT_EQ(b.Start, -DBL_MAX);
  EXPECT_EQ(b.MHH, 95.0);
  EXPECT_EQ(Store(b), Store(w));
}

// A setting whose start tag the record could not hold is never left out of the document: the
// save fails, before anything is written, and names the setting.
TEST_F(Settings, ASettingThatDoesNotFitFailsTheSaveInsteadOfDroppingIt) {
  // Each ampersand is written as the five characters &amp;, so the length that counts is the
  // escaped one: 1,000,000 characters become 5,000,000, while the 100,000 used further down become
  // 500,000.
  w.Title = CString(std::string(1000000, '&'));  // five million bytes escaped
  // The text is filled beforehand to show that a failed save leaves the caller's string alone and
  // sets only the key.
  CString text = "untouched", key;
  EXPECT_FALSE(w.TrySaveSettings(&text, &key));
  EXPECT_EQ(key, "Title");
  EXPECT_EQ(text, "untouched");
  // SaveSettings has no way to report the reason, so an empty string is its sign of failure. A
  // caller that needs the key has to use TrySaveSettings.
  EXPECT_TRUE(w.SaveSettings().IsEmpty());
  CArchive ar(CArchive::store);
  try {
    w.Serialize(ar);
    ADD_FAILURE() << "the save went through";
  } catch (const CArchiveException& e) {
    EXPECT_NE(std::string(e.what()).find("Title"), std::string::npos) << e.what();
  }
  // Not even the four version bytes may be there. This holds only while Serialize builds the
  // document before it stores the version.
  EXPECT_TRUE(ar.Buffer().empty());

  // The same object saves again once the value is shorter, so a failed save leaves no lasting
  // state behind.
  w.Title = CString(std::string(100000, '&'));  // half a million: it fits
  CIndicationWizard b(&host);
  Load(b, Store(w));
  EXPECT_EQ(b.Title, w.Title);
}

// The title is searched for in the raw record, so any conversion on the way would make the search
// fail. As UTF-8 the same six characters would take 18 bytes instead of 12.
TEST_F(Settings, ChineseTextIsStoredAsItsBytes) {
  w.Title = cp936::Ansi("锅炉汽包液位");
  const std::vector<uint8_t> bytes = Store(w);
  const std::string title936 = w.Title.str();
  const std::string record(bytes.begin(), bytes.end());
  EXPECT_NE(record.find("Title=\"" + title936 + "\""), std::string::npos);
  EXPECT_EQ(title936.size(), 12u);  // six characters of two bytes, no conversion
}

// --- what loading writes to the host ---------------------------------------------------------------

struct WriteCase {
  const char* name;
  // The switches for the four limits. Any non-zero value counts as on, which is why the rows also
  // use 7 and -1.
  BOOL mhh, mh, ml, mll;
  // The order is part of the expectation: high-high, high, low, low-low, then start and end.
  std::vector<HostWrite> expected;
};
// The row's name in the test list.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

using SettingsWrites = SettingsTable<WriteCase>;

// The settings are saved first and loaded back into the same object, because it is the load that
// writes to the host. The four limits have different values, so a limit written under another
// one's name would be noticed.
TEST_P(SettingsWrites, EnabledLimitsThenTheRangeInOrder) {
  const WriteCase& c = GetParam();
  w.bMhhOn = c.mhh, w.bMhOn = c.mh, w.bMlOn = c.ml, w.bMllOn = c.mll;
  w.MHH = 4, w.MH = 3, w.ML = 2, w.MLL = 1, w.Start = -10, w.End = 10;
  w.csMHH = "T.HH", w.csMH = "T.HI", w.csML = "T.LO", w.csMLL = "T.LL";
  w.csStart = "T.EULO", w.csEnd = "T.EUHI";
  const CString doc = w.SaveSettings();
  // Clears what was recorded up to here, so the comparison sees the calls of the load alone.
  host.ClearCalls();
  w.LoadSettings(doc);
  EXPECT_EQ(host.Writes(), c.expected);
  EXPECT_EQ(host.Ops().size(), c.expected.size());  // nothing but the writes
}

// The start and end of the range have no switch and are written in every row, even with all limits
// off. In highHighAndLow the switches 1, 0, 7, 0 let through T.HH with 4 and T.LO with 2, followed
// by the range.
INSTANTIATE_TEST_SUITE_P(
    Flags, SettingsWrites,
    ::testing::Values(
        WriteCase{"none", 0, 0, 0, 0, {{"T.EULO", -10}, {"T.EUHI", 10}}},
        WriteCase{"all", 1, 1, 1, 1,
                  {{"T.HH", 4}, {"T.HI", 3}, {"T.LO", 2}, {"T.LL", 1}, {"T.EULO", -10}, {"T.EUHI", 10}}},
        WriteCase{"highHighAndLow", 1, 0, 7, 0,
                  {{"T.HH", 4}, {"T.LO", 2}, {"T.EULO", -10}, {"T.EUHI", 10}}},
        WriteCase{"lowLowOnly", 0, 0, 0, -1, {{"T.LL", 1}, {"T.EULO", -10}, {"T.EUHI", 10}}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- documents that hold less ----------------------------------------------------------------------

TEST_F(Settings, OnlyATitleZeroesTheRestAndKeepsTheFonts) {
  w.bMhhOn = 1;  // would write csMHH if it survived the load
  // Copies of the fonts before the load. A font is overwritten only by the hex text given for it,
  // whereas a missing number becomes zero and a missing text becomes empty.
  const LOGFONT titleFont = w.TitleFont, devNumFont = w.devNumFont, buttonFont = w.ButtonFont;
  w.LoadSettings("<XML Title=\"X\"></XML>");
  EXPECT_EQ(w.Title, "X");
  // Version belongs here too: once an XML element is found, a missing Version key sets it to 0
  // like the other numbers.
  for (int32_t v : {w.Version, w.FColor, w.LColor, w.PulseTime, w.NormalControl, w.bTrendOn,
                    w.bFailOn, w.bMllOn, w.bMlOn, w.bMhhOn, w.bMhOn})
    EXPECT_EQ(v, 0);
  for (int16_t v : {w.PanelColor, w.TitleColor, w.TitleBkColor, w.ButtonColor, w.ButtonBkColor,
                    w.DevNumColor, w.NormalBkColor, w.MHBkColor, w.MHHBkColor, w.MLBkColor,
                    w.MLLBkColor, w.Decimal})
    EXPECT_EQ(v, 0);
  for (double v : {w.MHH, w.MH, w.ML, w.MLL, w.Start, w.End, w.Rate}) EXPECT_EQ(v, 0.0);
  // The list holds addresses, so the members themselves are checked and no strings are copied.
  for (const CString* s : {&w.NormalSafeArea, &w.DevNum, &w.Fail, &w.Pv, &w.Unit, &w.Trend,
                           &w.WndName, &w.csMHH, &w.csMH, &w.csML, &w.csMLL, &w.csStart, &w.csEnd})
    EXPECT_TRUE(s->IsEmpty()) << s->str();
  EXPECT_EQ(FontBytes(w.TitleFont), FontBytes(titleFont));
  EXPECT_EQ(FontBytes(w.devNumFont), FontBytes(devNumFont));
  EXPECT_EQ(FontBytes(w.ButtonFont), FontBytes(buttonFont));
  // The two range writes happen even when csStart and csEnd are empty, which gives two calls with
  // an empty name and 0. The high-high limit is not written, because the load had already cleared
  // bMhhOn.
  EXPECT_EQ(host.Writes(), (std::vector<HostWrite>{{"", 0.0}, {"", 0.0}}));
}

// Texts without a top-level element XML: only the archive's version changes, nothing is written.
using SettingsWithoutElement = SettingsTable<const char*>;

// The archive version is applied before the document is looked at, so 42 stays even though the
// text has nothing to load.
TEST_P(SettingsWithoutElement, ChangesOnlyTheVersion) {
  // Switched on so that a load that went on to its host writes would be seen, and so that the
  // comparison includes a member that differs from its default.
  w.bMhhOn = 1;
  const std::string before = w.SaveSettings().str();
  Load(w, Record(42, GetParam()));
  EXPECT_EQ(w.Version, 42);
  // Version is also a key of the document, so it goes back to the default 1 before the two texts
  // are compared. Otherwise they would differ in that attribute.
  w.Version = 1;
  EXPECT_EQ(w.SaveSettings().str(), before);
  EXPECT_TRUE(host.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SettingsWithoutElement,
    ::testing::Values("", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n", "Title=\"X\"",
                      "<xml Title=\"X\"/>",           // names are case-sensitive
                      "<XMLX Title=\"X\"/>",          // nor a longer name
                      "<Root><XML Title=\"X\"/></Root>"));  // nor below the top level

// --- number conversions ------------------------------------------------------------------------

struct NumberCase {
  // One text read three ways. An integer beyond 32 bits stops at the nearest limit, the short is
  // the low 16 bits of that integer, and a real beyond the double range stops at the largest
  // finite value.
  const char* text;
  int32_t asInt;
  // The short wraps around where the integer saturates: 70000 - 65536 = 4464, 65535 gives -1, and
  // INT32_MIN, whose low 16 bits are zero, gives 0.
  int16_t asShort;
  double asReal;
};
// The row's name in the test list.
void PrintTo(const NumberCase& c, std::ostream* os) { *os << CaseName(c.text); }

using SettingsNumbers = SettingsTable<NumberCase>;

// NormalControl, Decimal and MHH are a 32-bit integer, a 16-bit integer and a double, so one load
// runs all three conversions on the same text.
TEST_P(SettingsNumbers, ReadAsTheCLibraryReadsThem) {
  const NumberCase& c = GetParam();
  // Encoded first, so that the text is put into the attribute in the form the parser expects for a
  // value.
  const std::string v = CXmlDocument::EncodeEntities(c.text, 0x100).str();
  w.LoadSettings(CString("<XML NormalControl=\"" + v + "\" Decimal=\"" + v + "\" MHH=\"" + v + "\"/>"));
  EXPECT_EQ(w.NormalControl, c.asInt);
  EXPECT_EQ(w.Decimal, c.asShort);
  EXPECT_EQ(w.MHH, c.asReal);
}

// Reading skips leading white space and stops at the first character that does not fit. The
// integer forms stop at a point or an exponent, so 1E+3 is 1 as an integer and 1000 as a real, and
// 2.5e-1x is 2 and 0.25. A text with no digits at its start gives 0.
INSTANTIATE_TEST_SUITE_P(
    Texts, SettingsNumbers,
    ::testing::Values(NumberCase{"abc", 0, 0, 0.0}, NumberCase{"12.9", 12, 12, 12.9},
                      NumberCase{" \t\r\n-42kg", -42, -42, -42.0}, NumberCase{"+7", 7, 7, 7.0},
                      NumberCase{"-", 0, 0, 0.0}, NumberCase{"- 1", 0, 0, 0.0},
                      NumberCase{".5", 0, 0, 0.5}, NumberCase{"5.", 5, 5, 5.0},
                      NumberCase{"2.5e-1x", 2, 2, 0.25}, NumberCase{"1e", 1, 1, 1.0},
                      NumberCase{"1E+3", 1, 1, 1000.0},
                      NumberCase{"70000", 70000, 4464, 70000.0},
                      NumberCase{"65535", 65535, -1, 65535.0},
                      NumberCase{"-32769", -32769, 32767, -32769.0},
                      NumberCase{"2147483647", INT32_MAX, -1, 2147483647.0},
                      NumberCase{"2147483648", INT32_MAX, -1, 2147483648.0},
                      NumberCase{"-2147483648", INT32_MIN, 0, -2147483648.0},
                      NumberCase{"-99999999999999999999999", INT32_MIN, 0, -1e23},
                      NumberCase{"1e999", 1, 1, DBL_MAX}, NumberCase{"-1e999", -1, -1, -DBL_MAX},
                      // Forms the platform's runtime never read as numbers.
                      NumberCase{"0x10", 0, 0, 0.0}, NumberCase{"nan", 0, 0, 0.0},
                      NumberCase{"inf", 0, 0, 0.0}, NumberCase{"-infinity", 0, 0, 0.0}));

// --- fonts ---------------------------------------------------------------------------------------

struct FontCase {
  const char* name;
  std::string hex;
  // Expected bytes of TitleFont: the default with the given leading bytes replaced.
  std::vector<uint8_t> leading;
};
// The row's name in the test list.
void PrintTo(const FontCase& c, std::ostream* os) { *os << c.name; }

using SettingsFonts = SettingsTable<FontCase>;

// The expected bytes start from the font before the load, with the row's leading bytes laid over
// it. A short hex text therefore changes the front of the structure and leaves the rest, and an
// empty list means no change at all.
TEST_P(SettingsFonts, HexOverwritesOnlyTheBytesItHolds) {
  const FontCase& c = GetParam();
  std::vector<uint8_t> expected = FontBytes(w.TitleFont);
  std::copy(c.leading.begin(), c.leading.end(), expected.begin());
  w.LoadSettings(CString("<XML TitleFont=\"" + c.hex + "\"/>"));
  EXPECT_EQ(FontBytes(w.TitleFont), expected);
}

// Sixty different bytes, 0xC0 to 0xFB, so a byte that lands in the wrong place cannot go
// unnoticed.
std::vector<uint8_t> Iota60() {
  std::vector<uint8_t> v(60);
  for (int i = 0; i < 60; ++i) v[size_t(i)] = uint8_t(0xC0 + i);
  return v;
}

// Length is judged in whole pairs. 122 digits are 61 pairs, one more than the font holds, and the
// whole text is refused instead of being cut to 60. FF00 sets two bytes, and lower-case digits are
// read as well.
INSTANTIATE_TEST_SUITE_P(
    Texts, SettingsFonts,
    ::testing::Values(
        FontCase{"whole", std::string(CXmlDocument::BytesToHex(Iota60().data(), 60)), Iota60()},
        FontCase{"tooLong", std::string(122, 'F'), {}},
        // 60 pairs and an odd digit: the odd digit is ignored, so the pairs fit.
        FontCase{"sixtyPairsAndAnOddDigit", std::string(121, 'F'), std::vector<uint8_t>(60, 0xFF)},
        FontCase{"twoBytes", "FF00", {0xFF, 0x00}},
        FontCase{"oddDigitIgnored", "abC", {0xAB}},
        FontCase{"unreadablePairRepeatsThePrevious", "41ZZ", {0x41, 0x41}},
        FontCase{"empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- damaged input -----------------------------------------------------------------------------

TEST_F(Settings, TruncatedRecordRaisesAndKeepsWhatWasRead) {
  // The 300 spaces push the text past 254 bytes, so the prefix takes three bytes and can be cut in
  // the middle. The element would change the title and switch on a host write, which makes a load
  // from an incomplete text visible.
  const std::vector<uint8_t> full = Record(9, "<XML Title=\"New\" bMhhOn=\"1\"/>" + std::string(300, ' '));
  struct Cut {
    size_t bytes;
    int32_t version;
  };
  // With 0 or 3 bytes the version is incomplete and stays at its default 1. From 4 bytes on it is
  // read as 9, and the cuts then fall before the prefix, after its 0xFF, inside the 16-bit length,
  // and one byte before the end of the text.
  for (Cut cut : {Cut{0, 1}, Cut{3, 1}, Cut{4, 9}, Cut{5, 9}, Cut{6, 9}, Cut{full.size() - 1, 9}}) {
    // A new object for each cut, because the version 9 read by one cut would otherwise still be
    // there in the next.
    RecordingHost h;
    CIndicationWizard o(&h);
    EXPECT_THROW(Load(o, std::vector<uint8_t>(full.begin(), full.begin() + long(cut.bytes))),
                 CArchiveException)
        << cut.bytes;
    EXPECT_EQ(o.Version, cut.version) << cut.bytes;
    EXPECT_EQ(o.Title, "Indication") << cut.bytes;
    EXPECT_TRUE(h.calls.empty()) << cut.bytes;
  }
}

// A 16-bit length of FFFF says that a 32-bit one follows, and FFFE marks 16-bit characters, after
// which the length starts again. The third record announces 0xFFFD, or 65533 bytes, and has one.
// The version is already taken over when the exception comes, but the title is untouched.
TEST_F(Settings, AbsurdLengthPrefixRaisesWithoutReadingOn) {
  // Four gigabytes announced, in the byte and in the 16-bit character form, with a few bytes left.
  const std::vector<std::vector<uint8_t>> records = {
      {5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, '<', 'X'},
      {5, 0, 0, 0, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, '<', 0},
      {5, 0, 0, 0, 0xFF, 0xFD, 0xFF, 'a'}};
  for (const auto& r : records) {
    EXPECT_THROW(Load(w, r), CArchiveException);
    EXPECT_EQ(w.Version, 5);
    EXPECT_EQ(w.Title, "Indication");
  }
}

TEST_F(Settings, DocumentInSixteenBitCharactersIsReadInTheAnsiCodePage) {
  const std::u16string text = u"<XML Version=\"4\" Title=\"锅炉\" Unit=\"kg\"/>";
  // FF FE FF marks the string as 16-bit, and the length after it counts characters, not bytes:
  // these 39 characters take 78 bytes. One length byte is enough as long as the text stays below
  // 255 characters.
  std::vector<uint8_t> r = {3, 0, 0, 0, 0xFF, 0xFE, 0xFF, uint8_t(text.size())};
  // Each character is stored low byte first, whatever the byte order of the machine running the
  // test.
  for (char16_t c : text) r.insert(r.end(), {uint8_t(c & 0xFF), uint8_t(c >> 8)});
  Load(w, r);
  EXPECT_EQ(w.Version, 4);  // the document's key is read after the archive integer
  EXPECT_EQ(w.Title, cp936::Ansi("锅炉"));
  EXPECT_EQ(w.Unit, "kg");
}

TEST_F(Settings, LoadedFaceWithoutZeroReachesTheDrawingWhole) {
  // 32 face bytes and no terminating zero: every user must stop at the array's end.
  const std::string face(LF_FACESIZE, 'W');
  uint8_t bytes[60];
  memcpy(bytes, &w.TitleFont, 60);
  // The face name starts at byte 28, after five 4-byte numbers and eight single bytes, and its 32
  // bytes reach exactly to the end of the 60-byte structure.
  memcpy(bytes + 28, face.data(), LF_FACESIZE);
  w.LoadSettings(CString("<XML Title=\"T\" TitleFont=\"" + CXmlDocument::BytesToHex(bytes, 60).str() + "\"/>"));
  // The length is passed explicitly, since building the string from the pointer alone would read
  // past the array in search of a zero.
  ASSERT_EQ(std::string(w.TitleFont.lfFaceName, LF_FACESIZE), face);
  RecordingSurface surface;
  CDC dc(&surface);
  w.Draw(&dc);
  // Without this flag the test would pass even if no primitive carried the title, because the loop
  // would then check nothing.
  bool titleDrawn = false;
  for (const RecordedPrimitive& p : surface.Primitives()) {
    if (p.textAnsi != "T") continue;
    titleDrawn = true;
    EXPECT_EQ(std::string(p.state.font.lfFaceName, LF_FACESIZE), face);
  }
  EXPECT_TRUE(titleDrawn);
}

// Texts that are not well-formed but hold the element: its attributes are read as found.
struct DamagedCase {
  const char* name;
  const char* text;
  const char* title;
  const char* unit;
};
// The row's name in the test list.
void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }

using SettingsDamaged = SettingsTable<DamagedCase>;

// The switches are missing from these texts and load as 0, so the two writes counted are the start
// and end of the range, which come last in a load.
TEST_P(SettingsDamaged, ReadsTheAttributesTheParserFinds) {
  const DamagedCase& c = GetParam();
  w.LoadSettings(c.text);
  EXPECT_EQ(w.Title, c.title);
  EXPECT_EQ(w.Unit, c.unit);
  EXPECT_EQ(host.CallsOf("WriteVariable").size(), 2u);  // the load ran to its end
}

// Where two elements follow each other, the first one is used and the second title B is ignored.
// An end tag that closes nothing does not open a level, so the element after it still counts as
// top-level.
INSTANTIATE_TEST_SUITE_P(
    Texts, SettingsDamaged,
    ::testing::Values(
        DamagedCase{"neverEnded", "<XML Title=\"A\" Unit=\"kg\">", "A", "kg"},
        DamagedCase{"rootHasSibling", "<XML Title=\"A\" Unit=\"kg\"/><XML Title=\"B\"/>", "A", "kg"},
        DamagedCase{"junkBefore", "&<>>\x01 <XML Title=\"A\" Unit=\"kg\"></XML>", "A", "kg"},
        DamagedCase{"strayEndTag", "</Q><XML Title=\"A\" Unit=\"kg\"></XML></XML>", "A", "kg"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
