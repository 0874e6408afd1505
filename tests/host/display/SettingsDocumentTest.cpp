// The host reads a faceplate's settings document as the object does: through the module's XML
// document, its key table, its number rule and its font codec.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/SettingsTable.h"
#include "host/display/SettingsRecord.h"
#include "host/session/Commands.h"
#include "host/session/SettingsKeys.h"
#include "host/store/PointSettings.h"
#include "platform/Codepage.h"
#include "platform/Gdi.h"
#include "tests/host/display/ModuleDisplay.h"

namespace orv {
namespace {

// Each test starts from a display that holds one newly added object, and works on it as object 0.
class SettingsDocument : public test::ModuleDisplayTest {
 protected:
  void SetUp() override {
    // A fatal assertion inside LoadDisplay returns from that function alone, so this wrapper is
    // what stops SetUp before display is used.
    ASSERT_NO_FATAL_FAILURE(LoadDisplay());
    ASSERT_NE(display->Add(), nullptr);
  }

  // The document the object writes after loading `doc`.
  std::string ObjectsView(const std::string& doc) {
    // Loads the text into the object and reads back what the object writes itself, so a caller
    // compares two readings of one document. EXPECT is used because ASSERT cannot stand in a
    // function that returns a value; a failed read gives an empty string.
    EXPECT_TRUE(display->LoadSettings(0, SettingsRecord{1, doc}).ok());
    Result<SettingsRecord> saved = display->Settings(0);
    EXPECT_TRUE(saved.ok());
    return saved.ok() ? saved->documentAnsi : std::string();
  }
};

// Doubles are compared exactly, with no tolerance: both sides must come from the same number rule,
// not merely lie close together.
void ExpectSamePoint(const store::PointSettings& a, const store::PointSettings& b) {
  EXPECT_EQ(a.titleAnsi, b.titleAnsi);
  EXPECT_EQ(a.devNumAnsi, b.devNumAnsi);
  EXPECT_EQ(a.pvAnsi, b.pvAnsi);
  EXPECT_EQ(a.failAnsi, b.failAnsi);
  EXPECT_EQ(a.unitAnsi, b.unitAnsi);
  EXPECT_EQ(a.rangeStart, b.rangeStart);
  EXPECT_EQ(a.rangeEnd, b.rangeEnd);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(a.limitOn[i], b.limitOn[i]) << i;
    EXPECT_EQ(a.limit[i], b.limit[i]) << i;
    EXPECT_EQ(a.limitTagAnsi[i], b.limitTagAnsi[i]) << i;
  }
  EXPECT_EQ(a.startTagAnsi, b.startTagAnsi);
  EXPECT_EQ(a.endTagAnsi, b.endTagAnsi);
  EXPECT_EQ(a.failOn, b.failOn);
  EXPECT_EQ(a.safeAreaAnsi, b.safeAreaAnsi);
  EXPECT_EQ(a.decimals, b.decimals);
  // Both sides must agree on having a font before either optional is dereferenced. A failure here
  // leaves this helper, while the calling test goes on.
  ASSERT_EQ(a.titleFont.has_value(), b.titleFont.has_value());
  if (a.titleFont) {
    // Compares the whole structure, including the bytes of the face name after its terminator, so
    // both readings must fill the unused tail alike.
    EXPECT_EQ(memcmp(&*a.titleFont, &*b.titleFont, sizeof(LOGFONT)), 0);
  }
}

// References of every kind, numbers with trailing text and blanks, single quotes, an element
// with a child: what the store reads is what the faceplate itself holds.
TEST_F(SettingsDocument, PointSettingsAreWhatTheObjectReads) {
  // The literal part of TitleFont has 64 digits, the last eight being four face name characters.
  // These 56 zeros fill the other 28 bytes of the 32-byte name, giving 120 digits for a 60-byte
  // LOGFONT.
  const std::string zeros(56, '0');
  const std::string doc =
      "<?xml version=\"1.0\"?>\r\n<!-- a note -->\r\n"
      "<XML Title=\"A&#66;&#x43;&amp;&lt;&quot;\" DevNum='FIC&#49;01' Pv=\"FIC101_MES.PV\" Unit=\"&#xB0;C\""
      " MHH=\"  97.5abc\" MH=\"+9e1\" ML=\"1.5e\" MLL=\"-2\" Start=\"-10\" End=\"1e2x\" bMhhOn=\" 7\" bMhOn=\"0x1\""
      " bMlOn=\"-1\" bMllOn=\"\" csMHH=\"FIC101.HH\" bFailOn=\"1\" Fail=\"F&apos;1\" Decimal=\"3.9\""
      " NormalSafeArea=\"&#20013;\""
      " TitleFont=\"DEFFFFFF00000000000000000000000090010000010000010302010241726961" + zeros +
      "\"><child Title=\"not this\"/></XML>\r\n";
  // The expected values below follow from reading a number as far as it goes: "  97.5abc" gives
  // 97.5, "+9e1" gives 90, "1.5e" gives 1.5 because the exponent has no digits, and "1e2x" gives
  // 100.
  const store::PointSettings host = store::ReadPointSettings(doc);
  ExpectSamePoint(host, store::ReadPointSettings(ObjectsView(doc)));
  EXPECT_EQ(host.titleAnsi, "ABC&<\"");
  EXPECT_EQ(host.devNumAnsi, "FIC101");
  EXPECT_EQ(host.unitAnsi, cp936::FromUtf8("°C"));
  EXPECT_EQ(host.safeAreaAnsi, cp936::FromUtf8("中"));
  EXPECT_EQ(host.failAnsi, "F'1");
  EXPECT_EQ(host.limit[0], 97.5);
  EXPECT_EQ(host.limit[1], 90.0);
  EXPECT_EQ(host.limit[2], 1.5);
  EXPECT_EQ(host.rangeEnd, 100.0);
  EXPECT_TRUE(host.limitOn[0]);
  EXPECT_FALSE(host.limitOn[1]) << "0x1 reads as 0";
  EXPECT_TRUE(host.limitOn[2]);
  // The fraction is cut off, not rounded: "3.9" gives 3.
  EXPECT_EQ(host.decimals, 3);
  ASSERT_TRUE(host.titleFont.has_value());
  // The digits DEFFFFFF are the bytes DE FF FF FF, so the value is 0xFFFFFFDE, which is -34. The
  // weight 90010000 is 0x190, or 400, in the same way.
  EXPECT_EQ(host.titleFont->lfHeight, -34) << "32-bit fields are little-endian in the stored form";
  EXPECT_EQ(host.titleFont->lfWeight, 400);
  EXPECT_EQ(host.titleFont->lfItalic, 1);
  EXPECT_EQ(std::string(FaceName(*host.titleFont)), "Aria");
}

// `set`'s font form, the stored digits and the store's reading agree on every field.
TEST_F(SettingsDocument, AFontSetByFaceAndHeightReachesTheStoreWhole) {
  Result<std::string> text = CheckSettingValue("TitleFont", "宋体,-33,700,1");
  ASSERT_TRUE(text.ok()) << text.error().Describe();
  const LOGFONT wanted = [] {
    LOGFONT lf = MakeLogFont(-33, 700, cp936::FromUtf8("宋体").c_str());
    lf.lfItalic = 1;
    return lf;
  }();
  EXPECT_EQ(text.value(), FontToHex(wanted).str());
  auto stored = SetSettings(*display, 0, {{"TitleFont", text.value()}});
  ASSERT_TRUE(stored.ok()) << stored.error().Describe();
  // The height -33 is 0xFFFFFFDF, stored with its lowest byte first.
  EXPECT_EQ(stored->at(0).second.substr(0, 8), "DFFFFFFF");
  const store::PointSettings point = store::ReadPointSettings(display->Settings(0)->documentAnsi);
  ASSERT_TRUE(point.titleFont.has_value());
  EXPECT_EQ(memcmp(&*point.titleFont, &wanted, sizeof wanted), 0);
}

TEST_F(SettingsDocument, AKeyMissingFromTheDocumentIsAddedAndAForeignOneRefused) {
  std::string doc = "<XML Title=\"T\"></XML>";
  ASSERT_TRUE(SetDocumentAttribute(doc, "Unit", "m&s").ok());
  EXPECT_EQ(DocumentSetting(doc, "Unit"), "m&s");
  EXPECT_EQ(DocumentSetting(doc, "Title"), "T");
  const std::string before = doc;
  // The refused key must leave the text untouched, which the comparison with `before` checks
  // further down.
  EXPECT_FALSE(SetDocumentAttribute(doc, "Colour", "1").ok());
  std::string none = "<?xml version=\"1.0\"?><Other Title=\"T\"/>";
  EXPECT_FALSE(SetDocumentAttribute(none, "Title", "U").ok()) << "no settings element";
  EXPECT_TRUE(DocumentSettings(none).empty());
  EXPECT_EQ(doc, before);
  // The list has an entry for every key of the table, although this document carries just Title
  // and Unit.
  EXPECT_EQ(DocumentSettings(doc).size(), size_t(kSettingKeyCount));
}

}  // namespace
}  // namespace orv
