#include "host/display/SettingsRecord.h"

#include <cstring>

#include "platform/Archive.h"
#include "xml/XmlDocument.h"

namespace orv {

Result<SettingsRecord> DecodeSettingsRecord(const std::vector<uint8_t>& bytes) {
  CArchive ar(CArchive::load, bytes);
  SettingsRecord record;
  try {
    CString text;
    ar >> record.version;
    ar >> text;
    record.documentAnsi = text.str();
  } catch (const CArchiveException& e) {
    return HostError{std::string("settings record damaged: ") + e.what(), int64_t(ar.Position())};
  }
  return record;
}

std::vector<uint8_t> EncodeSettingsRecord(const SettingsRecord& record) {
  CArchive ar(CArchive::store);
  ar << record.version;
  ar << CString(record.documentAnsi);
  return ar.TakeBuffer();
}

namespace {

// Start tag of the first element that is not the declaration: [begin, end).
bool RootStartTag(const std::string& doc, size_t* begin, size_t* end) {
  size_t pos = 0;
  while ((pos = doc.find('<', pos)) != std::string::npos) {
    if (pos + 1 < doc.size() && (doc[pos + 1] == '?' || doc[pos + 1] == '!')) {
      pos += 2;
      continue;
    }
    size_t close = pos;
    char quote = 0;
    for (; close < doc.size(); ++close) {
      const char c = doc[close];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      }
    }
    if (close >= doc.size()) return false;
    *begin = pos;
    *end = close;
    return true;
  }
  return false;
}

struct Attribute {
  std::string key;
  size_t valueBegin, valueEnd;  // inside the quotes
};

std::vector<Attribute> ParseAttributes(const std::string& doc) {
  std::vector<Attribute> out;
  size_t begin = 0, end = 0;
  if (!RootStartTag(doc, &begin, &end)) return out;
  size_t i = begin + 1;
  while (i < end && doc[i] != ' ' && doc[i] != '\t' && doc[i] != '\r' && doc[i] != '\n' && doc[i] != '/') ++i;
  while (i < end) {
    while (i < end && (doc[i] == ' ' || doc[i] == '\t' || doc[i] == '\r' || doc[i] == '\n')) ++i;
    const size_t keyBegin = i;
    while (i < end && doc[i] != '=' && doc[i] != ' ' && doc[i] != '/') ++i;
    if (i >= end || doc[i] != '=') break;
    const std::string key = doc.substr(keyBegin, i - keyBegin);
    ++i;
    if (i >= end || (doc[i] != '"' && doc[i] != '\'')) break;
    const char quote = doc[i++];
    const size_t valueBegin = i;
    while (i < end && doc[i] != quote) ++i;
    if (i >= end) break;
    out.push_back({key, valueBegin, i});
    ++i;
  }
  return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> DocumentAttributes(const std::string& doc) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const Attribute& a : ParseAttributes(doc))
    out.emplace_back(a.key, doc.substr(a.valueBegin, a.valueEnd - a.valueBegin));
  return out;
}

Status SetDocumentAttribute(std::string& doc, const std::string& key, const std::string& valueAnsi) {
  for (const Attribute& a : ParseAttributes(doc)) {
    if (a.key != key) continue;
    const std::string escaped = EscapeMarkup(valueAnsi);
    size_t begin = 0, end = 0;
    // The object would not find an element whose start tag the record cannot hold.
    if (RootStartTag(doc, &begin, &end) &&
        end - begin + 1 - (a.valueEnd - a.valueBegin) + escaped.size() > size_t(CXmlDocument::kMaxStartTagLength))
      return HostError{"the value of '" + key + "' is too long: the settings element would pass the record's " +
                       std::to_string(CXmlDocument::kMaxStartTagLength) + " bytes"};
    doc.replace(a.valueBegin, a.valueEnd - a.valueBegin, escaped);
    return Status::Ok();
  }
  return HostError{"unknown settings key '" + key + "'"};
}

std::string EscapeMarkup(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string UnescapeMarkup(const std::string& text) {
  static const std::pair<const char*, char> entities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& [entity, c] : entities) {
        const size_t n = strlen(entity);
        if (text.compare(i, n, entity) == 0) {
          out += c;
          i += n;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

}  // namespace orv
