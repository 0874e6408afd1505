// The parser's fast scanning gives exactly what the rule scanner alone gives: every record,
// the error text and the validity, over pinned cases, random documents of markup pieces (with
// code page 936 characters and stray lead bytes before delimiters), damaged copies of real
// texts, the fuzz seeds and real XML files of this machine.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/xml/XmlSeeds.h"
#include "xml/XmlDocument.h"

namespace {

// A copy of the results that outlives the document, which is destroyed when Parse returns.
struct Parsed {
  bool valid = false;
  std::string error;
  int nextFree = 0, capacity = 0;
  std::vector<ElementRecord> records;
};

Parsed Parse(const std::string& text, bool plain) {
  // The switch is static, not part of one document, so it has to be set before the parse and put
  // back to false afterwards; otherwise later parses in this process would run with the wrong
  // scanner.
  CXmlDocument::SetPlainScanning(plain);
  CXmlDocument doc;
  Parsed p;
  p.valid = doc.SetDocumentText(text.c_str());
  CXmlDocument::SetPlainScanning(false);
  p.error = doc.GetError().GetString();
  p.nextFree = doc.GetNextFree();
  p.capacity = doc.GetCapacity();
  // Starts at index 0, one before the first element's record, and stops at the next free index, so
  // unused storage is not compared.
  for (int i = 0; i < p.nextFree; ++i) p.records.push_back(doc.GetRecord(i));
  return p;
}

// The numbers follow this order: start, length, tagLengths, flags, parent, firstChild,
// nextSibling, prevSibling. Tag lengths and flags are printed packed, as they are stored.
std::string Show(const ElementRecord& r) {
  return std::to_string(r.start) + "," + std::to_string(r.length) + "," + std::to_string(r.tagLengths) + "," +
         std::to_string(r.flags) + "," + std::to_string(r.parent) + "," + std::to_string(r.firstChild) + "," +
         std::to_string(r.nextSibling) + "," + std::to_string(r.prevSibling);
}

// Empty when both scanners give the same tokens and cursors over the whole text.
std::string CompareTokens(const std::string& text) {
  // Each scanner moves its own cursor and the two are never brought back into step: the first
  // difference ends the comparison, so every round starts with both at the same position.
  ScanCursor fast, plain;
  fast.text = plain.text = text.c_str();
  // Points at the terminating zero. Only the fast scanner is told where the text ends.
  const char* end = text.c_str() + std::strlen(text.c_str());
  for (int n = 0;; ++n) {
    MarkupToken a, b;
    const int ka = CXmlDocument::ScanTokenFast(fast, a, end), kb = CXmlDocument::ScanToken(plain, b);
    // The name range in the cursor is compared for end tags only, because their name is given
    // there and not in the token. For "</ab cd>" nameStart is 2 and nameEnd is 3, the last byte of
    // the name.
    const bool nameRange = ka == CXmlDocument::kEndTag;
    if (ka != kb || a.kind != b.kind || a.offset != b.offset || a.length != b.length || a.flags != b.flags ||
        a.name != b.name || a.message != b.message || fast.position != plain.position ||
        (nameRange && (fast.nameStart != plain.nameStart || fast.nameEnd != plain.nameEnd)))
      return "token " + std::to_string(n) + " at " + std::to_string(b.offset) + ": kind " + std::to_string(ka) + "/" +
             std::to_string(kb) + " length " + std::to_string(a.length) + "/" + std::to_string(b.length) + " name [" +
             a.name.str() + "]/[" + b.name.str() + "] message [" + a.message.str() + "]/[" + b.message.str() + "]";
    // Both scanners have reached the end here, since a difference in kind would have returned
    // above. For "<r/>  \t" token 0 is the start tag of 4 bytes, token 1 the white space of 3
    // bytes and token 2 the end of text.
    if (kb == CXmlDocument::kEndOfText) return "";
  }
}

// Empty when both scannings agree, token by token and in the parse; otherwise the first
// difference.
std::string Compare(const std::string& text) {
  // Tokens come first because a difference there names the exact place, while a difference in the
  // parse may show only in a later record.
  if (std::string tokens = CompareTokens(text); !tokens.empty()) return tokens;
  const Parsed fast = Parse(text, false), plain = Parse(text, true);
  if (fast.valid != plain.valid) return "validity " + std::to_string(fast.valid) + " vs " + std::to_string(plain.valid);
  if (fast.error != plain.error) return "error [" + fast.error + "] vs [" + plain.error + "]";
  // This check must stay ahead of the record loop, which uses one index for both vectors and takes
  // its limit from the fast one.
  if (fast.nextFree != plain.nextFree)
    return "records " + std::to_string(fast.nextFree) + " vs " + std::to_string(plain.nextFree);
  if (fast.capacity != plain.capacity) return "capacity differs";
  // Records are compared as raw bytes, so a field added to ElementRecord is covered at once, but
  // Show prints it only after being extended.
  for (size_t i = 0; i < fast.records.size(); ++i)
    if (std::memcmp(&fast.records[i], &plain.records[i], sizeof(ElementRecord)) != 0)
      return "record " + std::to_string(i) + ": " + Show(fast.records[i]) + " vs " + Show(plain.records[i]);
  return "";
}

// Binary mode keeps line ends as they are in the file. A file that cannot be opened gives an empty
// string.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A document of random markup pieces: every delimiter the scanner knows, names, quotes, white
// space, two-byte characters, lead bytes in front of delimiters, runs longer than one vector.
std::string RandomDocument(std::mt19937& rng) {
  // Pieces are joined with nothing between them, so markup also forms across the joins: "<!--"
  // followed by "-->" makes the shortest comment, "<!---->".
  static const char* const kPieces[] = {
      "<", ">", "/", "</", "/>", "<a", "<b", "</a>", "</b>", "<a>", "<b/>", "<a/>", "<a ", "x=", "\"", "'", "=\"1\"",
      "='2'", " ", "\t", "\r\n", "\n   ", "<!--", "-->", "--", "-", "<![CDATA[", "<![", "]]>", "]", "[", "<?", "?>",
      "?", "<?xml version=\"1.0\"?>", "<!DOCTYPE r [", "<!ENTITY e 'v'>", "<!ELEMENT", "<!ATTLIST", "<!NOTATION",
      "<!x", "<!-x", "<![x", "<1", "<=", "<!", "!", "D", "C", "E", "\xB0\xA1", "\xD6\xD0\xCE\xC4", "\x81", "\x81<",
      "\x81>", "\x81\"", "\xFE'", "\x81/", "\x81 ", "\xFF", "\x80", "text", "a>b", "&amp;", "&#65;", "a:b",
      "_x", "{", "~", "\x7F", "<\xB0\xA1>", "</\xB0\xA1>", "0123456789abcdefghij", "<a b=\"x>y\" c='p\"q'>",
      "<a b=1/>", "<a '/'/>", "<a \"\"/>", "<a\t/>", "</a \t>", "</a x>", "<r>", "</r>", "<z  >"};
  std::string s;
  // Gives 0 to 39 pieces; with 0 the empty document is compared too.
  const int pieces = int(rng() % 40);
  for (int i = 0; i < pieces; ++i) s += kPieces[rng() % (sizeof kPieces / sizeof kPieces[0])];
  return s;
}

// The text with a few bytes overwritten by delimiters or lead bytes, or cut short.
std::string Damage(std::string s, std::mt19937& rng) {
  static const char kBytes[] = "<>/\"'!?-[]= \t\x81\xFE\xB0";
  // An empty text has no byte to overwrite, and the remainder by its size would divide by zero.
  if (s.empty()) return s;
  const int hits = 1 + int(rng() % 4);
  // The subtracted 1 leaves out the literal's terminating zero, which would end the text early.
  // Two hits may fall on the same byte, so fewer than `hits` bytes can change.
  for (int k = 0; k < hits; ++k) s[rng() % s.size()] = kBytes[rng() % (sizeof kBytes - 1)];
  // One text in three is cut, to a length from 0 to one byte less than before.
  if (rng() % 3 == 0) s.resize(rng() % s.size());
  return s;
}

std::vector<std::filesystem::path> TextFiles() {
  namespace fs = std::filesystem;
  std::vector<fs::path> files = xmltest::FuzzSeeds();
  std::error_code ec;
  for (const char* path : {"/usr/share/mime/packages/freedesktop.org.xml", "/usr/share/xml/iso-codes/iso_3166-1.xml",
                           "/usr/share/xml/iso-codes/iso_639-3.xml", "/etc/fonts/fonts.conf"})
    if (fs::exists(path, ec)) files.push_back(path);
  // One count for all three directories together: once 80 files are taken, the remaining
  // directories add none. The seeds and the files named above are not counted, and a named file
  // may be listed a second time by the walk.
  size_t taken = 0;
  for (const char* dir : {"/etc/fonts/conf.d", "/usr/share/fontconfig/conf.avail", "/usr/share/xml"}) {
    // Errors go to ec instead of being thrown, so a directory that is absent or cannot be read
    // just ends its own walk.
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (taken >= 80) break;
      const auto ext = it->path().extension();
      if (it->is_regular_file(ec) && (ext == ".xml" || ext == ".conf" || ext == ".dtd")) {
        files.push_back(it->path());
        ++taken;
      }
    }
  }
  return files;
}

}  // namespace

TEST(XmlScanDifferential, PinnedCases) {
  // No expected result is written down: a case passes when both scanners agree, whether the text
  // is well-formed or not. For "<r a=1/>" they must agree that the slash belongs to the unquoted
  // value and the tag is not an empty element.
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"text starting with '>'", ">>a<r/>"},
      {"blank then '>'", "  >x<r/>"},
      {"blank to the end", "<r/>  \t"},
      {"text to the end", "<r/>abc"},
      {"empty element after quote", "<r a='1'/>"},
      {"slash after name", "<r/>"},
      {"slash not empty", "<r a=1/>"},
      {"slash after blank", "<r a=1 />"},
      {"quoted '>'", "<r a='1>2' b=\"x'>\"/>"},
      {"unterminated quote", "<r a='1>"},
      {"unterminated name", "<r"},
      {"unterminated start tag", "<r a"},
      {"unterminated end tag", "<r></r"},
      {"unterminated end tag name", "<r></"},
      {"end tag with blank", "<r></r  >"},
      {"end tag with '<'", "<r></r<>"},
      {"comment", "<!-- a -- b --><r/>"},
      {"shortest comment", "<!---->"},
      {"comment closed by its own dashes", "<!-->x--><r/>"},
      {"unterminated comment", "<!-- x"},
      {"cdata", "<r><![CDATA[<a> ]] ]>]]></r>"},
      {"cdata keyword not checked", "<r><![Cxx]]></r>"},
      {"bad cdata", "<r><![x]]></r>"},
      {"processing instruction", "<?xml version='1.0'?><r/>"},
      {"empty target", "<?>"},
      {"empty target at 0", "<?><r/>"},
      {"pi with '>' inside", "<?p a>b?><r/>"},
      {"unterminated pi", "<r/><?p "},
      {"doctype", "<!DOCTYPE r [<!ENTITY e '>'> <!-- c -->]><r/>"},
      {"declaration", "<!ELEMENT r ANY><r/>"},
      {"bad bang", "<!x><r/>"},
      {"bad name character", "<a><1/></a>"},
      {"lead byte before '<'", "<r>\x81</r>"},
      {"lead byte before quote", "<r a=\"\x81\"/>"},
      {"lead byte before '>'", "<r a\x81>x</r>"},
      {"lead byte name", "<\xB0\xA1>\xD6\xD0</\xB0\xA1>"},
      {"stray end tag", "<a></b></a>"},
      {"unended", "<a><b></a>"},
      {"siblings", "<a/><b/>"},
      {"long text", "<r>0123456789012345678901234567890123456789012345678901234567890123456789</r>"},
      {"long attribute",
       "<r a='0123456789012345678901234567890123456789\"012345678901234567890123456789' b=\"''''''''''''''''''''''\"/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Compare(c.text), "") << c.text;
  }
}

TEST(XmlScanDifferential, RandomDocuments) {
  // The fixed seed gives the same documents on each run, and the remainders avoid the standard
  // distributions, whose results differ between libraries. A reported document number can
  // therefore be reproduced.
  std::mt19937 rng(19);
  for (int i = 0; i < 40000; ++i) {
    const std::string text = RandomDocument(rng);
    ASSERT_EQ(Compare(text), "") << "document " << i << ": " << text;
  }
}

TEST(XmlScanDifferential, SeedsRealFilesAndDamagedCopies) {
  const auto files = TextFiles();
  if (files.empty()) GTEST_SKIP() << "no seeds or XML files found";
  std::mt19937 rng(936);
  int compared = 0;
  for (const auto& path : files) {
    std::string bytes = ReadFile(path);
    // Texts above 8 MiB (8,388,608 bytes) are skipped.
    if (bytes.size() > (8u << 20)) continue;
    // The scanners read C strings, so the text is cut at its first zero byte. Without one, find
    // returns npos and substr keeps everything.
    bytes = bytes.substr(0, bytes.find('\0'));
    SCOPED_TRACE(path.string());
    EXPECT_EQ(Compare(bytes), "");
    // Damaged copies of a part of the text, so that large files stay quick.
    const std::string part = bytes.substr(rng() % (bytes.size() + 1), 4096);
    // Damage works on its own copy, so all 20 start from the same undamaged part and hits do not
    // add up. The part may begin in the middle of a tag or be empty.
    for (int k = 0; k < 20; ++k) {
      const std::string damaged = Damage(part, rng);
      ASSERT_EQ(Compare(damaged), "") << damaged;
    }
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

// Start tags made of quotes of both kinds, '>' inside and outside them and runs of plain bytes,
// so that quotes open and close at every place of a 16-byte block and across blocks.
TEST(XmlScanDifferential, QuoteHeavyStartTags) {
  // The 16-byte run keeps the position within a block while the 9-byte run shifts it, which moves
  // the quotes to other places in the block.
  static const char* const kPieces[] = {"\"", "'", ">", " ", "x=", "=", "ab", "'>'", "\">\"", "\"'\"", "'\"'",
                                        "0123456789abcdef", "012345678", "/", "\x81", "\xB0\xA1"};
  std::mt19937 rng(1616);
  for (int i = 0; i < 20000; ++i) {
    std::string text = "<r><a";
    const int pieces = 1 + int(rng() % 24);
    for (int k = 0; k < pieces; ++k) text += kPieces[rng() % (sizeof kPieces / sizeof kPieces[0])];
    // If a quote is still open here, the '>' of the ending lies inside it and the start tag may
    // run to the end of the text; the scanners must agree on that error as well.
    text += rng() % 2 ? "></a></r>" : "/></r>";
    ASSERT_EQ(Compare(text), "") << "document " << i << ": " << text;
  }
}
