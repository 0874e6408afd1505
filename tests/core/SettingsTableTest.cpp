// The key table's own rules: its font codec keeps the stored byte order whatever the machine's,
// and every key's default is what a new object holds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/IndicationWizard.h"
#include "core/SettingsTable.h"
#include "tests/support/RecordingHost.h"

namespace {

TEST(SettingsTable, FontFieldsAreStoredLittleEndianAndReadBack) {
  LOGFONT font{};
  font.lfHeight = 0x12345678;
  font.lfWidth = -2;
  font.lfWeight = 700;
  font.lfItalic = 1;
  font.lfCharSet = 0x86;
  strcpy(font.lfFaceName, "Arial");
  const std::string hex = FontToHex(font).str();
  ASSERT_EQ(hex.size(), 120u);
  EXPECT_EQ(hex.substr(0, 16), "78563412FEFFFFFF");
  EXPECT_EQ(hex.substr(32, 8), "BC020000");
  EXPECT_EQ(hex.substr(40, 16), "0100008600000000");
  EXPECT_EQ(hex.substr(56, 12), "417269616C00");
  LOGFONT back{};
  EXPECT_EQ(HexToFont(hex.c_str(), back), 60);
  EXPECT_EQ(memcmp(&back, &font, sizeof font), 0);

  LOGFONT partial = font;
  EXPECT_EQ(HexToFont("01000000", partial), 4) << "a short text overwrites only its bytes";
  EXPECT_EQ(partial.lfHeight, 1);
  EXPECT_EQ(partial.lfWeight, 700);
  EXPECT_EQ(HexToFont((hex + "00").c_str(), partial), -1) << "a text too long changes nothing";
  EXPECT_EQ(partial.lfHeight, 1);
  EXPECT_EQ(HexToFont("", partial), 0);
}

TEST(SettingsTable, ANewObjectHoldsEveryDefaultOfTheTable) {
  RecordingHost host;
  CIndicationWizard w(&host);
  CXmlDocument doc;
  ASSERT_TRUE(doc.SetDocumentText(w.SaveSettings()));
  ASSERT_TRUE(doc.FindNextElement("XML"));
  const int e = doc.GetCurrentPosition();
  for (const SettingKey& k : kSettingKeys) {
    const std::string stored = doc.GetAttribute(e, k.name).str();
    CString want;
    switch (k.type) {
      case SettingType::Int:
      case SettingType::Short:
      case SettingType::Bool: want.Format("%d", int(k.value.number)); break;
      case SettingType::Real: want.Format("%f", k.value.number); break;
      case SettingType::Text: want = k.value.text; break;
      case SettingType::Font:
        want = FontToHex(MakeLogFont(k.value.fontHeight, k.value.fontWeight, w.DefaultFontFace));
        break;
    }
    EXPECT_EQ(stored, want.str()) << k.name;
    EXPECT_EQ(FindSettingKey(k.name), &k);
  }
  EXPECT_EQ(FindSettingKey("devnumfont"), nullptr) << "keys are case-sensitive";
}

}  // namespace
