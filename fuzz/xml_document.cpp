// sources: platform/CString.cpp platform/Codepage.cpp xml/*.cpp
// max_len: 4096
//
// Parses arbitrary bytes as an XML document, then navigates, reads and writes attributes and
// adds elements as the rest of the input says. After every step the tree must describe the
// text exactly; when the text and every name written are plain XML, a new parse of the edited
// text must also give the same tree. The fast scanning must parse as the rule scanner does.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/xml/XmlTreeWalk.h"
#include "xml/XmlDocument.h"

namespace {

bool IsNameByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
         c == '-' || c == '.' || c >= 0x80;
}

// A start tag of the plain form <name (attr="v" | attr='v')* /?>, which every reader reads alike.
bool PlainStartTag(const char* s, int start, int startTag) {
  int i = start + 1, end = start + startTag - 1;
  auto name = [&] { int b = i; while (i < end && IsNameByte(s[i])) ++i; return i > b; };
  auto blank = [&] { int b = i; while (i < end && std::strchr(" \t\r\n", s[i])) ++i; return i > b; };
  if (!name()) return false;
  for (;;) {
    bool sep = blank();
    if (i >= end || (s[i] == '/' && i + 1 == end)) return true;
    if (!sep || !name()) return false;
    blank();
    if (i >= end || s[i++] != '=') return false;
    blank();
    char q = i < end ? s[i++] : 0;
    if (q != '"' && q != '\'') return false;
    while (i < end && s[i] != q) ++i;
    if (i++ >= end) return false;
  }
}

bool PlainStartTags(const CXmlDocument& doc) {
  for (const auto& n : xmltest::Flatten(doc))
    if (!PlainStartTag(doc.DocumentText().GetString(), n.start, n.startTag)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kNames[] = {"a", "b", "XML", "x:y", "n-1", "\xD6\xD0"};
  FuzzedDataProvider in(data, size);
  const std::string text = in.ConsumeRandomLengthString(size);
  CXmlDocument doc;
  doc.SetDocumentText(text.c_str());
  {
    // The rule scanner alone gives the same records and error.
    CXmlDocument::SetPlainScanning(true);
    CXmlDocument reference;
    reference.SetDocumentText(text.c_str());
    CXmlDocument::SetPlainScanning(false);
    if (reference.GetError() != doc.GetError() || reference.IsValid() != doc.IsValid() ||
        reference.GetNextFree() != doc.GetNextFree()) {
      fprintf(stderr, "fast scan: [%s] vs [%s]\n", doc.GetError().GetString(), reference.GetError().GetString());
      std::abort();
    }
    for (int i = 0; i < doc.GetNextFree(); ++i)
      if (std::memcmp(&reference.GetRecord(i), &doc.GetRecord(i), sizeof(ElementRecord)) != 0) std::abort();
  }
  bool plain = doc.IsValid() && PlainStartTags(doc);
  while (in.remaining_bytes() > 0) {
    const int op = in.ConsumeIntegralInRange(0, 5);
    const bool known = in.ConsumeBool();
    std::string name = known ? kNames[in.ConsumeIntegralInRange(0, 5)] : in.ConsumeRandomLengthString(16);
    std::string value = in.ConsumeRandomLengthString(64);
    const int current = doc.GetCurrentPosition();
    switch (op) {
      case 0: doc.FindNextElement(in.ConsumeBool() ? nullptr : name.c_str()); break;
      case 1: {
        int element = in.ConsumeIntegralInRange(-1, doc.GetNextFree());
        CString got = doc.GetAttribute(element, name.c_str());
        (void)doc.ElementName(element);
        (void)got;
        break;
      }
      case 2: {
        const bool plainTag = current > 0 && PlainStartTag(doc.DocumentText().GetString(), doc.GetRecord(current).start,
                                                           CXmlDocument::StartTagLength(doc.GetRecord(current)));
        if (doc.SetAttribute(current, name.c_str(), value.c_str())) {
          plain = plain && known;
          if (known && plainTag && doc.GetAttribute(current, name.c_str()) != value.c_str()) {
            fprintf(stderr, "get after set: [%s] [%s]\ntext [%s]\n", name.c_str(), value.c_str(), doc.DocumentText().GetString());
            std::abort();
          }
        }
        break;
      }
      case 3: {
        const int options = in.ConsumeIntegral<int>() & 0x610D;
        if (doc.AddElement(name.c_str(), in.ConsumeBool() ? nullptr : value.c_str(), options)) plain = plain && known;
        break;
      }
      case 4: {
        unsigned char bytes[16];
        CString hex = CXmlDocument::BytesToHex(value.data(), int(value.size()));
        if (CXmlDocument::HexToBytes(bytes, sizeof bytes, hex) != (value.size() <= 16 ? int(value.size()) : -1))
          std::abort();
        CXmlDocument::HexToBytes(bytes, sizeof bytes, value.c_str());
        break;
      }
      default: {
        // Escaping and decoding are inverse for any text.
        CString encoded = CXmlDocument::EncodeEntities(value.c_str(), CXmlDocument::kEscapeQuotes);
        if (CXmlDocument::DecodeEntities(encoded) != value.c_str()) std::abort();
        (void)CXmlDocument::DecodeEntities(value.data(), int(value.size()));
        break;
      }
    }
    if (std::string problem = xmltest::CheckTree(doc); !problem.empty()) {
      fprintf(stderr, "tree: %s\nop %d name [%s]\ntext [%s]\n", problem.c_str(), op, name.c_str(), doc.DocumentText().GetString());
      std::abort();
    }
    if (plain) {
      CXmlDocument fresh;
      fresh.SetDocumentText(doc.DocumentText());
      if (xmltest::Flatten(fresh) != xmltest::Flatten(doc)) std::abort();
    }
  }
  return 0;
}
