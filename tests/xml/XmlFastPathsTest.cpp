// The fast paths give exactly what the plain ones give: the one-pass attribute reader against
// one scan per name, and hexadecimal digits from a table against scanf, over random start
// tags, the fuzz seeds and real XML files of this machine.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/xml/XmlSeeds.h"
#include "tests/xml/XmlTreeWalk.h"
#include "xml/XmlDocument.h"

namespace {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Names to look for in a start tag: each of its words and every prefix of them, and a few
// that carry the characters an end of name may go on with.
std::vector<std::string> NamesOf(const std::string& tag) {
  std::vector<std::string> names = {"a", "a=b", "b[", "x]", "Version", "=", "/", ""};
  std::string word;
  for (char c : tag + " ") {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '=' || c == '"' || c == '\'' || c == '<' || c == '>') {
      for (size_t n = 1; n <= word.size() && n <= 12; ++n) names.push_back(word.substr(0, n));
      if (!word.empty()) names.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return names;
}

// Empty when every element's one-pass answers equal the per-name scans.
std::string CompareAttributes(const std::string& text) {
  CXmlDocument doc;
  doc.SetDocumentText(text.c_str());
  if (!doc.FindNextElement(nullptr)) return "";  // no current element: both give empty
  const auto elements = xmltest::Flatten(doc);
  for (size_t i = 0; i < elements.size() && i < 400; ++i) {
    const auto& n = elements[i];
    const std::string tag = text.substr(size_t(n.start), size_t(n.startTag));
    const std::vector<std::string> names = NamesOf(tag);
    std::vector<const char*> pointers;
    for (const auto& name : names) pointers.push_back(name.c_str());
    pointers.push_back(nullptr);
    std::vector<CString> values(pointers.size());
    doc.GetAttributes(n.index, pointers.data(), int(pointers.size()), values.data());
    for (size_t k = 0; k < pointers.size(); ++k)
      if (values[k] != doc.GetAttribute(n.index, pointers[k]))
        return "tag [" + tag + "] name [" + (pointers[k] ? pointers[k] : "(null)") + "]: [" + values[k].str() +
               "] vs [" + doc.GetAttribute(n.index, pointers[k]).str() + "]";
  }
  return "";
}

// A start tag of random pieces: names, '=', quotes, white space, lead bytes, slashes.
std::string RandomDocument(std::mt19937& rng) {
  static const char* const kPieces[] = {"a", "b", "a=b", "Version", "=", "\"", "'", " ", "\t", "\"v w\"", "'x>y'",
                                        "/", "?", "\xB0\xA1", "\x81", "&lt;", "&#65;", "b[", "x]", "c", "=\"1\""};
  std::string s = "<r";
  const int pieces = int(rng() % 24);
  for (int i = 0; i < pieces; ++i) s += kPieces[rng() % (sizeof kPieces / sizeof kPieces[0])];
  s += rng() % 3 == 0 ? "/>" : "></r>";
  return s;
}

}  // namespace

TEST(XmlFastPaths, OnePassAttributesEqualOneScanPerName) {
  std::mt19937 rng(12345);
  for (int i = 0; i < 20000; ++i) {
    const std::string text = RandomDocument(rng);
    ASSERT_EQ(CompareAttributes(text), "") << text;
  }
  const struct {
    const char* text;
  } pinned[] = {{"<r a='1' a=\"2\"/>"}, {"<r a b=1/>"}, {"<r a= />"}, {"<r a=/ b/>"}, {"<r = a = b c>"},
                {"<r a==b>"}, {"<r a= = b>"}, {"<r 'a'=x>"}, {"<r a=\"unclosed>"}, {"<r Version=\"1\" Ver=\"2\">"}};
  for (const auto& p : pinned) EXPECT_EQ(CompareAttributes(p.text), "") << p.text;
}

TEST(XmlFastPaths, OnePassAttributesOnSeedsAndRealFiles) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files = xmltest::FuzzSeeds();
  std::error_code ec;
  for (const char* path : {"/usr/share/mime/packages/freedesktop.org.xml", "/usr/share/xml/iso-codes/iso_3166-1.xml",
                           "/etc/fonts/fonts.conf"})
    if (fs::exists(path, ec)) files.push_back(path);
  for (auto& e : fs::directory_iterator("/etc/fonts/conf.d", ec))
    if (files.size() < 40) files.push_back(e.path());
  if (files.empty()) GTEST_SKIP() << "no seeds or XML files found";
  for (const auto& path : files) {
    std::string bytes = ReadFile(path);
    // A settings seed is an archive record: the document follows its header, up to a NUL.
    const size_t lt = bytes.find('<');
    if (lt != std::string::npos && lt > 0 && lt < 16) bytes = bytes.substr(lt);
    bytes = bytes.substr(0, bytes.find('\0'));
    EXPECT_EQ(CompareAttributes(bytes), "") << path;
  }
}

TEST(XmlFastPaths, HexPairsAsScanfReadsThem) {
  // Every pair of bytes, one at a time, against scanf's "%X" of the same two characters.
  for (int a = 1; a < 256; ++a) {
    for (int b = 1; b < 256; ++b) {
      const char text[3] = {char(a), char(b), '\0'};
      unsigned char got[1] = {0x5A};
      ASSERT_EQ(CXmlDocument::HexToBytes(got, 1, text), 1);
      unsigned int value = 0;
      const unsigned char expected = std::sscanf(text, "%X", &value) == 1 ? static_cast<unsigned char>(value) : 0;
      ASSERT_EQ(got[0], expected) << "pair " << a << " " << b;
    }
  }
}
