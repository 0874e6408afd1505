/*
 * Checks the bytes CArchive uses for strings and numbers, by storing values and by loading
 * hand-written records. A string carries a length prefix of 1, 3 or 7 bytes, and a marker in the
 * prefix announces 16-bit text, which loading converts to code page 936. Records shorter than what
 * they announce end in CArchiveException.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Archive.h"

namespace {

std::vector<uint8_t> Stored(const CString& s) {
  CArchive ar(CArchive::store);
  ar << s;
  return ar.TakeBuffer();
}

TEST(ArchiveString, LengthPrefixGrowsAtTheClassLibraryThresholds) {
  struct Case {
    int length;
    std::vector<uint8_t> prefix;
  };
  // One byte holds lengths up to 254. 0xFF hands over to a 16-bit little-endian length, and 0xFFFF
  // there to a 32-bit one. 65534 already needs the long form because 0xFFFE is the marker for
  // 16-bit text. 70000 is 0x00011170, stored as 70 11 01 00.
  const Case cases[] = {
      {0, {0x00}},
      {254, {0xFE}},
      {255, {0xFF, 0xFF, 0x00}},
      {65533, {0xFF, 0xFD, 0xFF}},
      {65534, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
      {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    CString text(std::string(size_t(c.length), 'x'));
    std::vector<uint8_t> bytes = Stored(text);
    // Has to stop the test on failure, because the next line takes prefix.size() bytes from the
    // buffer.
    ASSERT_EQ(bytes.size(), c.prefix.size() + size_t(c.length));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(c.prefix.size())), c.prefix);

    CArchive in(CArchive::load, bytes);
    CString back;
    in >> back;
    EXPECT_EQ(back, text);
    EXPECT_EQ(in.Remaining(), 0u);
  }
}

TEST(ArchiveString, ReaderConvertsTheSixteenBitFormToCodePage936) {
  // 0xFF 0xFFFE announces 16-bit characters; then the length in characters.
  std::vector<uint8_t> bytes = {0xFF, 0xFE, 0xFF, 0x03, 'A', 0, 0x8B, 0x5B, 0x53, 0x4F};  // "A宋体"
  CArchive in(CArchive::load, bytes);
  CString s;
  in >> s;
  // U+5B8B and U+4F53 become two bytes each, so the three characters announced give a string of
  // five bytes.
  EXPECT_EQ(s.str(), std::string("A\xCB\xCE\xCC\xE5"));
}

TEST(ArchiveString, SixteenBitFormWithLongPrefix) {
  // Behind the marker the length grows by the same steps: 0xFF, then 00 01, which is 0x0100.
  std::vector<uint8_t> bytes = {0xFF, 0xFE, 0xFF, 0xFF, 0x00, 0x01};  // 256 characters
  for (int i = 0; i < 256; ++i) bytes.insert(bytes.end(), {uint8_t('a' + i % 26), 0});
  CArchive in(CArchive::load, bytes);
  CString s;
  in >> s;
  ASSERT_EQ(s.GetLength(), 256);
  // 27 % 26 = 1, the second letter of the second round.
  EXPECT_EQ(s[27], 'b');
}

TEST(ArchiveString, TruncatedRecordRaisesEndOfFile) {
  std::vector<uint8_t> bytes = Stored(CString(std::string(300, 'y')));
  // A length of 300 takes a three-byte prefix, so the cuts fall before the prefix, after its first
  // byte, inside the 16-bit length, and one byte short of the text.
  for (size_t cut : {size_t(0), size_t(1), size_t(2), bytes.size() - 1}) {
    SCOPED_TRACE(cut);
    CArchive in(CArchive::load, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(cut)));
    CString s;
    try {
      in >> s;
      FAIL() << "no exception";
    } catch (const CArchiveException& e) {
      EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
    }
  }
}

TEST(ArchiveString, AbsurdLengthPrefixFailsBeforeAllocating) {
  // Claims 4 GiB - 2 bytes (and twice that for the 16-bit form) with three bytes behind it.
  for (std::vector<uint8_t> bytes :
       {std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c'},
        std::vector<uint8_t>{0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 'a'}}) {
    CArchive in(CArchive::load, bytes);
    CString s;
    EXPECT_THROW(in >> s, CArchiveException);
    EXPECT_TRUE(s.IsEmpty());
  }
}

TEST(ArchiveNumbers, LittleEndianRoundTrip) {
  CArchive out(CArchive::store);
  out << int32_t(-2) << uint16_t(0xBEEF) << uint8_t(7) << 2.5;
  const std::vector<uint8_t>& b = out.Buffer();
  // The values lie back to back without padding, 15 bytes in all. -2 is 0xFFFFFFFE, so FE comes
  // first, and the 16-bit value starts at offset 4 with EF before BE.
  ASSERT_EQ(b.size(), 4u + 2 + 1 + 8);
  EXPECT_EQ(b[0], 0xFE);
  EXPECT_EQ(b[3], 0xFF);
  EXPECT_EQ(b[4], 0xEF);
  EXPECT_EQ(b[5], 0xBE);

  CArchive in(CArchive::load, out.Buffer());
  int32_t i;
  uint16_t w;
  uint8_t c;
  double d;
  in >> i >> w >> c >> d;
  EXPECT_EQ(i, -2);
  EXPECT_EQ(w, 0xBEEF);
  EXPECT_EQ(c, 7);
  EXPECT_EQ(d, 2.5);
  // All 15 bytes are used up, so one more read runs past the end.
  EXPECT_THROW(in >> i, CArchiveException);
}

TEST(ArchiveFile, WritesAndReadsBack) {
  std::string path = testing::TempDir() + "/archive.bin";
  CArchive out(CArchive::store);
  out << int32_t(1) << CString("settings");
  out.WriteToFile(path);
  CArchive in = CArchive::FromFile(path);
  int32_t v;
  CString s;
  in >> v >> s;
  EXPECT_EQ(v, 1);
  EXPECT_EQ(s, "settings");
  // A file that does not exist raises the same exception type as a short record.
  EXPECT_THROW(CArchive::FromFile(path + ".missing"), CArchiveException);
}

}  // namespace
