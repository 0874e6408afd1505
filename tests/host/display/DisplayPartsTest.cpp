// The host display parts: display files and settings documents.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/app/HostApp.h"
#include "host/app/ModuleLibrary.h"
#include "host/display/Display.h"
#include "host/display/DisplayFile.h"
#include "host/display/SettingsRecord.h"
#include "host/session/Commands.h"
#include "xml/XmlDocument.h"
#include "tests/host/display/ModuleDisplay.h"

namespace orv {
namespace {

TEST(DisplayFileTest, RoundTripsAndFindsEveryCut) {
  DisplayFileData data;
  data.objects.push_back({"OrvantideIndication", RECT{1, 2, 3, 4}, {9, 8, 7, 6, 5}, 0});
  data.objects.push_back({"OrvantideIndication", RECT{-5, 0, 10, 17}, {}, 0});
  data.scripts = {{{-1, ""}, "display(\"FIC101_H.drw\")"}, {{1, "\xC7\xF7"}, "display(\"b\")"}};
  const std::vector<uint8_t> bytes = EncodeDisplayFile(data);
  Result<DisplayFileData> back = ParseDisplayFile(bytes);
  ASSERT_TRUE(back.ok()) << back.error().Describe();
  ASSERT_EQ(back->objects.size(), 2u);
  EXPECT_EQ(back->objects[0].record, data.objects[0].record);
  EXPECT_EQ(back->objects[1].rect.left, -5);
  EXPECT_EQ(back->scripts, data.scripts);
  // Every shorter prefix is an error, never a crash or a success.
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + ptrdiff_t(n));
    Result<DisplayFileData> r = ParseDisplayFile(cut);
    EXPECT_FALSE(r.ok()) << n;
    if (!r.ok()) {
      EXPECT_LE(r.error().offset, int64_t(n));
    }
  }
}

TEST(DisplayFileTest, AScriptMustBelongToAnObjectOfTheDisplay) {
  DisplayFileData data;
  data.objects.push_back({"T", RECT{1, 2, 3, 4}, {1}, 0});
  data.scripts = {{{1, "n"}, "display(\"x\")"}};  // only object 0 exists
  Result<DisplayFileData> bad = ParseDisplayFile(EncodeDisplayFile(data));
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().message.find("script 0 belongs to object 1, which is not on the display"), std::string::npos)
      << bad.error().message;
  // The object index is inside the checksum: a flipped index is found.
  data.scripts = {{{0, "n"}, "display(\"x\")"}};
  std::vector<uint8_t> bytes = EncodeDisplayFile(data);
  const size_t index = bytes.size() - 4 - 12 - 4 - 1 - 4 - 4;  // crc, source, its length, name, its length, index
  ASSERT_EQ(bytes[index], 0u);
  bytes[index] = 0xFF, bytes[index + 1] = 0xFF, bytes[index + 2] = 0xFF, bytes[index + 3] = 0xFF;  // -1
  Result<DisplayFileData> flipped = ParseDisplayFile(bytes);
  ASSERT_FALSE(flipped.ok());
  EXPECT_NE(flipped.error().message.find("script 0 fails its checksum"), std::string::npos) << flipped.error().message;
}

TEST(DisplayFileTest, ReadsFormatOneWithoutScriptsAndChecksTheScripts) {
  DisplayFileData data;
  data.objects.push_back({"T", RECT{1, 2, 3, 4}, {1, 2, 3}, 0});
  std::vector<uint8_t> one = EncodeDisplayFile(data);
  one[8] = 1;
  one.resize(one.size() - 4);  // a version 1 file ends after its objects
  Result<DisplayFileData> old = ParseDisplayFile(one);
  ASSERT_TRUE(old.ok()) << old.error().Describe();
  EXPECT_EQ(old->objects.size(), 1u);
  EXPECT_TRUE(old->scripts.empty());

  data.scripts = {{{0, "n"}, "display(\"x\")"}};
  std::vector<uint8_t> flipped = EncodeDisplayFile(data);
  flipped[flipped.size() - 6] ^= 0x01;  // inside the source
  Result<DisplayFileData> bad = ParseDisplayFile(flipped);
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().message.find("script 0 fails its checksum"), std::string::npos) << bad.error().message;
}

TEST(DisplayFileTest, ImplausibleCountsAndLengthsAreRefused) {
  DisplayFileData data;
  data.objects.push_back({"T", RECT{}, {1, 2, 3}, 0});
  std::vector<uint8_t> bytes = EncodeDisplayFile(data);
  std::vector<uint8_t> count = bytes;
  count[12] = 0xFF, count[13] = 0xFF, count[14] = 0xFF, count[15] = 0x7F;
  EXPECT_NE(ParseDisplayFile(count).error().message.find("implausible"), std::string::npos);
  std::vector<uint8_t> length = bytes;
  length[16 + 2 + 1 + 16] = 0xFF;  // record length
  EXPECT_NE(ParseDisplayFile(length).error().message.find("announces a record"), std::string::npos);
}

TEST(SettingsRecordTest, EditsAnAttributeByItsKeyWithMarkupEscaped) {
  std::string doc = "<?xml version=\"1.0\"?>\r\n<XML Title=\"Indication\" devNumFont=\"00\" DevNum=\"T\"></XML>\r\n";
  EXPECT_TRUE(SetDocumentAttribute(doc, "Title", "a<b&\"c\"").ok());
  EXPECT_NE(doc.find("Title=\"a&lt;b&amp;&quot;c&quot;\""), std::string::npos) << doc;
  EXPECT_FALSE(SetDocumentAttribute(doc, "devnumfont", "1").ok()) << "keys are case-sensitive";
  EXPECT_FALSE(SetDocumentAttribute(doc, "Dev", "1").ok()) << "whole keys only";
  EXPECT_EQ(DocumentSetting(doc, "Title"), "a<b&\"c\"");
  EXPECT_EQ(DocumentSetting(doc, "DevNum"), "T") << "the other keys stay as they were";

  SettingsRecord record{1, doc};
  Result<SettingsRecord> back = DecodeSettingsRecord(EncodeSettingsRecord(record));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->documentAnsi, doc);
  std::vector<uint8_t> cut = EncodeSettingsRecord(record);
  cut.resize(cut.size() - 3);
  EXPECT_FALSE(DecodeSettingsRecord(cut).ok());
}

TEST(SettingsRecordTest, AValueTheRecordCannotHoldIsRefusedAndChangesNothing) {
  std::string doc = "<?xml version=\"1.0\"?>\r\n<XML Title=\"Indication\" Unit=\"%\"></XML>\r\n";
  const std::string before = doc;
  Status status = SetDocumentAttribute(doc, "Title", std::string(1000000, '&'));  // 5 MB escaped
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().message.find("'Title' is too long"), std::string::npos) << status.error().message;
  EXPECT_EQ(doc, before);
  EXPECT_TRUE(SetDocumentAttribute(doc, "Title", std::string(100000, '&')).ok());  // half a megabyte fits
}

// The object itself judges the last bytes: a real written out in full can carry the start tag
// past the record's limit on the next save.
class OversizeSettings : public test::ModuleDisplayTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LoadDisplay());
    ASSERT_NE(display->Add(), nullptr);
  }

  // A title that leaves the start tag ten bytes short of the limit; MHH 1e300 then takes the
  // saved start tag three hundred bytes past it.
  std::vector<std::pair<std::string, std::string>> FillingChanges() {
    Result<SettingsRecord> record = display->Settings(0);
    const std::string& doc = record->documentAnsi;
    const size_t begin = doc.find("<XML"), end = doc.find('>', begin);
    const size_t others = end - begin + 1 - std::string("Indication").size();
    const size_t title = size_t(CXmlDocument::kMaxStartTagLength) - 10 - others;
    return {{"Title", std::string(title, 'x')}, {"MHH", "1e300"}};
  }

  std::string Title() { return DocumentSetting(display->Settings(0)->documentAnsi, "Title"); }
};

TEST_F(OversizeSettings, SetRefusesAValueTheObjectCannotSaveAndKeepsItsSettings) {
  auto refused = SetSettings(*display, 0, {{"Title", std::string(1000000, '&')}});
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message.find("'Title' is too long"), std::string::npos) << refused.error().message;
  EXPECT_EQ(Title(), "Indication");

  auto grown = SetSettings(*display, 0, FillingChanges());
  ASSERT_FALSE(grown.ok());
  EXPECT_NE(grown.error().message.find("does not fit in the settings record"), std::string::npos)
      << grown.error().message;
  EXPECT_EQ(Title(), "Indication");
  EXPECT_EQ(DocumentSetting(display->Settings(0)->documentAnsi, "MHH"), "95.000000");
}

TEST_F(OversizeSettings, ASaveThatWouldDropASettingFailsAndLeavesTheFileAlone) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("orvantide-oversize-" + std::to_string(getpid()) + ".orvd");
  ASSERT_TRUE(display->SaveFile(path.string()).ok());
  auto read = [&] {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const std::string before = read();

  const auto changes = FillingChanges();
  Result<SettingsRecord> record = display->Settings(0);
  for (const auto& [key, value] : changes) ASSERT_TRUE(SetDocumentAttribute(record->documentAnsi, key, value).ok());
  ASSERT_TRUE(display->LoadSettings(0, record.value()).ok());  // the object takes it as it stands
  EXPECT_FALSE(display->Settings(0).ok());  // it cannot give its settings back either

  Status saved = display->SaveFile(path.string());
  ASSERT_FALSE(saved.ok());
  EXPECT_NE(saved.error().message.find("object 0: saving failed: the setting "), std::string::npos) << saved.error().message;
  EXPECT_NE(saved.error().message.find(" does not fit in the settings record"), std::string::npos) << saved.error().message;
  EXPECT_EQ(read(), before);
  std::filesystem::remove(path);
}


}  // namespace
}  // namespace orv
