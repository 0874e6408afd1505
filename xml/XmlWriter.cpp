// CXmlDocument: navigation, attribute access, the in-place writer and the hex helpers.
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "xml/XmlDocument.h"
#include "xml/XmlText.h"

using xmltext::CharStep;
using xmltext::IsBlank;
using xmltext::NameMatches;

namespace {

inline bool IsNameDelimiter(char c) {
  return IsBlank(c) || c == '<' || c == '>' || c == '=' || c == '\\' || c == '/' || c == '?' || c == '!';
}

inline bool IsAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The value of a hexadecimal digit, or -1.
constexpr auto kHexValues = [] {
  std::array<signed char, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[size_t(c)] = static_cast<signed char>((c >= '0' && c <= '9')   ? c - '0'
                               : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                               : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                                        : -1);
  return t;
}();
inline int HexValue(char c) { return kHexValues[static_cast<unsigned char>(c)]; }

// Length of the reference at p ('&' ... ';'), or 0 when p does not begin one.
int ReferenceLength(const char* p) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
  unsigned char c = u[1];
  if (!(IsAsciiLetter(c) || c == '#' || c == '_' || c == ':')) return 0;
  int k = 2;
  while (IsAsciiLetter(u[k]) || IsAsciiDigit(u[k]) || u[k] == '_' || u[k] == ':' || u[k] == '-' || u[k] == '.') ++k;
  return u[k] == ';' ? k + 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Navigation

bool CXmlDocument::ScanName(ScanCursor& cursor) {
  const char* s = cursor.text;
  int p = cursor.position;
  if (!SkipWhitespace(s, p)) {
    cursor.nameStart = cursor.position = p;
    cursor.nameEnd = p - 1;
    return false;
  }
  int q = p;
  while (s[q] != '\0' && !IsNameDelimiter(s[q])) q += CharStep(s + q);
  if (q == p) q = p + 1;  // the delimiter itself
  cursor.nameStart = p;
  cursor.nameEnd = q - 1;
  cursor.position = q;
  return true;
}

CString CXmlDocument::ElementName(int element) const {
  if (!IsElement(element)) return CString();
  ScanCursor cursor;
  cursor.text = text_.GetString();
  cursor.position = Rec(element).start + 1;
  if (!ScanName(cursor)) return CString();
  return CString(cursor.text + cursor.nameStart, cursor.nameEnd - cursor.nameStart + 1);
}

bool CXmlDocument::FindNextElement(const char* name) {
  if (capacity_ <= 0) return false;
  int candidate = currentPos_ ? Rec(currentPos_).nextSibling : Rec(parentPos_).firstChild;
  const bool any = !name || !*name;
  ScanCursor cursor;
  cursor.text = text_.GetString();
  for (; candidate; candidate = Rec(candidate).nextSibling) {
    if (any) break;
    cursor.position = Rec(candidate).start + 1;
    ScanName(cursor);
    if (NameMatches(cursor.text + cursor.nameStart, cursor.nameEnd - cursor.nameStart + 1, name)) break;
  }
  if (!candidate) return false;
  parentPos_ = Rec(candidate).parent;
  currentPos_ = candidate;
  childPos_ = 0;
  return true;
}

// ---------------------------------------------------------------------------
// Attributes

namespace {

// One token of a start tag as the attribute scanner reads it: a quoted string, or a run up to a
// delimiter, or the single delimiter byte itself.
struct AttrToken {
  int start, end;  // end inclusive
  bool quoted, closed;
  bool Single() const { return !quoted && end == start; }
};

// Reads the token after `position` (white space skipped), moving position past it; false when
// only white space is left before limit. After a '=' a value runs to white space or '>'.
bool NextAttrToken(const char* s, int& position, int limit, bool valueNext, AttrToken& t) {
  int p = position;
  while (p < limit && IsBlank(s[p])) ++p;
  if (p >= limit) return false;
  t.quoted = t.closed = false;
  const char c = s[p];
  if (c == '\'' || c == '"') {
    t.quoted = true;
    int q = p + 1;
    while (q < limit && s[q] != c) ++q;
    t.start = p + 1;
    t.end = q - 1;
    t.closed = q < limit;
    position = t.closed ? q + 1 : q;
    return true;
  }
  int q = p;
  if (valueNext) {
    while (q < limit && !IsBlank(s[q]) && s[q] != '>') q += CharStep(s + q, s + limit);
  } else {
    while (q < limit && s[q] != '=' && !IsBlank(s[q]) && s[q] != '>' && s[q] != '/' && s[q] != '?')
      q += CharStep(s + q, s + limit);
  }
  if (q == p) q = p + 1;
  t.start = p;
  t.end = q - 1;
  position = q;
  return true;
}

inline bool EndsTag(const char* s, const AttrToken& t) {
  return t.Single() && (s[t.start] == '>' || s[t.start] == '/' || s[t.start] == '?');
}

// The tokens of one start tag as a scan for any name would read them: every name, with the
// value a '=' gave it, and where a scan that finds nothing stops. A run of SetAttribute calls
// on one element (a save sets every setting in turn) looks names up here instead of scanning
// the growing tag again for each. It belongs to one document, element and text generation,
// and to the thread that made it.
struct AttrIndex {
  struct Entry {
    AttrToken name, value;
    bool hasValue;
  };
  const CXmlDocument* doc = nullptr;
  uint64_t generation = 0;
  int element = 0;
  int end = 0;            // where a scan for an absent name stops
  bool appendable = false;  // a new attribute at `end` reads back as exactly itself
  std::vector<Entry> entries;

  bool Holds(const CXmlDocument* d, int e) const {
    return doc == d && element == e && generation == xmltext::textGeneration.load(std::memory_order_relaxed);
  }
  void Build(const CXmlDocument* d, int e, const char* s, int from, int limit) {
    doc = d, element = e, generation = xmltext::textGeneration.load(std::memory_order_relaxed);
    entries.clear();
    appendable = true;
    int position = from;
    bool first = true, valueNext = false, sawEquals = false;
    int open = -1;
    AttrToken t;
    for (;;) {
      const int before = position;
      if (!NextAttrToken(s, position, limit, valueNext, t)) {
        end = before;
        break;
      }
      if (t.quoted && !t.closed) appendable = false;  // it runs on over whatever follows
      if (first) {
        first = false;
        continue;
      }
      if (EndsTag(s, t)) {
        end = before;
        break;
      }
      if (valueNext) {
        valueNext = false;
        if (open >= 0 && sawEquals) {
          entries[size_t(open)].value = t;
          entries[size_t(open)].hasValue = true;
        }
        open = -1;
        continue;
      }
      if (t.Single() && s[t.start] == '=') {
        valueNext = true;
        sawEquals = true;
        continue;
      }
      entries.push_back({t, t, false});
      open = int(entries.size()) - 1;
      sawEquals = false;
    }
    if (valueNext) appendable = false;  // a name added there would be read as a value
  }
  // The first entry a scan for `name` stops at, or -1.
  int Find(const char* s, const char* name) const {
    for (size_t k = 0; k < entries.size(); ++k) {
      const AttrToken& n = entries[k].name;
      if (NameMatches(s + n.start, n.end - n.start + 1, name)) return int(k);
    }
    return -1;
  }
  void ShiftAfter(size_t k, int d) {
    for (size_t j = k; j < entries.size(); ++j) {
      entries[j].name.start += d, entries[j].name.end += d;
      entries[j].value.start += d, entries[j].value.end += d;
    }
    end += d;
  }
};

// A name that the attribute scanner reads back as one name token equal to itself.
bool IsPlainAttributeName(const char* name) {
  if (!*name) return false;
  for (const char* p = name; *p; ++p)
    if (IsBlank(*p) || *p == '=' || *p == '>' || *p == '/' || *p == '?' || *p == '"' || *p == '\'' || *p == '<')
      return false;
  return true;
}

thread_local AttrIndex t_attrIndex;

void AppendEscaped(std::string& out, const char* text, size_t length, int options);

}  // namespace

// The scan never leaves the start tag: it stops at `limit`, the offset of the tag's final
// '>', so that an unbalanced quote cannot carry it into the rest of the text.
bool CXmlDocument::ScanAttribute(ScanCursor& cursor, const char* name, int limit, bool* hasValue,
                                 bool* closedQuote) const {
  const char* s = cursor.text;
  bool first = true, valueNext = false, remembered = false;
  AttrToken kept{0, -1, false, false};
  *hasValue = false;
  *closedQuote = false;
  for (;;) {
    const int before = cursor.position;
    AttrToken t;
    if (!NextAttrToken(s, cursor.position, limit, valueNext, t)) {
      cursor.position = before;
      break;
    }
    if (first) {  // the element's name
      first = false;
      continue;
    }
    if (EndsTag(s, t)) {
      cursor.position = before;
      break;
    }
    if (valueNext) {
      valueNext = false;
      if (remembered) {
        cursor.nameStart = t.start;
        cursor.nameEnd = t.end;
        cursor.quoted = t.quoted;
        *hasValue = true;
        *closedQuote = t.closed;
        return true;
      }
      continue;
    }
    if (t.Single() && s[t.start] == '=') {
      valueNext = true;
      continue;
    }
    if (remembered) break;  // another name follows the wanted one: it has no value
    if (NameMatches(s + t.start, t.end - t.start + 1, name)) {
      remembered = true;
      kept = t;
    }
  }
  if (!remembered) return false;
  cursor.nameStart = kept.start;
  cursor.nameEnd = kept.end;
  cursor.quoted = kept.quoted;
  *closedQuote = kept.closed;
  return true;
}

void CXmlDocument::GetAttributes(int element, const char* const* names, int count, CString* values) const {
  for (int k = 0; k < count; ++k) values[k].Empty();
  if (!IsElement(element) || currentPos_ == 0) return;
  const ElementRecord& r = Rec(element);
  const char* s = text_.GetString();
  const int limit = r.start + StartTagLength(r) - 1;
  // Every name token of the tag with what a scan for it would answer: the value after its
  // '=', or the name itself when another name or the end of the tag follows.
  struct Entry {
    AttrToken name, answer;
  };
  std::vector<Entry> entries;
  entries.reserve(64);
  int position = r.start + 1;
  bool first = true, valueNext = false;
  int open = -1;  // the entry whose answer is not known yet
  bool openSawEquals = false;
  AttrToken t;
  while (NextAttrToken(s, position, limit, valueNext, t)) {
    if (first) {
      first = false;
      continue;
    }
    if (EndsTag(s, t)) break;
    if (valueNext) {
      valueNext = false;
      if (open >= 0 && openSawEquals) entries[size_t(open)].answer = t;
      open = -1;
      continue;
    }
    if (t.Single() && s[t.start] == '=') {
      valueNext = true;
      openSawEquals = true;
      continue;
    }
    entries.push_back({t, t});  // the name itself until a value follows
    open = int(entries.size()) - 1;
    openSawEquals = false;
  }
  for (int k = 0; k < count; ++k) {
    if (!names[k]) continue;
    for (const Entry& e : entries) {
      if (NameMatches(s + e.name.start, e.name.end - e.name.start + 1, names[k])) {
        values[k] = DecodeEntities(s + e.answer.start, e.answer.end - e.answer.start + 1);
        break;
      }
    }
  }
}

CString CXmlDocument::GetAttribute(int element, const char* name) const {
  if (!IsElement(element) || currentPos_ == 0 || !name) return CString();
  const ElementRecord& r = Rec(element);
  ScanCursor cursor;
  cursor.text = text_.GetString();
  cursor.position = r.start + 1;
  bool hasValue, closed;
  if (!ScanAttribute(cursor, name, r.start + StartTagLength(r) - 1, &hasValue, &closed)) return CString();
  return DecodeEntities(cursor.text + cursor.nameStart, cursor.nameEnd - cursor.nameStart + 1);
}

bool CXmlDocument::SetAttribute(int element, const char* name, const char* value) {
  if (!IsElement(element) || currentPos_ == 0 || !name) return false;
  const ElementRecord& r = Rec(element);
  const int startTag = StartTagLength(r);
  const char* s = text_.GetString();
  AttrIndex& index = t_attrIndex;
  if (!index.Holds(this, element)) index.Build(this, element, s, r.start + 1, r.start + startTag - 1);
  // What a scan of the tag for the name finds: the name's value (hasValue), the name alone, or
  // nothing and the place after the last attribute.
  const int k = index.Find(s, name);
  const bool found = k >= 0;
  const AttrToken* at = nullptr;
  bool hasValue = false;
  if (found) {
    const AttrIndex::Entry& e = index.entries[size_t(k)];
    hasValue = e.hasValue;
    at = hasValue ? &e.value : &e.name;
  }

  // The bytes that go in: the value quoted, after "=" or " name=" where the name has none.
  int offset, count;
  CString insert;
  std::string& in = insert.str();
  const char* const valueText = value ? value : "";
  const size_t valueLength = std::strlen(valueText);
  const size_t nameLength = std::strlen(name);
  in.reserve(valueLength + valueLength / 8 + nameLength + 8);
  if (found && hasValue) {
    offset = at->quoted ? at->start - 1 : at->start;
    count = at->end - at->start + 1 + (at->quoted ? 1 + (at->closed ? 1 : 0) : 0);
  } else if (found) {
    offset = at->end + 1 + (at->quoted && at->closed ? 1 : 0);
    count = 0;
    in += '=';
  } else {
    offset = index.end;
    count = 0;
    in += ' ';
    in.append(name, nameLength);
    in += '=';
  }
  in += '"';
  AppendEscaped(in, valueText, valueLength, kEscapeQuotes);
  in += '"';
  const int64_t difference = int64_t(insert.GetLength()) - count;
  // The record holds a start tag of at most 2^22 - 1 bytes.
  if (int64_t(startTag) + difference > kMaxStartTagLength) return false;
  if (int64_t(text_.GetLength()) + difference > kMaxTextLength) return false;
  const bool quotedBefore = found && hasValue && at->quoted && at->closed;
  ReplaceText(offset, count, insert);
  const int d = int(difference);
  ElementRecord& w = Rec(element);
  w.tagLengths = PackTagLengths(startTag + d, EndTagLength(w));
  w.length += d;
  ShiftFollowing(element, d);

  // The index follows the edit where the tokens around it stay as they were: a closed quoted
  // value replaced by another, or a plain name with its value added after the last attribute.
  if (quotedBefore) {
    AttrIndex::Entry& e = index.entries[size_t(k)];
    e.value.end = offset + insert.GetLength() - 2;
    index.ShiftAfter(size_t(k) + 1, d);
    index.generation = xmltext::textGeneration.load(std::memory_order_relaxed);
  } else if (!found && index.appendable && IsPlainAttributeName(name)) {
    const int nameStart = offset + 1;
    AttrToken n{nameStart, nameStart + int(nameLength) - 1, false, false};
    AttrToken v{nameStart + int(nameLength) + 2, offset + insert.GetLength() - 2, true, true};
    index.entries.push_back({n, v, true});
    index.end += d;
    index.generation = xmltext::textGeneration.load(std::memory_order_relaxed);
  } else {
    index.doc = nullptr;
  }
  return true;
}

bool CXmlDocument::SetAttribute(int element, const char* name, int32_t value) {
  CString text;
  text.Format("%d", value);
  return SetAttribute(element, name, text.GetString());
}

bool CXmlDocument::SetAttribute(int element, const char* name, double value) {
  CString text;
  text.Format("%f", value);
  return SetAttribute(element, name, text.GetString());
}

// ---------------------------------------------------------------------------
// Text helpers

namespace {

// Appends text escaped as EncodeEntities does. A byte that is escaped lies below 0x40, where no
// trail byte lies, so every such byte is escaped wherever it stands and the bytes between are
// copied as they are, whole characters and all.
void AppendEscaped(std::string& out, const char* text, size_t length, int options) {
  const bool quotes = (options & CXmlDocument::kEscapeQuotes) != 0;
  size_t run = 0;
  for (size_t i = 0; i < length;) {
    const char c = text[i];
    const char* entity = nullptr;
    switch (c) {
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '&': entity = "&amp;"; break;
      case '\'': entity = quotes ? "&apos;" : nullptr; break;
      case '"': entity = quotes ? "&quot;" : nullptr; break;
      default: break;
    }
    if (!entity) {
      ++i;
      continue;
    }
    out.append(text + run, i - run);
    if (c == '&' && (options & CXmlDocument::kKeepReferences)) {
      const int n = ReferenceLength(text + i);
      if (n > 0) {
        out.append(text + i, size_t(n));
        i += size_t(n);
        run = i;
        continue;
      }
    }
    out += entity;
    run = ++i;
  }
  out.append(text + run, length - run);
}

}  // namespace

CString CXmlDocument::EncodeEntities(const char* text, int options) {
  if (!text) return CString();
  const size_t length = std::strlen(text);
  std::string out;
  out.reserve(length + length / 10 + 7);
  AppendEscaped(out, text, length, options);
  return CString(std::move(out));
}

CString CXmlDocument::WrapCData(const char* text) {
  std::string out = "<![CDATA[";
  if (text) {
    std::string_view rest(text);
    for (;;) {
      size_t at = rest.find("]]>");
      if (at == std::string_view::npos) break;
      out.append(rest.substr(0, at));
      out += "]]]]><![CDATA[>";
      rest.remove_prefix(at + 3);
    }
    out.append(rest);
  }
  out += "]]>";
  return CString(std::move(out));
}

// ---------------------------------------------------------------------------
// The writer

bool CXmlDocument::ReplaceText(int offset, int count, const CString& string) {
  xmltext::TextChanged();
  std::string& t = text_.str();
  const int64_t newLength = int64_t(t.size()) - count + string.GetLength();
  if (offset < 0 || count < 0 || int64_t(offset) + count > int64_t(t.size()) || newLength > kMaxTextLength)
    return false;
  if (int64_t(t.capacity()) < newLength) {
    // Grow to one and a half times the need plus 128, so that runs of edits rarely reallocate.
    std::string grown;
    grown.reserve(size_t(newLength + newLength / 2 + 128));
    grown.append(t, 0, size_t(offset));
    grown.append(string.GetString(), size_t(string.GetLength()));
    grown.append(t, size_t(offset) + size_t(count), std::string::npos);
    t.swap(grown);
  } else {
    t.replace(size_t(offset), size_t(count), string.GetString(), size_t(string.GetLength()));
  }
  return true;
}

void CXmlDocument::ShiftFollowing(int element, int difference) {
  if (StartTagLength(Rec(element)) == 0) return;  // the document record
  int boundary = Rec(element).parent;
  int node = element;
  for (;;) {
    int next;
    int from = node;
    if (node == boundary) {
      boundary = Rec(boundary).parent;
      next = Rec(from).nextSibling;
    } else if (Rec(node).firstChild) {
      next = Rec(node).firstChild;
    } else {
      next = Rec(node).nextSibling;
    }
    if (!next) {
      // Climb until the boundary or an ancestor with a next sibling.
      for (int p = Rec(from).parent;; p = Rec(p).parent) {
        if (p == boundary) {
          next = boundary;
          break;
        }
        if (Rec(p).nextSibling) {
          next = Rec(p).nextSibling;
          break;
        }
      }
    }
    ElementRecord& r = Rec(next);
    if (next == boundary)
      r.length += difference;
    else
      r.start += difference;
    if (StartTagLength(r) == 0) break;
    node = next;
  }
}

int CXmlDocument::PlaceElement(int parent, int& reference, int options, CString& elementText, int& replaced) {
  const ElementRecord& p = Rec(parent);
  const int pStart = p.start, pLength = p.length, pStartTag = StartTagLength(p), pEndTag = EndTagLength(p);
  const bool noEndTag = parent != 0 && (p.flags & kNoEndTag) != 0;
  const bool closed = parent != 0 && pLength == pStartTag;
  const bool hollow = parent != 0 && pLength - pEndTag == pStartTag;
  const bool before = (options & kInsertBefore) != 0;

  int offset;
  if (reference)
    offset = Rec(reference).start + (before ? 0 : Rec(reference).length);
  else if (closed)
    offset = pStart + pStartTag - (noEndTag ? 0 : 1);
  else if (before)
    offset = pStart + pStartTag;
  else
    offset = pStart + pLength - pEndTag;

  if (!closed) {
    const char* s = text_.GetString();
    int q = offset;
    while (IsBlank(s[q])) ++q;
    if (s[q] == '<' || s[q] == '\0') offset = q;
  }

  if (reference && before) {
    reference = (Rec(reference).flags & kFirstChild) ? 0 : Rec(reference).prevSibling;
  } else if (!reference && !before) {
    int first = Rec(parent).firstChild;
    reference = first ? Rec(first).prevSibling : 0;
  }

  elementText += "\r\n";
  if (closed || hollow) offset += 2;
  replaced = 0;
  if (closed) {
    const CString name = ElementName(parent);
    elementText = ">\r\n" + elementText + "</" + name;
    ElementRecord& w = Rec(parent);
    if (noEndTag) {
      ReplaceText(pStart + pLength - 1, 0, elementText);
      w.flags &= ~kNoEndTag;
      w.tagLengths = PackTagLengths(pStartTag, name.GetLength() + 3);
    } else {
      ReplaceText(pStart + pLength - 2, 1, elementText);  // the '/' of "/>"
      replaced = 1;
      w.tagLengths = PackTagLengths(pStartTag - 1, name.GetLength() + 3);
    }
  } else if (hollow) {
    elementText = "\r\n" + elementText;
    ReplaceText(pStart + pStartTag, 0, elementText);
  } else {
    ReplaceText(offset, 0, elementText);
  }
  return offset;
}

void CXmlDocument::AttachElement(int parent, int reference, int element) {
  ElementRecord& n = Rec(element);
  n.parent = parent;
  if (reference) {
    ElementRecord& r = Rec(reference);
    n.nextSibling = r.nextSibling;
    if (r.nextSibling)
      Rec(r.nextSibling).prevSibling = element;
    else
      Rec(Rec(parent).firstChild).prevSibling = element;
    r.nextSibling = element;
    n.prevSibling = reference;
  } else {
    n.flags |= kFirstChild;
    ElementRecord& p = Rec(parent);
    if (p.firstChild) {
      ElementRecord& f = Rec(p.firstChild);
      n.nextSibling = p.firstChild;
      n.prevSibling = f.prevSibling;
      f.prevSibling = element;
      f.flags &= ~kFirstChild;
    } else {
      n.nextSibling = 0;
      n.prevSibling = element;
    }
    p.firstChild = element;
  }
  if (parent) n.flags = (n.flags & ~kDepthMask) | (Depth(Rec(parent)) + 1);
}

bool CXmlDocument::AddElement(const char* name, const char* data, int options) {
  int parent, reference;
  if (options & kAddAsChild) {
    if (!currentPos_) return false;
    parent = currentPos_;
    reference = childPos_;
  } else {
    parent = parentPos_;
    reference = currentPos_;
  }
  if (!name) return false;
  const size_t nameBytes = std::strlen(name);
  if (nameBytes > size_t(kMaxEndTagLength)) return false;  // its end tag could not be recorded
  const int L = int(nameBytes);

  CString text;
  int startTag, endTag, length;
  if (!data) {
    text = "<" + CString(name) + ((options & kSpaceBeforeSlash) ? " />" : "/>");
    startTag = L + ((options & kSpaceBeforeSlash) ? 4 : 3);
    endTag = 0;
    length = startTag;
  } else {
    const CString body = (options & kWriteCData) ? WrapCData(data) : EncodeEntities(data, options);
    text = "<" + CString(name) + ">" + body + "</" + CString(name) + ">";
    startTag = L + 2;
    endTag = L + 3;
    length = body.GetLength() + 2 * L + 5;
  }
  if (endTag > kMaxEndTagLength) return false;
  if (parent) {
    const ElementRecord& p = Rec(parent);
    if (Depth(p) + 1 > kMaxDepth) return false;
    // A closed parent gains an end tag of its name's length plus 3.
    if (p.length == StartTagLength(p) && ElementName(parent).GetLength() + 3 > kMaxEndTagLength) return false;
  }
  if (int64_t(text_.GetLength()) + text.GetLength() + 2 * kMaxEndTagLength > kMaxTextLength) return false;

  if (nextFree_ == capacity_) GrowRecords(0);
  if (nextFree_ >= capacity_) return false;
  const int element = nextFree_++;
  int replaced = 0;
  const int offset = PlaceElement(parent, reference, options, text, replaced);
  ElementRecord& n = Rec(element);
  n.start = offset;
  n.length = length;
  n.tagLengths = PackTagLengths(startTag, endTag);
  n.firstChild = 0;
  n.flags = 0;
  AttachElement(parent, reference, element);
  ShiftFollowing(element, text.GetLength() - replaced);

  if (options & kAddAsChild) {
    childPos_ = element;
  } else {
    parentPos_ = parent;
    currentPos_ = element;
    childPos_ = 0;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Hexadecimal

CString CXmlDocument::BytesToHex(const void* bytes, int count) {
  if (!bytes || count <= 0) return CString();
  static const char kDigits[] = "0123456789ABCDEF";
  const unsigned char* b = static_cast<const unsigned char*>(bytes);
  std::string out(size_t(count) * 2, '\0');
  for (int i = 0; i < count; ++i) {
    out[size_t(2 * i)] = kDigits[b[i] >> 4];
    out[size_t(2 * i + 1)] = kDigits[b[i] & 0xF];
  }
  return CString(std::move(out));
}

int CXmlDocument::HexToBytes(void* dest, int size, const char* text) {
  if (!dest) return 0;
  if (size < 0) return -1;  // no size below zero holds anything, not even an empty text
  const size_t length = text ? std::strlen(text) : 0;
  const size_t pairs = length / 2;
  if (pairs > size_t(size)) return -1;
  unsigned char* out = static_cast<unsigned char*>(dest);
  unsigned char previous = 0;
  for (size_t i = 0; i < pairs; ++i) {
    const int high = HexValue(text[2 * i]), low = HexValue(text[2 * i + 1]);
    if (high >= 0 && low >= 0) {
      previous = static_cast<unsigned char>(high * 16 + low);  // what "%X" reads from two digits
    } else {
      // Signs, white space and the rest, exactly as scanf reads them.
      const char pair[3] = {text[2 * i], text[2 * i + 1], '\0'};
      unsigned int value;
      if (std::sscanf(pair, "%X", &value) == 1) previous = static_cast<unsigned char>(value & 0xFF);
    }
    out[i] = previous;
  }
  return int(pairs);
}
