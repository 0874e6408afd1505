// CXmlDocument: record storage, the scanner, the tolerant parser and reference decoding.
#include "xml/XmlDocument.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Codepage.h"
#include "xml/XmlText.h"

using xmltext::IsBlank;

// ---------------------------------------------------------------------------
// Lifecycle and record storage

CXmlDocument::CXmlDocument() { SetDocumentText(nullptr); }

CXmlDocument::~CXmlDocument() {
  if (capacity_ > 0) {
    int last = (capacity_ - 1) >> 16;
    for (int s = 0; s <= last; ++s) delete[] segments_[s];
  }
  delete[] segments_;
}

void CXmlDocument::GrowRecords(int wanted) {
  if (wanted == 0) wanted = nextFree_ + nextFree_ / 2;
  if (wanted <= capacity_) return;
  const int oldLast = capacity_ > 0 ? (capacity_ - 1) >> 16 : 0;
  int newLast = (wanted - 1) >> 16;
  // One call never adds more than one segment.
  if (newLast > oldLast + 1) {
    newLast = oldLast + 1;
    int64_t capped = int64_t(oldLast + 2) * kSegmentSize;
    wanted = capped > INT32_MAX ? INT32_MAX : int(capped);
  }
  if (segmentSlots_ <= newLast) {
    int slots = 2 * newLast + 4;
    auto** table = new ElementRecord*[size_t(slots)]();
    for (int s = 0; s < segmentSlots_; ++s) table[s] = segments_[s];
    delete[] segments_;
    segments_ = table;
    segmentSlots_ = slots;
  }
  const int inOldLast = capacity_ - kSegmentSize * oldLast;
  if (newLast > oldLast && inOldLast < kSegmentSize) {
    // The old last segment becomes a full one before a new segment follows it.
    auto* full = new ElementRecord[kSegmentSize];
    if (segments_[oldLast] && inOldLast > 0)
      std::memcpy(full, segments_[oldLast], size_t(inOldLast) * sizeof(ElementRecord));
    delete[] segments_[oldLast];
    segments_[oldLast] = full;
  }
  const int inNewLast = wanted - kSegmentSize * newLast;
  auto* seg = new ElementRecord[size_t(inNewLast)];
  if (newLast == oldLast && segments_[oldLast]) {
    if (inOldLast > 0) std::memcpy(seg, segments_[oldLast], size_t(inOldLast) * sizeof(ElementRecord));
    delete[] segments_[oldLast];
  }
  segments_[newLast] = seg;
  capacity_ = wanted;
}

bool CXmlDocument::IsValid() const {
  if (capacity_ <= 0) return false;
  const ElementRecord& doc = Rec(0);
  if (doc.flags & kNotWellFormed) return false;
  if (doc.firstChild == 0) return false;
  return Rec(doc.firstChild).nextSibling == 0;
}

bool CXmlDocument::SetDocumentText(const char* text) {
  size_t length = text ? std::strlen(text) : 0;
  bool tooLong = length > size_t(kMaxTextLength);
  if (tooLong || !text)
    text_.Empty();
  else
    text_.str().assign(text, length);
  error_.Empty();

  parentPos_ = currentPos_ = childPos_ = 0;
  nextFree_ = 1;
  GrowRecords(text_.GetLength() / 64 + 8);
  Rec(0) = ElementRecord{};

  if (tooLong) {
    error_ = "Document text too long";
    Rec(0).flags |= kNotWellFormed;
  } else if (text_.IsEmpty()) {
    error_ = "Empty document";
  } else {
    ScanCursor cursor;
    cursor.text = text_.GetString();
    cursor.position = 0;
    int first = ParseElements(0, cursor);
    Rec(0).length = text_.GetLength();
    if (first == 0) {
      error_ = "No root element";
    } else {
      Rec(0).firstChild = first;
      if (Rec(first).nextSibling != 0) error_ = "Root element has sibling";
    }
  }
  parentPos_ = currentPos_ = childPos_ = 0;
  return IsValid();
}

bool CXmlDocument::SkipWhitespace(const char* text, int& position) {
  while (IsBlank(text[position])) ++position;
  return text[position] != '\0';
}

// ---------------------------------------------------------------------------
// Scanner

namespace {

enum class Phase { Start, Blank, Open, Bang, BangDash, BangBracket, Doctype };
enum class Delim { None, Gt, PiEnd, CommentEnd, CDataEnd, Lt };

// Not a token kind: the kind is not decided yet.
constexpr int kUndecided = -3;

inline bool IsNameStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x61;
}

}  // namespace

int CXmlDocument::ScanToken(ScanCursor& cursor, MarkupToken& token) {
  const char* s = cursor.text;
  const int begin = cursor.position;
  token.offset = begin;
  token.flags = 0;
  token.name.Empty();  // only start tags, processing instructions and errors carry a name
  if (s[begin] == '\0') {
    token.kind = 0;
    token.length = 0;
    return kEndOfText;
  }

  int kind = kUndecided;
  Delim delim = Delim::None;
  Phase phase = Phase::Start;
  bool singleQuote = false, doubleQuote = false;
  int nameStart = -1;
  // Characters of a start tag are remembered from here on (the name's delimiter).
  int rememberFrom = INT32_MAX;
  bool inDoctype = false, innerScanned = false;
  int lastGt = begin;
  int i = begin;

  auto setError = [&](const char* what) {
    kind = kErrorToken;
    delim = Delim::Gt;
    int at = (inDoctype && innerScanned) ? lastGt : begin;
    token.name.Format("Incorrect %s at offset %d", what, at);
  };
  auto finish = [&](int end, int k) {
    cursor.position = end;
    token.length = end - begin;
    token.kind = k;
    return k;
  };

  for (;;) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\0') break;

    // Rule 1: collecting a name, byte by byte.
    if (nameStart >= 0) {
      while (c != '\0' && !IsBlank(c) && c != '/' && c != '>') c = static_cast<unsigned char>(s[++i]);
      if (c == '\0') break;
      if (kind == kEndTag) {
        cursor.nameStart = nameStart;
        cursor.nameEnd = i - 1;
      } else {
        token.name.str().assign(s + nameStart, size_t(i - nameStart));
      }
      nameStart = -1;
      rememberFrom = i;
    }

    if (delim != Delim::None) {
      // Rule 2: a '>' outside quotes.
      if (c == '>' && !singleQuote && !doubleQuote) {
        lastGt = i;
        bool satisfied = false;
        switch (delim) {
          case Delim::Gt:
            satisfied = true;
            if (kind == kStartTag && i - 1 >= rememberFrom && s[i - 1] == '/') {
              bool nothingBefore = i - 2 < rememberFrom;
              char b = nothingBefore ? 0 : s[i - 2];
              if (nothingBefore || IsBlank(b) || b == '\'' || b == '"') token.flags |= kEmptyElementTag;
            }
            break;
          case Delim::Lt: satisfied = true; break;
          case Delim::PiEnd: satisfied = i > 2 && s[i - 1] == '?'; break;
          case Delim::CommentEnd: satisfied = i > 3 && s[i - 1] == '-' && s[i - 2] == '-'; break;
          case Delim::CDataEnd: satisfied = i > 3 && s[i - 1] == ']' && s[i - 2] == ']'; break;
          case Delim::None: break;
        }
        ++i;
        if (!satisfied) continue;
        if (inDoctype) {
          // An inner construct of the internal subset has ended.
          delim = Delim::None;
          phase = Phase::Doctype;
          innerScanned = true;
          continue;
        }
        return finish(i, kind);
      }
      // Rule 3: '<' ends character data and error tokens.
      if (c == '<' && (kind == kTextToken || kind == kErrorToken)) return finish(i, kind);
      // Rule 4: anything else. Every byte that matters here lies below 0x40, where no
      // trail byte lies, so stepping byte by byte finds exactly what stepping by
      // characters finds.
      if (kind == kStartTag || kind == kDeclaration || kind == kErrorToken) {
        if (c == '"') {
          if (!singleQuote) doubleQuote = !doubleQuote;
        } else if (c == '\'') {
          if (!doubleQuote) singleQuote = !singleQuote;
        }
        ++i;
        for (;;) {
          c = static_cast<unsigned char>(s[i]);
          if (c == '\0' || c == '>' || c == '<' || c == '"' || c == '\'') break;
          ++i;
        }
      } else {
        ++i;
        for (;;) {
          c = static_cast<unsigned char>(s[i]);
          if (c == '\0' || c == '>' || c == '<') break;
          ++i;
        }
      }
      continue;
    }

    switch (phase) {
      case Phase::Start:  // rule 5
        if (c == '<') {
          phase = Phase::Open;
          ++i;
        } else if (IsBlank(c)) {
          kind = kWhitespaceToken;
          phase = Phase::Blank;
          ++i;
        } else {
          kind = kTextToken;
          delim = Delim::Lt;
          ++i;
        }
        break;
      case Phase::Blank:  // rule 6
        if (c == '<') return finish(i, kind);
        if (IsBlank(c)) {
          ++i;
        } else {
          kind = kTextToken;
          delim = Delim::Lt;
          ++i;
        }
        break;
      case Phase::Open:  // rule 7
        if (IsNameStart(c)) {
          kind = kStartTag;
          delim = Delim::Gt;
          nameStart = i;
          ++i;
        } else if (c == '/') {
          kind = kEndTag;
          delim = Delim::Gt;
          nameStart = ++i;
        } else if (c == '!') {
          phase = Phase::Bang;
          ++i;
        } else if (c == '?') {
          kind = kProcessingInstruction;
          delim = Delim::PiEnd;
          nameStart = ++i;
        } else {
          setError("tag name character");
          ++i;
        }
        break;
      case Phase::Bang:  // rule 8
        if (c == '-') {
          phase = Phase::BangDash;
        } else if (c == '[' && !inDoctype) {
          phase = Phase::BangBracket;
        } else if (c == 'D' && !inDoctype) {
          phase = Phase::Doctype;
          inDoctype = true;
        } else if (c == 'E' || c == 'A' || c == 'N') {
          kind = kDeclaration;
          delim = Delim::Gt;
        } else {
          setError("! tag");
        }
        ++i;
        break;
      case Phase::BangDash:  // rule 9
        if (c == '-') {
          kind = kComment;
          delim = Delim::CommentEnd;
        } else {
          setError("comment tag");
        }
        ++i;
        break;
      case Phase::BangBracket:  // rule 10
        if (c == 'C') {
          kind = kCDataSection;
          delim = Delim::CDataEnd;
        } else {
          setError("tag");
        }
        ++i;
        break;
      case Phase::Doctype:  // rule 11
        if (c == '<') {
          phase = Phase::Open;
          ++i;
        } else if (c == '>') {
          return finish(i + 1, kDeclaration);
        } else {
          ++i;
        }
        break;
    }
  }

  // The text ended before the token did.
  if (kind == kTextToken || kind == kWhitespaceToken) return finish(i, kind);
  const char* what = "tag";
  if (phase == Phase::Doctype || kind == kDeclaration) what = "Doctype";
  else if (kind == kStartTag) what = "Element tag";
  else if (kind == kEndTag) what = "Element end tag";
  else if (kind == kCDataSection) what = "CDATA Section";
  else if (kind == kProcessingInstruction) what = "Processing instruction";
  else if (kind == kComment) what = "Comment";
  token.name.Format("%s at offset %d unterminated", what, begin);
  return finish(i, kErrorToken);
}

// ---------------------------------------------------------------------------
// Parser

namespace {

// An open element on the parser's stack; record -1 stands for an element too deep to record.
struct OpenElement {
  MarkupToken token;
  int32_t record = 0;
};

// The open elements that an end tag name matches, without walking the stack. An end tag
// matches a start-tag name that it equals, or that goes on after it with one of " =/[]"; a
// start-tag name holds no ' ' or '/', so each open name is entered under itself and under
// every part of it that ends before a '=', '[' or ']'. A key's slots are kept in stack order,
// so the last is the innermost; elements leave the stack innermost first, so removing one
// takes the last slot of each of its keys. Names are read in place from the text.
class OpenNameIndex {
 public:
  // Enters the name at slot, the stack position of its element.
  void Add(const char* name, int length, int slot) {
    Walk(name, length, [&](const Key& key) { slots_[key].push_back(slot); });
  }
  // Takes out the innermost entry of the name; it must be the innermost of its keys.
  void Remove(const char* name, int length) {
    Walk(name, length, [&](const Key& key) {
      auto it = slots_.find(key);
      it->second.pop_back();
      if (it->second.empty()) slots_.erase(it);
    });
  }
  // Stack position of the innermost open element the end tag name matches, or -1.
  int Find(const char* name, int length) const {
    if (length <= 0) return -1;  // a start-tag name is never empty and never begins with "=[]"
    uint64_t h = kBasis;
    for (int k = 0; k < length; ++k) h = Step(h, name[k]);
    auto it = slots_.find(Key{h, name, length});
    return it == slots_.end() ? -1 : it->second.back();
  }

 private:
  struct Key {
    uint64_t hash;
    const char* bytes;
    int length;
    bool operator==(const Key& o) const {
      return hash == o.hash && length == o.length && std::memcmp(bytes, o.bytes, size_t(length)) == 0;
    }
  };
  struct KeyHash {
    size_t operator()(const Key& k) const { return size_t(k.hash); }
  };
  static constexpr uint64_t kBasis = 0xcbf29ce484222325ull;
  static uint64_t Step(uint64_t h, char c) { return (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull; }

  // Calls f with every key of the name: each prefix an end tag may match, found in one pass.
  template <typename F>
  static void Walk(const char* name, int length, F f) {
    uint64_t h = kBasis;
    for (int k = 0; k < length; ++k) {
      const char c = name[k];
      if (k > 0 && (c == '=' || c == '[' || c == ']')) f(Key{h, name, k});
      h = Step(h, c);
    }
    f(Key{h, name, length});
  }

  std::unordered_map<Key, std::vector<int32_t>, KeyHash> slots_;
};

// A search for an end tag's element walks this many open elements; beyond, the index answers.
constexpr int kLinearSearch = 16;

}  // namespace

int CXmlDocument::ParseElements(int parent, ScanCursor& cursor) {
  error_.Empty();
  const char* s = cursor.text;
  std::vector<OpenElement> stack(6);
  int top = 0;  // stack[top] receives the next token
  int open = 0;  // real elements open
  int current = parent;
  int result = 0;
  const int baseDepth = Depth(Rec(parent));
  // Built on the first search that would walk far; from then on it follows every push and pop.
  OpenNameIndex openNames;
  bool indexed = false;
  auto nameOf = [&](int slot) { return s + stack[size_t(slot)].token.offset + 1; };
  auto popTo = [&](int newTop) {
    if (indexed)
      for (int k = top - 1; k >= newTop; --k) openNames.Remove(nameOf(k), stack[size_t(k)].token.name.GetLength());
    top = newTop;
  };
  auto push = [&](int record) {
    stack[size_t(top)].record = record;
    if (indexed) openNames.Add(nameOf(top), stack[size_t(top)].token.name.GetLength(), top);
    ++top;
  };
  // The innermost open element whose name the end tag matches, or -1.
  auto findOpen = [&](const char* name, int nameLength) {
    const int stop = top > kLinearSearch ? top - kLinearSearch : 0;
    for (int m = top - 1; m >= stop; --m)
      if (xmltext::NameMatches(name, nameLength, stack[size_t(m)].token.name)) return m;
    if (stop == 0) return -1;
    if (!indexed) {
      for (int k = 0; k < top; ++k) openNames.Add(nameOf(k), stack[size_t(k)].token.name.GetLength(), k);
      indexed = true;
    }
    return openNames.Find(name, nameLength);  // the slots searched above hold no match
  };

  // Unends the real elements in stack[from..top-1], innermost first, under the element
  // `into`; each unended element's children move up beside it. Parent links of everything
  // moved are rewritten in one pass at the end, so each element moves once.
  auto unendAbove = [&](int from, int into, const char* endName, int endOffset) {
    int outermost = 0;
    for (int k = top - 1; k >= from; --k) {
      int u = stack[k].record;
      if (u < 0) continue;
      outermost = u;
      ElementRecord& ur = Rec(u);
      SetNotWellFormed(parent);
      ur.flags |= kNoEndTag;
      ur.tagLengths = PackTagLengths(StartTagLength(ur), 0);
      ur.length = StartTagLength(ur);
      if (ur.firstChild) {
        int first = ur.firstChild;
        int last = Rec(first).prevSibling;
        ur.nextSibling = first;
        Rec(first).prevSibling = u;
        Rec(first).flags &= ~kFirstChild;  // no longer a first child
        Rec(Rec(ur.parent).firstChild).prevSibling = last;
        ur.firstChild = 0;
      }
      --open;
      if (error_.IsEmpty()) {
        const MarkupToken& t = stack[k].token;
        if (endName)
          error_.Format("End tag '%s' at offset %d does not match start tag '%s' at offset %d", endName,
                        endOffset, t.name.GetString(), t.offset);
        else
          error_.Format("Element '%s' at offset %d not ended", t.name.GetString(), t.offset);
      }
    }
    if (outermost)
      for (int m = Rec(outermost).nextSibling; m; m = Rec(m).nextSibling) Rec(m).parent = into;
    popTo(from);
  };

  for (;;) {
    if (top == int(stack.size())) stack.resize(2 * stack.size() + 6);
    MarkupToken& token = stack[top].token;
    int kind = ScanToken(cursor, token);
    if (kind == kEndOfText) break;

    if (kind == kStartTag) {
      const int depth = open + baseDepth;
      const bool empty = (token.flags & kEmptyElementTag) != 0;
      if (token.length > kMaxStartTagLength) {
        // Kept out of the tree: the record cannot hold its length.
        SetNotWellFormed(parent);
        if (error_.IsEmpty()) error_.Format("Element tag at offset %d too long", token.offset);
        continue;
      }
      if (depth > kMaxDepth) {
        SetNotWellFormed(parent);
        if (error_.IsEmpty()) error_.Format("Element at offset %d nested too deep", token.offset);
        if (!empty) push(-1);  // its end tag still closes it
        continue;
      }
      if (nextFree_ == capacity_) GrowRecords(0);
      const int index = nextFree_++;
      if (result == 0) result = index;
      ElementRecord& r = Rec(index);
      ElementRecord& p = Rec(current);
      r.parent = current;
      r.nextSibling = 0;
      r.firstChild = 0;
      if (p.firstChild) {
        ElementRecord& first = Rec(p.firstChild);
        Rec(first.prevSibling).nextSibling = index;
        r.prevSibling = first.prevSibling;
        first.prevSibling = index;
        r.flags = depth;
      } else {
        p.firstChild = index;
        r.prevSibling = index;
        r.flags = kFirstChild | depth;
      }
      r.start = token.offset;
      r.tagLengths = PackTagLengths(token.length, 0);
      r.length = token.length;
      if (!empty) {
        push(index);
        ++open;
        current = index;
      }
    } else if (kind == kEndTag) {
      const char* name = s + cursor.nameStart;
      const int nameLength = cursor.nameEnd - cursor.nameStart + 1;
      if (token.length > kMaxEndTagLength) {
        SetNotWellFormed(parent);
        if (error_.IsEmpty()) error_.Format("Element end tag at offset %d too long", token.offset);
        continue;
      }
      const int m = findOpen(name, nameLength);
      if (m < 0) {
        SetNotWellFormed(parent);
        if (error_.IsEmpty())
          error_.Format("No start tag for end tag '%s' at offset %d",
                        std::string(name, size_t(nameLength)).c_str(), token.offset);
        continue;
      }
      const int matched = stack[m].record;
      if (matched < 0) {  // too deep to record: only elements too deep lie above it
        popTo(m);
        continue;
      }
      ElementRecord& mr = Rec(matched);
      mr.length = token.offset + token.length - mr.start;
      mr.tagLengths = PackTagLengths(StartTagLength(mr), token.length);
      if (top - 1 > m) {
        std::string endName(name, size_t(nameLength));
        unendAbove(m + 1, matched, endName.c_str(), token.offset + 1);
      }
      current = Rec(matched).parent;
      popTo(m);
      --open;
    } else if (kind == kErrorToken) {
      SetNotWellFormed(parent);
      if (error_.IsEmpty()) error_ = token.name;
    }
    // Text, white space, CDATA, processing instructions, comments and declarations make no records.
  }
  if (top > 0) unendAbove(0, parent, nullptr, 0);
  return result;
}

// ---------------------------------------------------------------------------
// References

namespace {

// The multibyte character of a 16-bit code in the ANSI code page; empty when it has none.
std::string CodeToAnsi(unsigned code) {
  if (code == 0) return {};
  if (code < 0x80) return std::string(1, char(code));
  if (code >= 0xD800 && code <= 0xDFFF) return {};
  std::u16string one(1, char16_t(code));
  std::string bytes = cp936::FromUtf16(one);
  if (bytes.empty() || bytes == "?") return {};  // no such character in the code page
  return bytes;
}

}  // namespace

CString CXmlDocument::DecodeEntities(const char* text, int length) {
  if (!text) return CString();
  if (length < 0) length = int(std::strlen(text));
  std::string out;
  out.reserve(size_t(length));
  int i = 0;
  while (i < length) {
    char c = text[i];
    if (c != '&') {
      int n = xmltext::CharStep(text + i, text + length);
      out.append(text + i, size_t(n));
      i += n;
      continue;
    }
    if (i + 1 < length && text[i + 1] == '#') {
      int digits = i + 2;
      int base = 10;
      if (digits < length && text[digits] == 'x') {
        base = 16;
        ++digits;
      }
      // At most seven bytes between the '#' (or the 'x') and the ';'.
      int semi = -1;
      for (int k = digits; k < length && k <= digits + 7; ++k)
        if (text[k] == ';') {
          semi = k;
          break;
        }
      bool ok = semi > digits;
      for (int k = digits; ok && k < semi; ++k) {
        unsigned char d = static_cast<unsigned char>(text[k]);
        ok = base == 10 ? (d >= '0' && d <= '9')
                        : ((d >= '0' && d <= '9') || (d >= 'a' && d <= 'f') || (d >= 'A' && d <= 'F'));
      }
      if (ok) {
        std::string digitsText(text + digits, size_t(semi - digits));
        long value = std::strtol(digitsText.c_str(), nullptr, base);
        std::string ch = CodeToAnsi(unsigned(value) & 0xFFFF);
        if (!ch.empty()) {
          out += ch;
          i = semi + 1;
          continue;
        }
      }
      out += '&';
      ++i;
      continue;
    }
    static const struct {
      const char* name;
      int length;
      char value;
    } kNamed[] = {{"lt;", 3, '<'}, {"amp;", 4, '&'}, {"gt;", 3, '>'}, {"apos;", 5, '\''}, {"quot;", 5, '"'}};
    bool replaced = false;
    for (const auto& e : kNamed) {
      if (i + 1 + e.length <= length && std::memcmp(text + i + 1, e.name, size_t(e.length)) == 0) {
        out += e.value;
        i += 1 + e.length;
        replaced = true;
        break;
      }
    }
    if (!replaced) {
      out += '&';
      ++i;
    }
  }
  return CString(std::move(out));
}
