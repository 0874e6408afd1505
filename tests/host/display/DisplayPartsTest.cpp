// The host display parts: display files and settings documents.
#include <gtest/gtest.h>

#include "host/display/DisplayFile.h"
#include "host/display/SettingsRecord.h"

namespace orv {
namespace {

TEST(DisplayFileTest, RoundTripsAndFindsEveryCut) {
  DisplayFileData data;
  data.objects.push_back({"OrvantideIndication", RECT{1, 2, 3, 4}, {9, 8, 7, 6, 5}, 0});
  data.objects.push_back({"OrvantideIndication", RECT{-5, 0, 10, 17}, {}, 0});
  data.scripts = {{"", "display(\"FIC101_H.drw\")"}, {"\xC7\xF7", "display(\"b\")"}};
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

  data.scripts = {{"n", "display(\"x\")"}};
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
  auto attributes = DocumentAttributes(doc);
  ASSERT_EQ(attributes.size(), 3u);
  EXPECT_EQ(UnescapeMarkup(attributes[0].second), "a<b&\"c\"");

  SettingsRecord record{1, doc};
  Result<SettingsRecord> back = DecodeSettingsRecord(EncodeSettingsRecord(record));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->documentAnsi, doc);
  std::vector<uint8_t> cut = EncodeSettingsRecord(record);
  cut.resize(cut.size() - 3);
  EXPECT_FALSE(DecodeSettingsRecord(cut).ok());
}

}  // namespace
}  // namespace orv
