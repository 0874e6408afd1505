/*
 * Checks CString formatting and buffer access, and the conversions between code page 936, UTF-8
 * and UTF-16.
 */
#include <gtest/gtest.h>

#include "platform/Codepage.h"
#include "platform/CString.h"

namespace {

TEST(CStringFormat, GrowsToAnyLength) {
  CString s;
  // Percent signs in the arguments are plain text and are not expanded again.
  s.Format("%s%d%s", "%0.", 2, "f");
  EXPECT_EQ(s, "%0.2f");
  CString big;
  big.Format("%0.300f", 1.0);
  // One digit, the point and 300 decimals make 302.
  EXPECT_EQ(big.GetLength(), 302);
  CString huge;
  huge.Format("%s|%s", std::string(100000, 'a').c_str(), "end");
  EXPECT_EQ(huge.GetLength(), 100004);
  EXPECT_EQ(huge.Right(3), "end");
}

TEST(CStringBasics, ConcatenationComparisonAndBuffers) {
  CString a("FIC101");
  CString b = a + ".HH";
  EXPECT_EQ(b, "FIC101.HH");
  EXPECT_TRUE(b != a);
  EXPECT_FALSE(b.IsEmpty());
  EXPECT_TRUE(CString().IsEmpty());
  EXPECT_EQ(CString(nullptr), "");
  EXPECT_EQ(b.Find(".HH"), 6);
  EXPECT_EQ(b.Mid(3, 3), "101");

  char* p = a.GetBuffer(16);
  strcpy(p, "x");
  // ReleaseBuffer measures the text again up to its terminating zero, so the length drops from 6
  // to 1.
  a.ReleaseBuffer();
  EXPECT_EQ(a, "x");
}

TEST(CodePage936, ConvertsBothWaysAndStepsOverWholeCharacters) {
  std::string song = cp936::FromUtf8("宋体");
  EXPECT_EQ(song, "\xCB\xCE\xCC\xE5");
  EXPECT_EQ(cp936::ToUtf8(song), "宋体");
  EXPECT_EQ(cp936::ToUtf16("A\xCB\xCE"), std::u16string(u"A宋"));
  EXPECT_EQ(cp936::FromUtf16(u"报警"), cp936::FromUtf8("报警"));

  // The trail byte 0x5C is a backslash in ASCII; stepping must not stop on it.
  std::string text = cp936::FromUtf8("表");  // B1 ED
  std::string withBackslashTrail = "\x81\x5C";
  EXPECT_EQ(cp936::CharLength(withBackslashTrail.c_str()), 2);
  EXPECT_EQ(cp936::CharLength(text.c_str()), 2);
  EXPECT_EQ(cp936::CharLength("a"), 1);
  // A lead byte at the very end is a character of its own.
  EXPECT_EQ(cp936::CharLength("\x81"), 1);
}

TEST(CodePage936, UnconvertibleInputBecomesQuestionMarks) {
  // The literal is split because a hex escape takes every hex digit after it, and "b" is one.
  EXPECT_EQ(cp936::FromUtf8("a\xFF" "b"), "a?b");
  // Four UTF-8 bytes, or two UTF-16 units, still give a single question mark.
  EXPECT_EQ(cp936::FromUtf8("😀"), "?");
}

}  // namespace
