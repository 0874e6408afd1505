// Navigation, attribute access and the in-place writer of CXmlDocument.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/xml/XmlTreeWalk.h"
#include "xml/XmlDocument.h"
#include "tests/support/Printers.h"

using xmltest::CheckTree;
using xmltest::Describe;
using xmltest::Flatten;

namespace {

// The edited tree must be exactly the tree that a new parse of the edited text builds.
::testing::AssertionResult MatchesReparse(const CXmlDocument& doc) {
  // The links are checked first because Flatten follows them, and because CheckTree names the
  // exact rule that broke.
  std::string problem = CheckTree(doc);
  if (!problem.empty()) return ::testing::AssertionFailure() << problem;
  CXmlDocument fresh;
  // The result is ignored: texts with no root or with several are compared as well, and their
  // parse returns false.
  fresh.SetDocumentText(doc.GetDocumentText());
  if (Flatten(fresh) != Flatten(doc))
    return ::testing::AssertionFailure() << "edited: " << Describe(doc) << "\nparsed: " << Describe(fresh);
  return ::testing::AssertionSuccess();
}

// A text without any element. It ends in a line break, so the first element added to it starts on
// its own line.
const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

// The text SetAttribute writes for a number into "<a/>", or "<refused>".
template <class Number>
std::string Written(Number value) {
  CXmlDocument doc;
  doc.SetDocumentText("<a/>");
  // SetAttribute refuses to work while there is no current element, even when it is given a valid
  // index.
  doc.FindNextElement("a");
  if (!doc.SetAttribute(1, "v", value)) return "<refused>";
  return doc.GetAttribute(1, "v").str();
}

}  // namespace

TEST(XmlWriter, SettingsDocumentSequence) {
  CXmlDocument doc;
  // The parse fails for want of a root element, yet the document stays usable: the element added
  // next becomes its root.
  EXPECT_FALSE(doc.SetDocumentText(kDeclaration));
  EXPECT_EQ(doc.GetError(), "No root element");
  ASSERT_TRUE(doc.AddElement("XML", "", 0));
  const int e = doc.GetCurrentPosition();
  EXPECT_TRUE(doc.SetAttribute(e, "Version", 1));
  EXPECT_TRUE(doc.SetAttribute(e, "FColor", 0));
  // Bytes above 0x7F must reach the text unchanged, neither escaped nor converted.
  EXPECT_TRUE(doc.SetAttribute(e, "Title", "PID\xCA\xD6\xB2\xD9\xC6\xF7"));
  EXPECT_TRUE(doc.SetAttribute(e, "MHH", 12.5));
  EXPECT_TRUE(doc.SetAttribute(e, "ML", -0.25));
  EXPECT_TRUE(doc.SetAttribute(e, "Decimal", -3));
  EXPECT_TRUE(doc.SetAttribute(e, "Unit", "<&>'\""));
  // Reals carry six decimals, integers none, and the value of Unit has both kinds of quote
  // escaped. Empty data, unlike null data, gives the element a separate end tag.
  EXPECT_EQ(doc.GetDocumentText().str(),
            std::string(kDeclaration) +
                "<XML Version=\"1\" FColor=\"0\" Title=\"PID\xCA\xD6\xB2\xD9\xC6\xF7\" MHH=\"12.500000\" "
                "ML=\"-0.250000\" Decimal=\"-3\" Unit=\"&lt;&amp;&gt;&apos;&quot;\"></XML>\r\n");
  EXPECT_TRUE(MatchesReparse(doc));
  // The error text of the last parse stays as it was: edits report nothing.
  EXPECT_EQ(doc.GetError(), "No root element");

  // A second document reads the text back, so the escapes written above must decode to the
  // original values.
  CXmlDocument load;
  ASSERT_TRUE(load.SetDocumentText(doc.GetDocumentText()));
  ASSERT_TRUE(load.FindNextElement("XML"));
  const int x = load.GetCurrentPosition();
  EXPECT_EQ(load.GetAttribute(x, "Unit"), "<&>'\"");
  EXPECT_EQ(load.GetAttribute(x, "MHH"), "12.500000");
  EXPECT_EQ(load.GetAttribute(x, "Title"), "PID\xCA\xD6\xB2\xD9\xC6\xF7");
  // A missing attribute reads as an empty string, the same as one that is present but empty.
  EXPECT_EQ(load.GetAttribute(x, "Missing"), "");
}

TEST(XmlWriter, ElementWithoutDataTakesAttributesBeforeTheSlash) {
  CXmlDocument doc;
  doc.SetDocumentText(kDeclaration);
  // Null data asks for an empty-element tag, where "" would give "<XML></XML>".
  ASSERT_TRUE(doc.AddElement("XML", nullptr, 0));
  EXPECT_EQ(doc.GetDocumentText().str(), std::string(kDeclaration) + "<XML/>\r\n");
  doc.SetAttribute(doc.GetCurrentPosition(), "a", 1);
  EXPECT_EQ(doc.GetDocumentText().str(), std::string(kDeclaration) + "<XML a=\"1\"/>\r\n");
  // With this option the attribute set next must land before the space, giving b="2" and then "
  // />".
  ASSERT_TRUE(doc.AddElement("Y", nullptr, CXmlDocument::kSpaceBeforeSlash));
  doc.SetAttribute(doc.GetCurrentPosition(), "b", "2");
  EXPECT_EQ(doc.GetDocumentText().str(), std::string(kDeclaration) + "<XML a=\"1\"/>\r\n<Y b=\"2\" />\r\n");
  EXPECT_TRUE(MatchesReparse(doc));
}

TEST(XmlWriter, NumberForms) {
  // Reals are written in plain decimal form with six places and no exponent, even for 1e20.
  const struct {
    double value;
    const char* text;
  } reals[] = {{12.5, "12.500000"}, {-0.25, "-0.250000"}, {0.0, "0.000000"}, {1e20, "100000000000000000000.000000"}};
  for (const auto& c : reals) EXPECT_EQ(Written(c.value), c.text);
  // INT32_MIN is included because its magnitude does not fit in an int, so negating it first would
  // overflow.
  const struct {
    int value;
    const char* text;
  } ints[] = {{0, "0"}, {42, "42"}, {-7, "-7"}, {INT32_MIN, "-2147483648"}};
  for (const auto& c : ints) EXPECT_EQ(Written(c.value), c.text);
  // A huge real is written in full, not cut.
  EXPECT_EQ(Written(1e300).size(), 301u + 7);
}

TEST(XmlWriter, ReplacingAnAttributeKeepsItsPlace) {
  // Each row gives a tag, the attribute to set, its new value and the text expected. A replaced
  // value is always put in double quotes, while blanks around its '=' and the other attributes
  // stay as they were. A bare name gains a value in place. A name not found in full, such as
  // Version beside Versions and Ver, is added after the last attribute and before any white space
  // that precedes the tag's close.
  const struct {
    const char* input;
    const char* name;
    const char* value;
    const char* output;
  } cases[] = {
      {"<a x='1' y=\"2\" z=3/>", "x", "9", "<a x=\"9\" y=\"2\" z=3/>"},
      {"<a x='1' y=\"2\" z=3/>", "y", "", "<a x='1' y=\"\" z=3/>"},
      {"<a x='1' y=\"2\" z=3 />", "z", "9", "<a x='1' y=\"2\" z=\"9\" />"},
      {"<a x='1' y=\"2\" z=3 />", "w", "9", "<a x='1' y=\"2\" z=3 w=\"9\" />"},
      {"<a z=3/>", "z", "9", "<a z=\"9\">"},  // an unquoted value runs to '>'

      {"<a x = '1' >t</a>", "x", "22", "<a x = \"22\" >t</a>"},
      {"<a b c/>", "b", "v", "<a b=\"v\" c/>"},
      {"<a b c />", "c", "v", "<a b c=\"v\" />"},
      {"<a Versions='1' Ver='2'/>", "Version", "3", "<a Versions='1' Ver='2' Version=\"3\"/>"},
      {"<a\r\n>x</a>", "n", "1", "<a n=\"1\"\r\n>x</a>"},
      {"<a>", "n", "1", "<a n=\"1\">"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    CXmlDocument doc;
    doc.SetDocumentText(c.input);
    ASSERT_TRUE(doc.FindNextElement("a"));
    // In the row "<a z=3/>" the old value is "3/", so replacing it removes the slash as well and
    // leaves an ordinary start tag.
    ASSERT_TRUE(doc.SetAttribute(doc.GetCurrentPosition(), c.name, c.value));
    EXPECT_EQ(doc.GetDocumentText(), c.output);
    EXPECT_EQ(doc.GetAttribute(doc.GetCurrentPosition(), c.name), c.value);
    EXPECT_EQ(CheckTree(doc), "");
  }
}

TEST(XmlWriter, ReadingAttributes) {
  CXmlDocument doc;
  // Covers both kinds of quote, an attribute without a value, an unquoted value holding a slash,
  // and blanks around '='. The parse gives a record 1 and b record 2.
  ASSERT_TRUE(doc.SetDocumentText("<a Version='1' bare q=\"&lt;&#65;&amp;amp;\" u=x/y w = ' s '><b c='d'/></a>"));
  EXPECT_EQ(doc.GetAttribute(1, "Version"), "");  // no current element yet
  ASSERT_TRUE(doc.FindNextElement("a"));
  // References are decoded once only: "&lt;&#65;&amp;amp;" becomes "<A&amp;", not "<A&". A bare
  // attribute reads as its own name, and a name asked for with a trailing '=' still matches.
  // Neither the tag name nor an attribute of a child counts as an attribute of the element.
  const struct {
    const char* name;
    const char* value;
  } cases[] = {{"Version", "1"}, {"Ver", ""},   {"Versions", ""}, {"bare", "bare"}, {"q", "<A&amp;"},
               {"u", "x/y"},     {"w", " s "}, {"c", ""},        {"Version=", "1"}, {"a", ""}};
  for (const auto& c : cases) EXPECT_EQ(doc.GetAttribute(1, c.name), c.value) << c.name;
  // The document record, a null name and an index past the last record all read as empty.
  EXPECT_EQ(doc.GetAttribute(0, "Version"), "");
  EXPECT_EQ(doc.GetAttribute(1, nullptr), "");
  EXPECT_EQ(doc.GetAttribute(99, "Version"), "");
  // Once some element is current, any valid index can be read; here a is current while b is asked.
  EXPECT_EQ(doc.GetAttribute(2, "c"), "d");
}

TEST(XmlWriter, FindNextElementWalksSiblingsByName) {
  CXmlDocument doc;
  // There is no current element, so each AddElement puts its element after what is already there,
  // side by side with r.
  doc.SetDocumentText("<r/>");
  ASSERT_TRUE(doc.AddElement("item", nullptr, 0));
  ASSERT_TRUE(doc.AddElement("other", nullptr, 0));
  ASSERT_TRUE(doc.AddElement("item", nullptr, 0));
  CXmlDocument load;
  // A fresh load has no current element, so its search begins at the first top-level element.
  load.SetDocumentText(doc.GetDocumentText());
  // Names are compared whole; the start of a name is not enough.
  EXPECT_FALSE(load.FindNextElement("it"));
  ASSERT_TRUE(load.FindNextElement("item"));
  // "<r/>" takes bytes 0 to 3. "<item/>" and its line break take 9 bytes and "<other/>" with its
  // own takes 10, so the items start at 4 and 23.
  EXPECT_EQ(load.GetRecord(load.GetCurrentPosition()).start, 4);
  ASSERT_TRUE(load.FindNextElement("item"));
  EXPECT_EQ(load.GetRecord(load.GetCurrentPosition()).start, 23);
  const int last = load.GetCurrentPosition();
  // A failed search must leave the current element alone, so that a caller can go on from it.
  EXPECT_FALSE(load.FindNextElement("item"));
  EXPECT_EQ(load.GetCurrentPosition(), last);
  CXmlDocument any;
  any.SetDocumentText(doc.GetDocumentText());
  // A null or empty name accepts whichever element comes next.
  ASSERT_TRUE(any.FindNextElement(nullptr));
  EXPECT_EQ(any.ElementName(any.GetCurrentPosition()), "r");
  ASSERT_TRUE(any.FindNextElement(""));
  EXPECT_EQ(any.ElementName(any.GetCurrentPosition()), "item");
}

// One step of an edit sequence. Here a is the name to find, add or set, and b is the data of a new
// element or the value of the attribute; options matter to 'A' alone.
struct Op {
  char kind;  // 'F' find, 'A' add element, 'S' set attribute on the current element
  const char* a;
  const char* b;
  int options;
};

// One table row: the starting text, the steps run on it in order, and the exact text expected
// after the last.
struct EditCase {
  const char* input;
  std::vector<Op> ops;
  const char* output;
};
// The row's name in the test list.
void PrintTo(const EditCase& c, std::ostream* os) { *os << CaseName(c.input) << " -> " << CaseName(c.output); }

// Carries no state, so each row runs as its own test on its own document.
class XmlEditTable : public ::testing::TestWithParam<EditCase> {};

TEST_P(XmlEditTable, TextAndTreeAfterEachStep) {
  const EditCase& c = GetParam();
  CXmlDocument doc;
  doc.SetDocumentText(c.input);
  for (const Op& op : c.ops) {
    // A kind other than 'F' or 'A' is run as an attribute edit.
    bool ok = op.kind == 'F'   ? doc.FindNextElement(op.a)
              : op.kind == 'A' ? doc.AddElement(op.a, op.b, op.options)
                               : doc.SetAttribute(doc.GetCurrentPosition(), op.a, op.b);
    ASSERT_TRUE(ok) << op.kind << " " << op.a;
    // Compared after each step rather than once at the end, so that a failure names the step that
    // broke the tree.
    ASSERT_TRUE(MatchesReparse(doc)) << op.kind << " " << op.a;
  }
  EXPECT_EQ(doc.GetDocumentText(), c.output);
}

constexpr int kChild = CXmlDocument::kAddAsChild;
constexpr int kBefore = CXmlDocument::kInsertBefore;

// Adding a child leaves the parent current, so a later 'S' still edits the parent; adding a
// sibling makes the new element current. A child goes after the child added last, or before it
// with kBefore. When no child was added yet, it goes last, or with kBefore directly behind the
// parent's start tag. An empty-element parent is first split into two tags: "<p/>" with child c
// becomes "<p>", "<c/>" and "</p>", each on its own line.
INSTANTIATE_TEST_SUITE_P(
    Sequences, XmlEditTable,
    ::testing::Values(
        // Under an empty-element tag, a hollow element and an element never ended.
        EditCase{"<p/>", {{'F', "p", 0, 0}, {'A', "c", nullptr, kChild}}, "<p>\r\n<c/>\r\n</p>"},
        EditCase{"<p x='1' />", {{'F', "p", 0, 0}, {'A', "c", "d", kChild}}, "<p x='1' >\r\n<c>d</c>\r\n</p>"},
        EditCase{"<p></p>", {{'F', "p", 0, 0}, {'A', "c", nullptr, kChild}}, "<p>\r\n<c/>\r\n</p>"},
        EditCase{"<p x>", {{'F', "p", 0, 0}, {'A', "c", nullptr, kChild}}, "<p x>\r\n<c/>\r\n</p>"},
        EditCase{"<p/>",
                 {{'F', "p", 0, 0}, {'A', "c", nullptr, kChild}, {'A', "d", nullptr, kChild}, {'S', "k", "v", 0}},
                 "<p k=\"v\">\r\n<c/>\r\n<d/>\r\n</p>"},
        // Last, after the reference, before it, and first.
        EditCase{"<r>\r\n<a/>\r\n</r>",
                 {{'F', "r", 0, 0}, {'A', "b", nullptr, kChild}, {'A', "c", nullptr, kChild}},
                 "<r>\r\n<a/>\r\n<b/>\r\n<c/>\r\n</r>"},
        EditCase{"<r>\r\n<a/>\r\n</r>",
                 {{'F', "r", 0, 0}, {'A', "z", nullptr, kChild | kBefore}, {'A', "y", nullptr, kChild | kBefore}},
                 "<r>\r\n<y/>\r\n<z/>\r\n<a/>\r\n</r>"},
        EditCase{"<r>\r\n<a/>\r\n</r>",
                 {{'F', "r", 0, 0}, {'A', "b", nullptr, kChild}, {'A', "m", nullptr, kChild | kBefore}},
                 "<r>\r\n<a/>\r\n<m/>\r\n<b/>\r\n</r>"},
        EditCase{"<r>text<a/></r>", {{'F', "r", 0, 0}, {'A', "z", nullptr, kChild | kBefore}}, "<r><z/>\r\ntext<a/></r>"},
        EditCase{"<r/>", {{'F', "r", 0, 0}, {'A', "s", nullptr, 0}, {'S', "k", "1", 0}}, "<r/><s k=\"1\"/>\r\n"},
        EditCase{"<r/>", {{'F', "r", 0, 0}, {'A', "s", nullptr, kBefore}}, "<s/>\r\n<r/>"},
        EditCase{"<r/>  ", {{'A', "s", nullptr, kBefore}}, "<s/>\r\n<r/>  "},
        EditCase{"<r/>  ", {{'A', "s", nullptr, 0}}, "<r/>  <s/>\r\n"},
        // Data: escaped, with quotes, keeping references, as CDATA; the space before the slash.
        EditCase{"<r/>",
                 {{'F', "r", 0, 0}, {'A', "c", "<a&b>'\"", kChild}},
                 "<r>\r\n<c>&lt;a&amp;b&gt;'\"</c>\r\n</r>"},
        EditCase{"<r/>",
                 {{'F', "r", 0, 0}, {'A', "c", "'\"", kChild | CXmlDocument::kEscapeQuotes}},
                 "<r>\r\n<c>&apos;&quot;</c>\r\n</r>"},
        EditCase{"<r/>",
                 {{'F', "r", 0, 0}, {'A', "c", "&amp;x &lt; & &#65; &bad &_a.b-c:d;", kChild | CXmlDocument::kKeepReferences}},
                 "<r>\r\n<c>&amp;x &lt; &amp; &#65; &amp;bad &_a.b-c:d;</c>\r\n</r>"},
        EditCase{"<r/>",
                 {{'F', "r", 0, 0}, {'A', "c", "x]]>y<", kChild | CXmlDocument::kWriteCData}},
                 "<r>\r\n<c><![CDATA[x]]]]><![CDATA[>y<]]></c>\r\n</r>"},
        EditCase{"<r/>",
                 {{'F', "r", 0, 0}, {'A', "c", nullptr, kChild | CXmlDocument::kSpaceBeforeSlash}},
                 "<r>\r\n<c />\r\n</r>"},
        EditCase{"<r><a/><b/></r>",
                 {{'F', "r", 0, 0}, {'A', "c", "", kChild}, {'A', "d", "", kChild}},
                 "<r><a/><b/><c></c>\r\n<d></d>\r\n</r>"}));

TEST(XmlWriter, PositionsAfterAnInsertion) {
  CXmlDocument doc;
  ASSERT_TRUE(doc.SetDocumentText("<r><a/><b><c/></b></r><!--after-->"));
  ASSERT_TRUE(doc.FindNextElement("r"));
  // Copies of the records, because the edit below changes them in place.
  std::vector<ElementRecord> before;
  for (int i = 0; i < doc.GetNextFree(); ++i) before.push_back(doc.GetRecord(i));
  ASSERT_TRUE(doc.SetAttribute(1, "x", "12345"));  // ` x="12345"`: 10 bytes
  // The document record spans the whole text, including the comment after the root, so it has to
  // grow too.
  EXPECT_EQ(doc.GetRecord(0).length, doc.GetDocumentText().GetLength());
  EXPECT_EQ(doc.GetRecord(1).start, before[1].start);
  // Only r contains the insertion point, so r keeps its start and grows by 10; its start tag goes
  // from 3 bytes to 13.
  EXPECT_EQ(doc.GetRecord(1).length, before[1].length + 10);
  EXPECT_EQ(CXmlDocument::StartTagLength(doc.GetRecord(1)), 13);
  // The elements inside r lie wholly behind the insertion point: they move by 10 bytes and keep
  // their length. For example, a moves from 3 to 13.
  for (int i = 2; i < doc.GetNextFree(); ++i) {
    EXPECT_EQ(doc.GetRecord(i).start, before[size_t(i)].start + 10) << i;
    EXPECT_EQ(doc.GetRecord(i).length, before[size_t(i)].length) << i;
  }
  EXPECT_TRUE(MatchesReparse(doc));
}

TEST(XmlWriter, EditsWithoutCurrentElementAreRefused) {
  CXmlDocument doc;
  doc.SetDocumentText("<a x='1'/>");
  // Kept to show that none of the refused calls below changed the text.
  const CString text = doc.GetDocumentText();
  EXPECT_FALSE(doc.SetAttribute(1, "x", "2"));  // no current element
  // Adding a child needs a current element to be its parent; adding a sibling does not.
  EXPECT_FALSE(doc.AddElement("c", nullptr, kChild));
  ASSERT_TRUE(doc.FindNextElement("a"));
  // Record 0 is the document, which has no tag to hold attributes.
  EXPECT_FALSE(doc.SetAttribute(0, "x", "2"));
  EXPECT_FALSE(doc.SetAttribute(5, "x", "2"));
  EXPECT_FALSE(doc.SetAttribute(1, nullptr, "2"));
  EXPECT_FALSE(doc.AddElement(nullptr, nullptr, 0));
  EXPECT_EQ(doc.GetDocumentText(), text);
  EXPECT_TRUE(doc.SetAttribute(1, "x", nullptr));  // a null value writes an empty one
  EXPECT_EQ(doc.GetDocumentText(), "<a x=\"\"/>");
}

TEST(XmlWriter, ReplaceTextGrowthRule) {
  // The buffer is enlarged to new length + new length / 2 + 128 only when it is too small.
  CXmlDocument doc;
  // 3 + 993 + 4 = 1000 bytes.
  std::string s = "<a>" + std::string(993, 't') + "</a>";
  doc.SetDocumentText(s.c_str());
  doc.FindNextElement("a");
  // A reference to the document's own text, so that changes to its buffer show up here after each
  // edit.
  const CString& text = doc.DocumentText();
  ASSERT_EQ(text.GetLength(), 1000);
  const int before = text.GetAllocLength();
  // Makes sure that the first edit, which needs 1010 bytes, cannot fit and must enlarge the
  // buffer.
  ASSERT_LT(before, 1010);
  doc.SetAttribute(1, "x", "12345");
  EXPECT_EQ(text.GetAllocLength(), 1010 + 505 + 128);
  const char* buffer = text.GetString();
  // The text now needs 1020 bytes, which fits in 1643, so neither the size nor the address may
  // change.
  doc.SetAttribute(1, "y", "12345");
  EXPECT_EQ(text.GetAllocLength(), 1643);
  EXPECT_EQ(text.GetString(), buffer);  // moved in place
}

TEST(XmlWriter, WriterLimitsOfTheRecordFormat) {
  CXmlDocument doc;
  doc.SetDocumentText("<a/>");
  doc.FindNextElement("a");
  // The value alone already takes the largest length a start tag may have, so the tag around it
  // cannot fit.
  const std::string huge(CXmlDocument::kMaxStartTagLength, 'v');
  EXPECT_FALSE(doc.SetAttribute(1, "x", huge.c_str()));
  EXPECT_EQ(doc.GetDocumentText(), "<a/>");
  const std::string longName(1021, 'n');  // its end tag would take 1024 bytes
  EXPECT_FALSE(doc.AddElement(longName.c_str(), "", 0));
  EXPECT_TRUE(doc.AddElement(longName.c_str(), nullptr, 0));  // no end tag: fits
  // "</", 1020 bytes of name and ">" make 1023, the longest end tag accepted.
  EXPECT_TRUE(doc.AddElement(std::string(1020, 'n').c_str(), "", 0));
  EXPECT_TRUE(MatchesReparse(doc));
}

TEST(XmlHex, BytesToHexAndBack) {
  const unsigned char bytes[] = {0x00, 0xAB, 0x7F};
  EXPECT_EQ(CXmlDocument::BytesToHex(bytes, 3), "00AB7F");
  EXPECT_EQ(CXmlDocument::BytesToHex(bytes, 0), "");
  // A count that is not positive, or a null source, gives an empty text.
  EXPECT_EQ(CXmlDocument::BytesToHex(bytes, -1), "");
  EXPECT_EQ(CXmlDocument::BytesToHex(nullptr, 3), "");

  unsigned char two[2] = {0x11, 0x22};
  // Three bytes do not fit in two. The call fails as a whole, and the first byte is not written
  // either.
  EXPECT_EQ(CXmlDocument::HexToBytes(two, 2, "00AB7F"), -1);
  EXPECT_EQ(two[0], 0x11);
  unsigned char sixty[60];
  // The filler shows that bytes behind the three decoded ones are left alone.
  std::memset(sixty, 0xEE, sizeof sixty);
  EXPECT_EQ(CXmlDocument::HexToBytes(sixty, 60, "00AB7F"), 3);
  EXPECT_EQ(sixty[0], 0x00);
  EXPECT_EQ(sixty[1], 0xAB);
  EXPECT_EQ(sixty[2], 0x7F);
  EXPECT_EQ(sixty[3], 0xEE);
  // A null target reports 0 bytes, unlike a target that is too small, which reports -1.
  EXPECT_EQ(CXmlDocument::HexToBytes(nullptr, 60, "00"), 0);
  // A negative size holds nothing, not even an empty text; nothing is written.
  for (const char* text : {"", "0", "00", "00AB"}) {
    SCOPED_TRACE(text);
    // The size passed is negative although the array is real, so a write would be seen in these
    // four values.
    unsigned char kept[4] = {0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(CXmlDocument::HexToBytes(kept, -1, text), -1);
    EXPECT_EQ(CXmlDocument::HexToBytes(kept, INT32_MIN, text), -1);
    EXPECT_EQ(std::vector<unsigned char>(kept, kept + 4), (std::vector<unsigned char>{0x11, 0x22, 0x33, 0x44}));
  }

  // Text is read in pairs of characters. An unreadable pair repeats the byte before it, or gives 0
  // when it is the first.
  const struct {
    const char* text;
    std::vector<unsigned char> out;
  } cases[] = {
      {"00A", {0x00}},              // a last odd digit is ignored
      {"41zz", {0x41, 0x41}},       // nothing readable: the previous byte again
      {"zz41", {0x00, 0x41}},
      {"ab", {0xAB}},
      {"-1", {0xFF}},               // as scanf reads it: the low 8 bits
      {" A", {0x0A}},
      {"", {}},
  };
  for (const auto& c : cases) {
    unsigned char out[8] = {};
    // Must hold before the next line, which takes the expected number of bytes from out.
    ASSERT_EQ(CXmlDocument::HexToBytes(out, 8, c.text), int(c.out.size())) << c.text;
    EXPECT_EQ(std::vector<unsigned char>(out, out + c.out.size()), c.out) << c.text;
  }
}

TEST(XmlText, EncodeAndWrap) {
  // Quotes stay as they are in element data unless kEscapeQuotes asks for more.
  EXPECT_EQ(CXmlDocument::EncodeEntities("a<b&c>'\"", 0), "a&lt;b&amp;c&gt;'\"");
  EXPECT_EQ(CXmlDocument::EncodeEntities("'\"", CXmlDocument::kEscapeQuotes), "&apos;&quot;");
  // "&#x41;" is a complete reference and is kept; "&;" names nothing, so its '&' is escaped.
  EXPECT_EQ(CXmlDocument::EncodeEntities("&#x41; &;", CXmlDocument::kKeepReferences), "&#x41; &amp;;");
  EXPECT_EQ(CXmlDocument::EncodeEntities("\xB0\xA1<", 0), "\xB0\xA1&lt;");
  EXPECT_EQ(CXmlDocument::EncodeEntities(nullptr, 0), "");
  // "]]>" would end the section early. It is cut between "]]" and ">", the first part closing one
  // section and the second opening the next.
  EXPECT_EQ(CXmlDocument::WrapCData("a]]>b]]>"), "<![CDATA[a]]]]><![CDATA[>b]]]]><![CDATA[>]]>");
  EXPECT_EQ(CXmlDocument::WrapCData(""), "<![CDATA[]]>");
}

// Any sequence of edits leaves a tree that a new parse of the text reproduces.
TEST(XmlWriter, RandomEditsMatchANewParse) {
  // From an empty text to nested elements, so that edits meet documents without a root, hollow
  // elements and existing attributes.
  const char* starts[] = {"", "<r/>", "<r></r>", "<?xml version=\"1.0\"?>\r\n<r a='1' b=\"2\">\r\n  <x/>\r\n  <y>t</y>\r\n</r>\r\n",
                          "<r><a><b/><c x='1'></c></a><d/></r>"};
  const char* names[] = {"r", "a", "b", "XML", "x", "\xD6\xD0"};
  // These hold what could upset the scanner: markup, a section end, a ready-made reference and
  // blanks. One value ends in a lone lead byte, which must not swallow the quote written after it.
  const char* values[] = {"", "1", "<&>'\"", "a]]>b", "&amp;", "\xB0\xA1\x81", "  spaced  "};
  const int optionSets[] = {0, kChild, kBefore, kChild | kBefore, CXmlDocument::kWriteCData | kChild,
                            CXmlDocument::kSpaceBeforeSlash, CXmlDocument::kKeepReferences | kChild,
                            CXmlDocument::kEscapeQuotes};
  // The fixed seed lets a failure be repeated with the same build. The order in which the
  // arguments of AddElement draw their numbers is up to the compiler.
  std::mt19937 rng(12345);
  // Gives 0 to n - 1, so the counts passed below must follow the sizes of the arrays.
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  for (const char* start : starts) {
    for (int round = 0; round < 40; ++round) {
      CXmlDocument doc;
      doc.SetDocumentText(start);
      for (int step = 0; step < 12; ++step) {
        switch (pick(3)) {
          case 0:
            // One search in four takes any next element, which also moves the position on when no
            // name fits.
            doc.FindNextElement(pick(4) ? names[pick(6)] : nullptr);
            break;
          case 1:
            // One new element in three gets null data and so an empty-element tag. Refusals are
            // allowed here; the tree is checked either way.
            doc.AddElement(names[pick(6)], pick(3) ? values[pick(7)] : nullptr, optionSets[pick(8)]);
            break;
          default: {
            const char* name = names[pick(6)];
            const char* value = values[pick(7)];
            // Refused while there is no current element; only a value that was written is read
            // back.
            if (doc.SetAttribute(doc.GetCurrentPosition(), name, value)) {
              ASSERT_EQ(doc.GetAttribute(doc.GetCurrentPosition(), name), value);
            }
          }
        }
        // Checked after each of the 12 steps, including those that were refused.
        ASSERT_TRUE(MatchesReparse(doc)) << doc.GetDocumentText().GetString();
      }
    }
  }
}
