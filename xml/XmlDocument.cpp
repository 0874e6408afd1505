// CXmlDocument: record storage, the scanner, the tolerant parser and reference decoding.
#include "xml/XmlDocument.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
  xmltext::TextChanged();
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

// The first byte from j on that is NUL, '>' or '<', or with quotes also a quote character.
template <bool quotes>
inline int SkipTo(const char* s, int j) {
  for (;;) {
    const unsigned char c = static_cast<unsigned char>(s[j]);
    if (c == '\0' || c == '>' || c == '<' || (quotes && (c == '"' || c == '\''))) return j;
    ++j;
  }
}

// The scan's members are inlined into one loop, so that its state lives in registers.
#define ORV_INLINE [[gnu::always_inline]] inline

// Whether the '>' at gt closes a start tag as "/>": a '/' just before it, after the name's
// delimiter at remember, with nothing, white space or a quote in front of that '/'.
ORV_INLINE bool ClosesEmptyElement(const char* gt, const char* remember) {
  if (gt - 1 < remember || gt[-1] != '/') return false;
  if (gt - 2 < remember) return true;
  const char b = gt[-2];
  return IsBlank(b) || b == '\'' || b == '"';
}

// The state of one token's scan. Each rule group is one member; a member that ends the token
// returns true, and the token then stands in `token` with the cursor past it.
struct TokenScan {
  ScanCursor& cursor;
  MarkupToken& token;
  const char* s;
  int begin;
  int i;
  int kind = kUndecided;
  Delim delim = Delim::None;
  Phase phase = Phase::Start;
  bool singleQuote = false, doubleQuote = false;
  int nameStart = -1;  // collecting a name from here; -1 when not
  // Characters of a start tag are remembered from here on (the name's delimiter).
  int rememberFrom = INT32_MAX;
  bool inDoctype = false, innerScanned = false;
  int lastGt;

  TokenScan(ScanCursor& c, MarkupToken& t)
      : cursor(c), token(t), s(c.text), begin(c.position), i(c.position), lastGt(c.position) {}

  ORV_INLINE unsigned char At() const { return static_cast<unsigned char>(s[i]); }

  ORV_INLINE bool Finish(int end, int k) {
    cursor.position = end;
    token.length = end - begin;
    token.kind = k;
    return true;
  }

  ORV_INLINE void SetError(const char* what) {
    kind = CXmlDocument::kErrorToken;
    delim = Delim::Gt;
    const int at = (inDoctype && innerScanned) ? lastGt : begin;
    token.message.Format("Incorrect %s at offset %d", what, at);
  }

  // Rule 1: a name runs, byte by byte, to white space, '/' or '>'. False when the text ends
  // first; otherwise the delimiter is left for the other rules.
  ORV_INLINE bool EndName() {
    const char* const text = s;
    int j = i;  // a local, so that the loop runs in registers
    unsigned char c = static_cast<unsigned char>(text[j]);
    while (c != '\0' && !IsBlank(c) && c != '/' && c != '>') c = static_cast<unsigned char>(text[++j]);
    i = j;
    if (c == '\0') return false;
    if (kind == CXmlDocument::kEndTag) {
      cursor.nameStart = nameStart;
      cursor.nameEnd = i - 1;
    } else {
      token.name.str().assign(s + nameStart, size_t(i - nameStart));
    }
    nameStart = -1;
    rememberFrom = i;
    return true;
  }

  // Rule 2: a '>' outside quotes while a closing delimiter is awaited.
  ORV_INLINE bool ClosingGt() {
    lastGt = i;
    bool satisfied = false;
    switch (delim) {
      case Delim::Gt:
        satisfied = true;
        if (kind == CXmlDocument::kStartTag && ClosesEmptyElement(s + i, s + rememberFrom))
          token.flags |= CXmlDocument::kEmptyElementTag;
        break;
      case Delim::Lt: satisfied = true; break;
      case Delim::PiEnd: satisfied = i > 2 && s[i - 1] == '?'; break;
      case Delim::CommentEnd: satisfied = i > 3 && s[i - 1] == '-' && s[i - 2] == '-'; break;
      case Delim::CDataEnd: satisfied = i > 3 && s[i - 1] == ']' && s[i - 2] == ']'; break;
      case Delim::None: break;
    }
    ++i;
    if (!satisfied) return false;
    if (inDoctype) {
      // An inner construct of the internal subset has ended.
      delim = Delim::None;
      phase = Phase::Doctype;
      innerScanned = true;
      return false;
    }
    return Finish(i, kind);
  }

  // Rules 2 to 4: a closing delimiter is awaited.
  ORV_INLINE bool AwaitDelimiter(unsigned char c) {
    if (c == '>' && !singleQuote && !doubleQuote) return ClosingGt();
    // Rule 3: '<' ends character data and error tokens.
    if (c == '<' && (kind == CXmlDocument::kTextToken || kind == CXmlDocument::kErrorToken)) return Finish(i, kind);
    // Rule 4: anything else. Every byte that matters here lies below 0x40, where no trail
    // byte lies, so stepping byte by byte finds exactly what stepping by characters finds.
    if (kind == CXmlDocument::kStartTag || kind == CXmlDocument::kDeclaration || kind == CXmlDocument::kErrorToken) {
      if (c == '"') {
        if (!singleQuote) doubleQuote = !doubleQuote;
      } else if (c == '\'') {
        if (!doubleQuote) singleQuote = !singleQuote;
      }
      i = SkipTo<true>(s, i + 1);
    } else {
      i = SkipTo<false>(s, i + 1);
    }
    return false;
  }

  // Rules 5 and 6: nothing seen yet, or a white-space run.
  ORV_INLINE bool Content(unsigned char c) {
    if (c == '<') {
      if (phase == Phase::Blank) return Finish(i, kind);
      phase = Phase::Open;
    } else if (IsBlank(c)) {
      kind = CXmlDocument::kWhitespaceToken;
      phase = Phase::Blank;
    } else {
      kind = CXmlDocument::kTextToken;  // still beginning at the first white-space byte
      delim = Delim::Lt;
    }
    ++i;
    return false;
  }

  // Rule 7: after '<'.
  ORV_INLINE void Open(unsigned char c) {
    if (IsNameStart(c)) {
      kind = CXmlDocument::kStartTag;
      delim = Delim::Gt;
      nameStart = i;
      ++i;
    } else if (c == '/') {
      kind = CXmlDocument::kEndTag;
      delim = Delim::Gt;
      nameStart = ++i;
    } else if (c == '!') {
      phase = Phase::Bang;
      ++i;
    } else if (c == '?') {
      kind = CXmlDocument::kProcessingInstruction;
      delim = Delim::PiEnd;
      nameStart = ++i;
    } else {
      SetError("tag name character");
      ++i;
    }
  }

  // Rules 8 to 10: after "<!", "<!-" or "<![".
  ORV_INLINE void Bang(unsigned char c) {
    switch (phase) {
      case Phase::Bang:
        if (c == '-') {
          phase = Phase::BangDash;
        } else if (c == '[' && !inDoctype) {
          phase = Phase::BangBracket;
        } else if (c == 'D' && !inDoctype) {
          phase = Phase::Doctype;
          inDoctype = true;
        } else if (c == 'E' || c == 'A' || c == 'N') {
          kind = CXmlDocument::kDeclaration;
          delim = Delim::Gt;
        } else {
          SetError("! tag");
        }
        break;
      case Phase::BangDash:
        if (c == '-') {
          kind = CXmlDocument::kComment;
          delim = Delim::CommentEnd;
        } else {
          SetError("comment tag");
        }
        break;
      default:  // Phase::BangBracket
        if (c == 'C') {
          kind = CXmlDocument::kCDataSection;
          delim = Delim::CDataEnd;
        } else {
          SetError("tag");
        }
        break;
    }
    ++i;
  }

  // Rule 11: inside a document type declaration, no inner construct open.
  ORV_INLINE bool Doctype(unsigned char c) {
    if (c == '>') return Finish(i + 1, CXmlDocument::kDeclaration);
    if (c == '<') phase = Phase::Open;
    ++i;
    return false;
  }

  // The text ended before the token did.
  ORV_INLINE int Unterminated() {
    if (kind == CXmlDocument::kTextToken || kind == CXmlDocument::kWhitespaceToken) {
      Finish(i, kind);
      return kind;
    }
    const char* what = "tag";
    if (phase == Phase::Doctype || kind == CXmlDocument::kDeclaration) what = "Doctype";
    else if (kind == CXmlDocument::kStartTag) what = "Element tag";
    else if (kind == CXmlDocument::kEndTag) what = "Element end tag";
    else if (kind == CXmlDocument::kCDataSection) what = "CDATA Section";
    else if (kind == CXmlDocument::kProcessingInstruction) what = "Processing instruction";
    else if (kind == CXmlDocument::kComment) what = "Comment";
    token.message.Format("%s at offset %d unterminated", what, begin);
    Finish(i, CXmlDocument::kErrorToken);
    return CXmlDocument::kErrorToken;
  }

  ORV_INLINE int Run() {
    for (;;) {
      if (At() == '\0') break;
      if (nameStart >= 0 && !EndName()) break;
      const unsigned char c = At();
      bool ended = false;
      if (delim != Delim::None) {
        ended = AwaitDelimiter(c);
      } else {
        switch (phase) {
          case Phase::Start:
          case Phase::Blank: ended = Content(c); break;
          case Phase::Open: Open(c); break;
          case Phase::Bang:
          case Phase::BangDash:
          case Phase::BangBracket: Bang(c); break;
          case Phase::Doctype: ended = Doctype(c); break;
        }
      }
      if (ended) return token.kind;
    }
    return Unterminated();
  }
};

// The first byte from p on that is one of C..., or end when none is. Every byte looked for
// lies below 0x40, where no trail byte lies, so a byte search finds what stepping by
// characters finds. Loads stay below end.
template <char... C>
ORV_INLINE const char* FindFirst(const char* p, const char* end) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_setzero_si128();
    ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, _mm_set1_epi8(C)))), ...);
    const int bits = _mm_movemask_epi8(hits);
    if (bits != 0) return p + __builtin_ctz(unsigned(bits));
    p += 16;
  }
#endif
  while (p < end && !((*p == C) || ...)) ++p;
  return p;
}

// The first '>' from p on outside quotes ('"' or '\'', each closed only by its own kind), or
// end when the text ends first. One load of 16 bytes serves every quote and '>' within it.
ORV_INLINE const char* TagEnd(const char* p, const char* end) {
  char quote = 0;
#if defined(__SSE2__)
  const __m128i gt = _mm_set1_epi8('>'), dq = _mm_set1_epi8('"'), sq = _mm_set1_epi8('\'');
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned outside =
        unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, gt), _mm_or_si128(_mm_cmpeq_epi8(v, dq), _mm_cmpeq_epi8(v, sq)))));
    unsigned bits = quote == 0 ? outside : unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, quote == '"' ? dq : sq)));
    while (bits != 0) {
      const int i = __builtin_ctz(bits);
      const unsigned later = ~((2u << i) - 1);  // the bytes after i
      if (quote == 0) {
        if (p[i] == '>') return p + i;
        quote = p[i];
        bits = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, quote == '"' ? dq : sq))) & later;
      } else {
        quote = 0;
        bits = outside & later;
      }
    }
    p += 16;
  }
#endif
  for (; p < end; ++p) {
    const char c = *p;
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '>') {
      return p;
    } else if (c == '"' || c == '\'') {
      quote = c;
    }
  }
  return end;
}

// The end of a name that begins at p: white space, '/', '>' or end.
ORV_INLINE const char* NameEnd(const char* p, const char* end) {
  while (p < end) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c <= ' ' ? IsBlank(c) : (c == '/' || c == '>')) break;
    ++p;
  }
  return p;
}

// The common tokens (character data, white space, start and end tags, comments, CDATA
// sections, processing instructions) over a text whose only NUL is at end, with the results
// the rules give them. Anything else, and any token the text cuts short, is left to the rule
// scanner: kUndecided, with the token and the cursor as they came.
ORV_INLINE int FastToken(ScanCursor& cursor, MarkupToken& token, const char* end) {
  const char* const s = cursor.text;
  const int begin = cursor.position;
  const char* p = s + begin;
  auto finish = [&](const char* q, int kind) {
    cursor.position = int(q - s);
    token.length = int(q - s) - begin;
    token.kind = kind;
    return kind;
  };
  if (*p != '<') {
    if (IsBlank(*p)) {
      do ++p;
      while (IsBlank(*p));
      if (*p == '<' || p == end) return finish(p, CXmlDocument::kWhitespaceToken);
    }
    // Character data from here: the byte that began it is not a delimiter.
    p = FindFirst<'<', '>'>(p + 1, end);
    return finish(p < end && *p == '>' ? p + 1 : p, CXmlDocument::kTextToken);
  }
  const unsigned char c1 = static_cast<unsigned char>(p[1]);
  if (IsNameStart(c1)) {
    const char* const name = p + 1;
    const char* q = NameEnd(p + 2, end);
    if (q == end) return kUndecided;
    const char* const remember = q;  // the name's delimiter
    q = TagEnd(q, end);
    if (q == end) return kUndecided;
    if (ClosesEmptyElement(q, remember)) token.flags |= CXmlDocument::kEmptyElementTag;
    token.name.str().assign(name, size_t(remember - name));
    return finish(q + 1, CXmlDocument::kStartTag);
  }
  if (c1 == '/') {
    const char* const name = p + 2;
    const char* const nameEnd = NameEnd(name, end);
    const char* const q = FindFirst<'>'>(nameEnd, end);
    if (q == end) return kUndecided;
    cursor.nameStart = int(name - s);
    cursor.nameEnd = int(nameEnd - s) - 1;
    return finish(q + 1, CXmlDocument::kEndTag);
  }
  if (c1 == '!' && (p[2] == '-' || p[2] == '[')) {
    const char mark = p[2] == '-' ? '-' : ']';
    if (p[3] != (mark == '-' ? '-' : 'C')) return kUndecided;
    // Up to the first '>' after two marks; the offset test of the rule holds from here on.
    for (const char* q = p + 4;; ++q) {
      q = FindFirst<'>'>(q, end);
      if (q == end) return kUndecided;
      if (q[-1] == mark && q[-2] == mark)
        return finish(q + 1, mark == '-' ? CXmlDocument::kComment : CXmlDocument::kCDataSection);
    }
  }
  if (c1 == '?') {
    const char* const name = p + 2;
    const char* q = NameEnd(name, end);
    if (q == end) return kUndecided;
    const char* const nameEnd = q;
    for (;; ++q) {
      q = FindFirst<'>'>(q, end);
      if (q == end) return kUndecided;
      if (q - s > 2 && q[-1] == '?') break;
    }
    token.name.str().assign(name, size_t(nameEnd - name));
    return finish(q + 1, CXmlDocument::kProcessingInstruction);
  }
  return kUndecided;
}

}  // namespace

bool CXmlDocument::plainScanning_ = false;

int CXmlDocument::ScanTokenFast(ScanCursor& cursor, MarkupToken& token, const char* end) {
  token.offset = cursor.position;
  token.flags = 0;
  token.name.Empty();
  token.message.Empty();
  if (cursor.text + cursor.position == end) {
    token.kind = 0;
    token.length = 0;
    return kEndOfText;
  }
  const int kind = FastToken(cursor, token, end);
  if (kind != kUndecided) return kind;
  return TokenScan(cursor, token).Run();
}

int CXmlDocument::ScanToken(ScanCursor& cursor, MarkupToken& token) {
  token.offset = cursor.position;
  token.flags = 0;
  token.name.Empty();  // only start tags and processing instructions carry a name
  token.message.Empty();  // only error tokens carry a message
  if (cursor.text[cursor.position] == '\0') {
    token.kind = 0;
    token.length = 0;
    return kEndOfText;
  }
  return TokenScan(cursor, token).Run();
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

// The parser's stack of open elements: the entry above the top receives the next token.
class OpenStack {
 public:
  explicit OpenStack(const char* text) : s_(text), entries_(6) {}

  int Top() const { return top_; }
  OpenElement& operator[](int slot) { return entries_[size_t(slot)]; }
  // The entry that receives the next token; the room grows to twice itself plus 6.
  MarkupToken& Next() {
    if (top_ == int(entries_.size())) entries_.resize(2 * entries_.size() + 6);
    return entries_[size_t(top_)].token;
  }
  // The token in Next() becomes an open element.
  void Push(int record) {
    entries_[size_t(top_)].record = record;
    if (indexed_) names_.Add(NameOf(top_), NameLength(top_), top_);
    ++top_;
  }
  void PopTo(int newTop) {
    if (indexed_)
      for (int k = top_ - 1; k >= newTop; --k) names_.Remove(NameOf(k), NameLength(k));
    top_ = newTop;
  }
  // The innermost open element whose name the end tag matches, or -1. The index is built on
  // the first search that would walk far, and from then on follows every push and pop.
  int Find(const char* name, int nameLength) {
    const int stop = top_ > kLinearSearch ? top_ - kLinearSearch : 0;
    for (int m = top_ - 1; m >= stop; --m)
      if (xmltext::NameMatches(name, nameLength, entries_[size_t(m)].token.name)) return m;
    if (stop == 0) return -1;
    if (!indexed_) {
      for (int k = 0; k < top_; ++k) names_.Add(NameOf(k), NameLength(k), k);
      indexed_ = true;
    }
    return names_.Find(name, nameLength);  // the slots searched above hold no match
  }

 private:
  // A start tag's name begins right after its '<'.
  const char* NameOf(int slot) const { return s_ + entries_[size_t(slot)].token.offset + 1; }
  int NameLength(int slot) const { return entries_[size_t(slot)].token.name.GetLength(); }

  const char* s_;
  std::vector<OpenElement> entries_;
  int top_ = 0;
  OpenNameIndex names_;
  bool indexed_ = false;
};

}  // namespace

int CXmlDocument::AppendElement(int parent, const MarkupToken& token, int depth) {
  if (nextFree_ == capacity_) GrowRecords(0);
  const int index = nextFree_++;
  ElementRecord& r = Rec(index);
  ElementRecord& p = Rec(parent);
  r.parent = parent;
  r.nextSibling = 0;
  r.firstChild = 0;
  if (p.firstChild) {
    // After the last child, found through the first child's back link.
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
  return index;
}

void CXmlDocument::Unend(int element) {
  ElementRecord& ur = Rec(element);
  ur.flags |= kNoEndTag;
  ur.tagLengths = PackTagLengths(StartTagLength(ur), 0);
  ur.length = StartTagLength(ur);
  if (ur.firstChild) {
    // Its children follow it under its parent; their parent links are the caller's.
    const int first = ur.firstChild;
    const int last = Rec(first).prevSibling;
    ur.nextSibling = first;
    Rec(first).prevSibling = element;
    Rec(first).flags &= ~kFirstChild;
    Rec(Rec(ur.parent).firstChild).prevSibling = last;
    ur.firstChild = 0;
  }
}

int CXmlDocument::ParseElements(int parent, ScanCursor& cursor) {
  error_.Empty();
  const char* s = cursor.text;
  OpenStack stack(s);
  int open = 0;  // real elements open
  int current = parent;
  int result = 0;
  const int baseDepth = Depth(Rec(parent));
  auto fail = [&] { SetNotWellFormed(parent); };

  // Unends the real elements above slot `from`, innermost first, under the element `into`.
  // Parent links of everything moved are rewritten in one pass at the end, so each element
  // moves once.
  auto unendAbove = [&](int from, int into, const char* endName, int endOffset) {
    int outermost = 0;
    for (int k = stack.Top() - 1; k >= from; --k) {
      const int u = stack[k].record;
      if (u < 0) continue;
      outermost = u;
      fail();
      Unend(u);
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
    stack.PopTo(from);
  };

  // The fast scanner needs the text's end; it is the document text when the parse is its own.
  const bool fast = !plainScanning_ && s == text_.GetString();
  const char* const end = fast ? s + text_.GetLength() : nullptr;
  for (;;) {
    if (fast && s[cursor.position] != '<') {
      // Character data and white space up to the next '<' are tokens that make no records and
      // no errors, however the rules cut them: the next token that matters starts there.
      cursor.position = int(FindFirst<'<'>(s + cursor.position, end) - s);
    }
    MarkupToken& token = stack.Next();
    const int kind = fast ? ScanTokenFast(cursor, token, end) : ScanToken(cursor, token);
    if (kind == kEndOfText) break;

    if (kind == kStartTag) {
      const int depth = open + baseDepth;
      const bool empty = (token.flags & kEmptyElementTag) != 0;
      if (token.length > kMaxStartTagLength) {
        // Kept out of the tree: the record cannot hold its length.
        fail();
        if (error_.IsEmpty()) error_.Format("Element tag at offset %d too long", token.offset);
        continue;
      }
      if (depth > kMaxDepth) {
        fail();
        if (error_.IsEmpty()) error_.Format("Element at offset %d nested too deep", token.offset);
        if (!empty) stack.Push(-1);  // its end tag still closes it
        continue;
      }
      const int index = AppendElement(current, token, depth);
      if (result == 0) result = index;
      if (!empty) {
        stack.Push(index);
        ++open;
        current = index;
      }
    } else if (kind == kEndTag) {
      const char* name = s + cursor.nameStart;
      const int nameLength = cursor.nameEnd - cursor.nameStart + 1;
      if (token.length > kMaxEndTagLength) {
        fail();
        if (error_.IsEmpty()) error_.Format("Element end tag at offset %d too long", token.offset);
        continue;
      }
      const int m = stack.Find(name, nameLength);
      if (m < 0) {
        fail();
        if (error_.IsEmpty())
          error_.Format("No start tag for end tag '%s' at offset %d",
                        std::string(name, size_t(nameLength)).c_str(), token.offset);
        continue;
      }
      const int matched = stack[m].record;
      if (matched < 0) {  // too deep to record: only elements too deep lie above it
        stack.PopTo(m);
        continue;
      }
      ElementRecord& mr = Rec(matched);
      mr.length = token.offset + token.length - mr.start;
      mr.tagLengths = PackTagLengths(StartTagLength(mr), token.length);
      if (stack.Top() - 1 > m) {
        const std::string endName(name, size_t(nameLength));
        unendAbove(m + 1, matched, endName.c_str(), token.offset + 1);
      }
      current = Rec(matched).parent;
      stack.PopTo(m);
      --open;
    } else if (kind == kErrorToken) {
      fail();
      if (error_.IsEmpty()) error_ = token.message;
    }
    // Text, white space, CDATA, processing instructions, comments and declarations make no records.
  }
  if (stack.Top() > 0) unendAbove(0, parent, nullptr, 0);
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
