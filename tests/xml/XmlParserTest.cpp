// Parser of CXmlDocument: damaged inputs with their messages and trees, tokens, references,
// record storage, and the limits of the record format.
#include <gtest/gtest.h>

#include <string>

#include "tests/xml/XmlTreeWalk.h"
#include "xml/XmlDocument.h"
#include "tests/support/Printers.h"

using xmltest::CheckTree;
using xmltest::Describe;

TEST(XmlParser, NewDocumentIsEmptyWithEightRecords) {
  CXmlDocument doc;
  EXPECT_EQ(doc.GetError(), "Empty document");
  EXPECT_FALSE(doc.IsValid());
  EXPECT_EQ(doc.GetCapacity(), 8);
  EXPECT_EQ(doc.GetNextFree(), 1);
  EXPECT_EQ(doc.GetCurrentPosition(), 0);
  EXPECT_FALSE(doc.SetDocumentText(nullptr));
  EXPECT_EQ(doc.GetError(), "Empty document");
}

struct ParseCase {
  const char* input;
  const char* error;
  const char* tree;
  bool valid;
};
// The row's name in the test list.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << CaseName(c.input); }

class XmlParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(XmlParseTable, MessageAndTree) {
  const ParseCase& c = GetParam();
  CXmlDocument doc;
  EXPECT_EQ(doc.SetDocumentText(c.input), c.valid);
  EXPECT_EQ(doc.IsValid(), c.valid);
  EXPECT_EQ(std::string(doc.GetError().GetString()), c.error);
  EXPECT_EQ(Describe(doc), c.tree);
  EXPECT_EQ(CheckTree(doc), "");
  EXPECT_EQ(doc.GetCurrentPosition(), 0);
  EXPECT_EQ(doc.GetParentPosition(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, XmlParseTable,
    ::testing::Values(
        ParseCase{"<a><b/></a>", "", "a@0+11(3/4){b@3+4(4/0)}", true},
        ParseCase{"<a/><b/>", "Root element has sibling", "a@0+4(4/0) b@4+4(4/0)", false},
        ParseCase{"<a><b></a>", "End tag 'a' at offset 7 does not match start tag 'b' at offset 3",
                  "a@0+10(3/4){b@3+3(3/0)!}", false},
        ParseCase{"<a><b>", "Root element has sibling", "a@0+3(3/0)! b@3+3(3/0)!", false},
        ParseCase{"<a>", "Element 'a' at offset 0 not ended", "a@0+3(3/0)!", false},
        ParseCase{"<a></b></a>", "No start tag for end tag 'b' at offset 3", "a@0+11(3/4)", false},
        ParseCase{"<a><1/></a>", "Incorrect tag name character at offset 3", "a@0+11(3/4)", false},
        ParseCase{"<!-- x", "No root element", "", false},
        ParseCase{"plain a>b text", "No root element", "", false},
        ParseCase{"<a x='1>2'/>", "", "a@0+12(12/0)", true},
        ParseCase{"<a x=\"'\" y='\"'/>", "", "a@0+16(16/0)", true},
        ParseCase{"<a b=1/>", "Element 'a' at offset 0 not ended", "a@0+8(8/0)!", false},
        ParseCase{"<a />", "", "a@0+5(5/0)", true},
        ParseCase{"<a//>", "Element 'a' at offset 0 not ended", "a@0+5(5/0)!", false},
        // Unended elements: their children move up beside them, in order.
        ParseCase{"<r><a><b><c/></b><d></r>", "End tag 'r' at offset 21 does not match start tag 'd' at offset 17",
                  "r@0+24(3/4){a@3+3(3/0)! b@6+11(3/4){c@9+4(4/0)} d@17+3(3/0)!}", false},
        ParseCase{"<r><a><b/><c/>", "Root element has sibling", "r@0+3(3/0)! a@3+3(3/0)! b@6+4(4/0) c@10+4(4/0)",
                  false},
        // Markup around the root makes no records and no errors.
        ParseCase{"<?xml version=\"1.0\"?>\r\n<!DOCTYPE a [<!ELEMENT a (#PCDATA)> <!ATTLIST a x CDATA '>'>]>\r\n"
                  "<!-- c --><a><![CDATA[<b>]]>t&amp;<?pi x?><!NOTATION n SYSTEM 'x'></a>\r\n<!-- end -->",
                  "", "a@97+60(3/4)", true},
        ParseCase{"<a><!----></a>", "", "a@0+14(3/4)", true},
        // End-tag names match a start-tag name that goes on with one of " =/[]".
        ParseCase{"<a=b></a>", "", "a@0+9(5/4)", true},
        ParseCase{"<ab></a>", "No start tag for end tag 'a' at offset 4", "ab@0+4(4/0)!", false},
        ParseCase{"<A></a>", "No start tag for end tag 'a' at offset 3", "A@0+3(3/0)!", false},
        // Unterminated markup.
        ParseCase{"<a><!-- x</a>", "Comment at offset 3 unterminated", "a@0+3(3/0)!", false},
        ParseCase{"<a><![CDATA[x</a>", "CDATA Section at offset 3 unterminated", "a@0+3(3/0)!", false},
        ParseCase{"<a><?pi x", "Processing instruction at offset 3 unterminated", "a@0+3(3/0)!", false},
        ParseCase{"<a></a", "Element end tag at offset 3 unterminated", "a@0+3(3/0)!", false},
        ParseCase{"<a><b x='>'", "Element tag at offset 3 unterminated", "a@0+3(3/0)!", false},
        ParseCase{"<a><!DOCTYPE x", "Doctype at offset 3 unterminated", "a@0+3(3/0)!", false},
        ParseCase{"<a><!ENTITY x", "Doctype at offset 3 unterminated", "a@0+3(3/0)!", false},
        ParseCase{"<a><", "tag at offset 3 unterminated", "a@0+3(3/0)!", false},
        ParseCase{"<a><1 x", "tag at offset 3 unterminated", "a@0+3(3/0)!", false},
        // Bad characters after '<', "<!", "<!-" and "<![".
        ParseCase{"<a><!x></a>", "Incorrect ! tag at offset 3", "a@0+11(3/4)", false},
        ParseCase{"<a><!-x></a>", "Incorrect comment tag at offset 3", "a@0+12(3/4)", false},
        ParseCase{"<a><![x></a>", "Incorrect tag at offset 3", "a@0+12(3/4)", false},
        ParseCase{"<a><1<b/></a>", "Incorrect tag name character at offset 3", "a@0+13(3/4){b@5+4(4/0)}", false},
        // Inside a document type declaration an error closed by '>' is not reported; one cut
        // short by '<' is, at the offset of the last '>' met.
        ParseCase{"<!DOCTYPE a [<1>]><a/>", "", "a@18+4(4/0)", true},
        ParseCase{"<!DOCTYPE a [<!ELEMENT a ANY><1<a>]></a>", "Incorrect tag name character at offset 28",
                  "a@31+9(3/4)", false},
        ParseCase{"<r><!DOCTYPE a [<!ELEMENT a ANY><1<x></r>", "Incorrect tag name character at offset 31",
                  "r@0+41(3/4){x@34+3(3/0)!}", false},
        ParseCase{"<!DOCTYPE a [<!-- > -->]><a/>", "", "a@25+4(4/0)", true}));

TEST(XmlParser, FirstErrorIsKeptAndLaterOnesOnlyFlag) {
  CXmlDocument doc;
  EXPECT_FALSE(doc.SetDocumentText("<a></x><1/></y></a>"));
  EXPECT_EQ(doc.GetError(), "No start tag for end tag 'x' at offset 3");
  EXPECT_EQ(Describe(doc), "a@0+19(3/4)");
}

struct TokenCase {
  const char* text;
  int kind;
  int length;
  int flags;
  const char* name;
};

TEST(XmlScanner, TokenKindsLengthsAndNames) {
  const TokenCase cases[] = {
      {"<a b='1'>rest", CXmlDocument::kStartTag, 9, 0, "a"},
      {"<a/>", CXmlDocument::kStartTag, 4, CXmlDocument::kEmptyElementTag, "a"},
      {"<a x=\"y\"/>", CXmlDocument::kStartTag, 10, CXmlDocument::kEmptyElementTag, "a"},
      {"<a x=y/>", CXmlDocument::kStartTag, 8, 0, "a"},
      {"</a >x", CXmlDocument::kEndTag, 5, 0, ""},
      {"a>b", CXmlDocument::kTextToken, 2, 0, ""},
      {">b<", CXmlDocument::kTextToken, 2, 0, ""},
      {" \t\r\n<", CXmlDocument::kWhitespaceToken, 4, 0, ""},
      {"  x <", CXmlDocument::kTextToken, 4, 0, ""},
      {"  ", CXmlDocument::kWhitespaceToken, 2, 0, ""},
      {"<![CDATA[a]]b]]>c", CXmlDocument::kCDataSection, 16, 0, ""},
      {"<?target data?>", CXmlDocument::kProcessingInstruction, 15, 0, "target"},
      {"<!-- a -- b -->", CXmlDocument::kComment, 15, 0, ""},
      {"<!DOCTYPE r [<!ENTITY e 'v'>]>x", CXmlDocument::kDeclaration, 30, 0, ""},
      {"<!ELEMENT r ANY>", CXmlDocument::kDeclaration, 16, 0, ""},
      {"<1 x>", CXmlDocument::kErrorToken, 5, 0, "Incorrect tag name character at offset 0"},
      {"<1 x<a>", CXmlDocument::kErrorToken, 4, 0, "Incorrect tag name character at offset 0"},
      {"<!-- x", CXmlDocument::kErrorToken, 6, 0, "Comment at offset 0 unterminated"},
      {"\xB0\xA1<", CXmlDocument::kTextToken, 2, 0, ""},
  };
  for (const TokenCase& c : cases) {
    SCOPED_TRACE(c.text);
    ScanCursor cursor;
    cursor.text = c.text;
    MarkupToken token;
    EXPECT_EQ(CXmlDocument::ScanToken(cursor, token), c.kind);
    EXPECT_EQ(token.kind, c.kind);
    EXPECT_EQ(token.offset, 0);
    EXPECT_EQ(token.length, c.length);
    EXPECT_EQ(cursor.position, c.length);
    EXPECT_EQ(token.flags, c.flags);
    // An error token's message stands in its own field; the other kinds carry their name.
    const CString& named = c.kind == CXmlDocument::kErrorToken ? token.message : token.name;
    if (c.kind != CXmlDocument::kEndTag) { EXPECT_EQ(std::string(named.GetString()), c.name); }
  }
  ScanCursor cursor;
  cursor.text = "</ab cd>";
  MarkupToken token;
  ASSERT_EQ(CXmlDocument::ScanToken(cursor, token), CXmlDocument::kEndTag);
  EXPECT_EQ(cursor.nameStart, 2);
  EXPECT_EQ(cursor.nameEnd, 3);
  cursor.position = token.length;
  EXPECT_EQ(CXmlDocument::ScanToken(cursor, token), CXmlDocument::kEndOfText);
  EXPECT_EQ(token.kind, 0);
  EXPECT_EQ(token.length, 0);
}

TEST(XmlScanner, TokensWithoutANameLeaveNoneBehind) {
  // One token scanned again and again, as the parser does: a kind without a name never shows
  // the name of the token before it.
  ScanCursor cursor;
  cursor.text = "<a>t</a><?p x?> <!-- c --><!DOCTYPE d><1>";
  MarkupToken token;
  const struct {
    int kind;
    const char* name;
  } expected[] = {{CXmlDocument::kStartTag, "a"},
                  {CXmlDocument::kTextToken, ""},
                  {CXmlDocument::kEndTag, ""},
                  {CXmlDocument::kProcessingInstruction, "p"},
                  {CXmlDocument::kWhitespaceToken, ""},
                  {CXmlDocument::kComment, ""},
                  {CXmlDocument::kDeclaration, ""},
                  {CXmlDocument::kErrorToken, "Incorrect tag name character at offset 38"},
                  {CXmlDocument::kEndOfText, ""}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.kind);
    EXPECT_EQ(CXmlDocument::ScanToken(cursor, token), e.kind);
    const CString& named = e.kind == CXmlDocument::kErrorToken ? token.message : token.name;
    EXPECT_EQ(std::string(named.GetString()), e.name);
  }
}

TEST(XmlScanner, StrayLeadByteNeverHidesADelimiter) {
  // 0x81 followed by '<' is no character of the code page: the '<' stays markup.
  CXmlDocument doc;
  EXPECT_TRUE(doc.SetDocumentText("<a x=\"\x81\">\x81</a>"));
  EXPECT_EQ(Describe(doc), "a@0+14(9/4)");
  // A real two-byte character whose trail byte is '\\' is one character of a name.
  EXPECT_TRUE(doc.SetDocumentText("<\xD5\\x/>"));
  EXPECT_EQ(doc.ElementName(1), "\xD5\\x");
}

TEST(XmlDecode, References) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"&#65;", "A"},
      {"&#x41;", "A"},
      {"&#X41;", "&#X41;"},
      {"&#0;", "&#0;"},
      {"&#x;", "&#x;"},
      {"&copy;", "&copy;"},
      {"a&lt", "a&lt"},
      {"&lt;&amp;&gt;&apos;&quot;", "<&>'\""},
      {"&amp;lt;", "&lt;"},
      {"&#65601;", "A"},              // taken as a 16-bit code
      {"&#00000065;", "&#00000065;"},  // eight bytes before the ';'
      {"&#0000065;", "A"},
      {"&#x4E2D;", "\xD6\xD0"},       // converted to code page 936
      {"&#xD800;", "&#xD800;"},       // no character
      {"&#1a;", "&#1a;"},
      {"\xB0\xA1&gt;", "\xB0\xA1>"},
  };
  for (const auto& c : cases) EXPECT_EQ(std::string(CXmlDocument::DecodeEntities(c.in).GetString()), c.out) << c.in;
  EXPECT_EQ(CXmlDocument::DecodeEntities("&lt;x", 3), "&lt");
  EXPECT_EQ(CXmlDocument::DecodeEntities("&lt;x", 4), "<");
  EXPECT_EQ(CXmlDocument::DecodeEntities(nullptr), "");
}

namespace {

// A text of exactly `bytes` bytes with a root and `children` empty children.
std::string PaddedDocument(int children, int bytes) {
  std::string s = "<r>";
  for (int i = 0; i < children; ++i) s += "<e/>";
  s += "</r>";
  s.insert(3, size_t(bytes) - s.size(), ' ');
  return s;
}

}  // namespace

TEST(XmlRecords, TenThousandByteTextStartsWith164RecordsAndGrowsTo246) {
  CXmlDocument doc;
  std::string full = PaddedDocument(162, 10000);  // 163 elements: indices 1 to 163
  ASSERT_EQ(full.size(), 10000u);
  doc.SetDocumentText(full.c_str());
  EXPECT_EQ(doc.GetCapacity(), 164);
  EXPECT_EQ(doc.GetNextFree(), 164);
  std::string more = PaddedDocument(163, 10000);  // the 164th element finds the storage full
  EXPECT_TRUE(doc.SetDocumentText(more.c_str()));
  EXPECT_EQ(doc.GetCapacity(), 246);
  EXPECT_EQ(doc.GetNextFree(), 165);
  EXPECT_EQ(CheckTree(doc), "");
}

TEST(XmlRecords, OneGrowthAddsAtMostOneSegment) {
  // 10,000,000 bytes ask for 156,258 records, three segments' worth; a new document has one
  // segment, so the first parse stops at two full segments and the next one adds the third.
  std::string s = "<a/>" + std::string(9999996, ' ');
  CXmlDocument doc;
  ASSERT_EQ(doc.GetCapacity(), 8);
  EXPECT_TRUE(doc.SetDocumentText(s.c_str()));
  EXPECT_EQ(doc.GetCapacity(), 2 * CXmlDocument::kSegmentSize);
  EXPECT_TRUE(doc.SetDocumentText(s.c_str()));
  EXPECT_EQ(doc.GetCapacity(), 156258);
  EXPECT_EQ(Describe(doc), "a@0+4(4/0)");
}

TEST(XmlRecords, GrowthAcrossSegmentsKeepsEveryRecord) {
  std::string s = "<r>";
  const int children = 300000;  // more than four segments
  for (int i = 0; i < children; ++i) s += "<e/>";
  s += "</r>";
  CXmlDocument doc;
  ASSERT_TRUE(doc.SetDocumentText(s.c_str()));
  EXPECT_EQ(doc.GetNextFree(), children + 2);
  EXPECT_GE(doc.GetCapacity(), children + 2);
  EXPECT_EQ(CheckTree(doc), "");
  EXPECT_EQ(doc.GetRecord(children + 1).start, 3 + 4 * (children - 1));
  // The storage is reused and never shrinks.
  int capacity = doc.GetCapacity();
  EXPECT_TRUE(doc.SetDocumentText("<a/>"));
  EXPECT_EQ(doc.GetCapacity(), capacity);
  EXPECT_EQ(Describe(doc), "a@0+4(4/0)");
}

// The record format holds a start tag of 2^22 - 1 bytes, an end tag of 1023 and a depth of
// 65535. What it cannot hold is kept out of the tree and the text is not well-formed.
TEST(XmlLimits, OversizedStartTagStaysOutOfTheTree) {
  std::string s = "<r><a" + std::string(CXmlDocument::kMaxStartTagLength, ' ') + "></a><b/></r>";
  CXmlDocument doc;
  EXPECT_FALSE(doc.SetDocumentText(s.c_str()));
  EXPECT_EQ(doc.GetError(), "Element tag at offset 3 too long");
  int b = int(s.size()) - 8;
  EXPECT_EQ(Describe(doc), "r@0+" + std::to_string(s.size()) + "(3/4){b@" + std::to_string(b) + "+4(4/0)}");
  EXPECT_EQ(CheckTree(doc), "");

  std::string fits = "<a" + std::string(CXmlDocument::kMaxStartTagLength - 3, ' ') + ">";
  EXPECT_EQ(fits.size(), size_t(CXmlDocument::kMaxStartTagLength));
  EXPECT_TRUE(doc.SetDocumentText((fits + "</a>").c_str()));
  EXPECT_EQ(CXmlDocument::StartTagLength(doc.GetRecord(1)), CXmlDocument::kMaxStartTagLength);
  EXPECT_EQ(CXmlDocument::EndTagLength(doc.GetRecord(1)), 4);
}

TEST(XmlLimits, OversizedEndTagIsIgnored) {
  std::string s = "<r><a></a" + std::string(1100, ' ') + "><b/></r>";
  CXmlDocument doc;
  EXPECT_FALSE(doc.SetDocumentText(s.c_str()));
  EXPECT_EQ(doc.GetError(), "Element end tag at offset 6 too long");
  EXPECT_EQ(Describe(doc), "r@0+" + std::to_string(s.size()) + "(3/4){a@3+3(3/0)! b@" +
                               std::to_string(s.size() - 8) + "+4(4/0)}");
  EXPECT_EQ(CheckTree(doc), "");
}

TEST(XmlLimits, MillionDeepNestingParsesWithoutRecursion) {
  const int deep = 1000000;
  std::string s;
  s.reserve(size_t(deep) * 7);
  for (int i = 0; i < deep; ++i) s += "<a>";
  for (int i = 0; i < deep; ++i) s += "</a>";
  CXmlDocument doc;
  EXPECT_FALSE(doc.SetDocumentText(s.c_str()));
  const int recorded = CXmlDocument::kMaxDepth + 1;  // depths 0 to 65535
  EXPECT_EQ(doc.GetError().str(), "Element at offset " + std::to_string(3 * recorded) + " nested too deep");
  ASSERT_EQ(doc.GetNextFree(), recorded + 1);
  // Every recorded element is closed by its own end tag.
  const ElementRecord& deepest = doc.GetRecord(recorded);
  EXPECT_EQ(CXmlDocument::Depth(deepest), CXmlDocument::kMaxDepth);
  EXPECT_EQ(deepest.start, 3 * (recorded - 1));
  EXPECT_EQ(deepest.length, 7 * (deep - recorded) + 7);  // its too-deep content, then its end tag
  EXPECT_EQ(doc.GetRecord(1).length, int(s.size()));
  EXPECT_EQ(CheckTree(doc), "");
}

TEST(XmlLimits, MillionUnendedElementsParseInLinearTime) {
  const int deep = 1000000;
  std::string s;
  for (int i = 0; i < deep; ++i) s += "<a>";
  CXmlDocument doc;
  EXPECT_FALSE(doc.SetDocumentText(s.c_str()));
  EXPECT_EQ(doc.GetError(), "Root element has sibling");
  EXPECT_EQ(doc.GetNextFree(), CXmlDocument::kMaxDepth + 2);
  EXPECT_EQ(CheckTree(doc), "");  // all recorded elements now stand side by side at the top
}

// End tags met while more open elements stand than a short search walks: the same matches, the
// same messages and the same tree as with few open elements.
namespace {
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}
}  // namespace

TEST(XmlStrayEndTags, DeepStackGivesTheSameMatchesAndMessages) {
  const struct {
    const char* name;
    std::string input;
    std::string error;
  } cases[] = {
      {"stray run, then every element ends", "<r>" + Repeat("<a>", 40) + Repeat("</b>", 40) + Repeat("</a>", 40) + "</r>",
       "No start tag for end tag 'b' at offset 123"},
      {"stray, then pushes and pops go on", "<r>" + Repeat("<a>", 40) + "</zz>" + Repeat("<c></c>", 5) +
                                                Repeat("</a>", 40) + "</r>",
       "No start tag for end tag 'zz' at offset 123"},
      {"end tag matches a name that goes on with '['", "<r><p[q]>" + Repeat("<a>", 40) + "</p></r>",
       "End tag 'p' at offset 130 does not match start tag 'a' at offset 126"},
      {"innermost of two matches", "<r><b>" + Repeat("<a>", 20) + "<b=1>" + Repeat("<a>", 20) + "</b></r>",
       "End tag 'b' at offset 132 does not match start tag 'a' at offset 128"},
      {"longer end tag name matches nothing", "<r>" + Repeat("<a>", 40) + "</ab>" + Repeat("</a>", 40) + "</r>",
       "No start tag for end tag 'ab' at offset 123"},
      {"name with '=' matched whole and in part", "<r><x=y]z>" + Repeat("<a>", 40) + "</x=y>" + "</r>",
       "End tag 'x=y' at offset 131 does not match start tag 'a' at offset 127"},
      {"empty end tag name", "<r>" + Repeat("<a>", 40) + "</>" + Repeat("</a>", 40) + "</r>",
       "No start tag for end tag '' at offset 123"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CXmlDocument doc;
    EXPECT_FALSE(doc.SetDocumentText(c.input.c_str()));
    EXPECT_EQ(doc.GetError().str(), c.error);
    EXPECT_EQ(CheckTree(doc), "");
    EXPECT_EQ(doc.GetRecord(1).length, int(c.input.size())) << "the root ends with the last end tag";
  }
  // Every element of the stray run ends with its own end tag.
  CXmlDocument doc;
  const std::string run = "<r>" + Repeat("<a>", 40) + Repeat("</b>", 40) + Repeat("</a>", 40) + "</r>";
  doc.SetDocumentText(run.c_str());
  for (int i = 0; i < 40; ++i) {
    const ElementRecord& a = doc.GetRecord(i + 2);
    EXPECT_EQ(a.start, 3 + 3 * i);
    EXPECT_EQ(a.start + a.length, 283 + 4 * (40 - i)) << i;
    EXPECT_EQ(a.flags & CXmlDocument::kNoEndTag, 0);
  }
  // The innermost match is b=1: the 20 elements inside it are unended, those outside it ended.
  const std::string two = "<r><b>" + Repeat("<a>", 20) + "<b=1>" + Repeat("<a>", 20) + "</b></r>";
  doc.SetDocumentText(two.c_str());
  EXPECT_EQ(doc.GetNextFree(), 44);
  EXPECT_EQ(doc.GetRecord(23).length, 132 - 1 + 4 - 66);          // b=1 ends with </b>
  EXPECT_NE(doc.GetRecord(43).flags & CXmlDocument::kNoEndTag, 0);  // the innermost a
  EXPECT_NE(doc.GetRecord(3).flags & CXmlDocument::kNoEndTag, 0);   // the outer a's: unended at </r>
  EXPECT_EQ(doc.GetRecord(2).flags & CXmlDocument::kNoEndTag, CXmlDocument::kNoEndTag);  // b itself
}
