// Real XML files of this machine: the tree holds exactly the elements, at the offsets, that a
// well-formedness-checking reader reports.
#include <expat.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/xml/XmlTreeWalk.h"
#include "xml/XmlDocument.h"

namespace {

struct Element {
  std::string name;
  // Byte offset of the '<' that opens the start tag, so "<r><b/></r>" gives r at 0 and b at 3.
  long offset;
  bool operator==(const Element& o) const { return name == o.name && offset == o.offset; }
};

// OnStart needs the parser handle to ask for the current offset. ReadWithExpat frees the parser
// before it returns, so callers may use only the other two fields.
struct ExpatResult {
  bool wellFormed = false;
  std::vector<Element> elements;
  XML_Parser parser = nullptr;
};

void OnStart(void* data, const XML_Char* name, const XML_Char**) {
  auto* r = static_cast<ExpatResult*>(data);
  r->elements.push_back({name, long(XML_GetCurrentByteIndex(r->parser))});
}

ExpatResult ReadWithExpat(const std::string& bytes) {
  ExpatResult r;
  r.parser = XML_ParserCreate(nullptr);  // namespaces off: names as written
  // The handler writes through this pointer, so r must stay in place until XML_Parse has returned.
  XML_SetUserData(r.parser, &r);
  XML_SetStartElementHandler(r.parser, OnStart);
  // The final argument 1 marks these bytes as the whole document, which makes a missing end tag an
  // error instead of a wait for more input.
  r.wellFormed = XML_Parse(r.parser, bytes.data(), int(bytes.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(r.parser);
  return r;
}

std::vector<std::filesystem::path> RealFiles() {
  std::vector<std::filesystem::path> out;
  // At most `most` files are taken from each directory. The error_code overloads make an absent
  // directory add nothing instead of throwing.
  auto add = [&](const std::filesystem::path& dir, const char* ext, bool recursive, size_t most) {
    std::error_code ec;
    size_t taken = 0;
    if (!std::filesystem::is_directory(dir, ec)) return;
    auto take = [&](const std::filesystem::directory_entry& e) {
      if (taken < most && e.is_regular_file(ec) && e.path().extension() == ext) {
        out.push_back(e.path());
        ++taken;
      }
    };
    if (recursive)
      for (auto& e : std::filesystem::recursive_directory_iterator(dir, ec)) take(e);
    else
      for (auto& e : std::filesystem::directory_iterator(dir, ec)) take(e);
  };
  add("/etc/fonts", ".conf", false, 5);
  add("/etc/fonts/conf.d", ".conf", false, 60);
  add("/usr/share/fontconfig/conf.avail", ".conf", false, 20);
  add("/usr/share/xml/iso-codes", ".xml", false, 10);
  add("/usr/share/doc", ".svg", true, 10);
  return out;
}

}  // namespace

TEST(XmlRealFiles, TreeHasTheElementsOfAWellFormedReader) {
  const auto files = RealFiles();
  if (files.empty()) GTEST_SKIP() << "no XML files found on this machine";
  int compared = 0;
  for (const auto& path : files) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string bytes = ss.str();
    // SetDocumentText takes a C string and would see only the text before the zero byte, while
    // expat is given the full length.
    if (bytes.find('\0') != std::string::npos) continue;
    ExpatResult reference = ReadWithExpat(bytes);
    // After an error expat's list stops early, so it is no reference.
    if (!reference.wellFormed) continue;
    SCOPED_TRACE(path.string());
    CXmlDocument doc;
    EXPECT_TRUE(doc.SetDocumentText(bytes.c_str())) << doc.GetError().GetString();
    EXPECT_EQ(doc.GetError(), "");
    EXPECT_EQ(xmltest::CheckTree(doc), "");
    std::vector<Element> ours;
    // The comparison is ordered: expat reports start tags in document order, and Flatten has to
    // list the nodes the same way.
    for (const auto& node : xmltest::Flatten(doc))
      ours.push_back({doc.ElementName(node.index).GetString(), long(node.start)});
    EXPECT_EQ(ours.size(), reference.elements.size());
    EXPECT_TRUE(ours == reference.elements);
    ++compared;
  }
  // Fails the test when every file found was skipped, so that it cannot pass without comparing
  // anything.
  EXPECT_GT(compared, 0);
}
