// An XML document held as its text, with a tree of element positions beside it.
//
// The text is the only store: names, attribute values and character data are read from the
// text at the recorded positions when asked for. Edits replace byte ranges of the text in place
// and correct the positions of the elements that follow and enclose the edit.
#pragma once

#include <cstdint>

#include "platform/CString.h"

// One element's position in the text: eight 32-bit fields.
struct ElementRecord {
  int32_t start;        // offset of the element's '<'
  int32_t length;       // from '<' of the start tag to the last byte of the end tag
  int32_t tagLengths;   // low 22 bits: start-tag length; high 10 bits: end-tag length
  int32_t flags;        // low 16 bits: depth; see the flag constants of CXmlDocument
  int32_t parent;       // 0 for a top-level element
  int32_t firstChild;   // 0 when there is none
  int32_t nextSibling;  // 0 for the last child
  int32_t prevSibling;  // for a first child: the LAST child of the same parent
};

// One token of the scanner; also an entry of the parser's stack of open elements.
struct MarkupToken {
  int32_t kind = 0;
  int32_t offset = 0;
  int32_t length = 0;
  int32_t flags = 0;  // 0x10000: a start tag closed by "/>"
  CString name;       // start-tag name or processing-instruction target
  CString message;    // an error token's message
};

// Scanner state over a NUL-terminated text.
struct ScanCursor {
  int32_t nameStart = 0;
  int32_t nameEnd = -1;  // inclusive; an empty name has nameEnd == nameStart - 1
  int32_t position = 0;
  const char* text = "";
  bool quoted = false;
};

class CXmlDocument {
 public:
  // Token kinds.
  static constexpr int kEndOfText = -2;
  static constexpr int kErrorToken = -1;
  static constexpr int kEndTag = 0;
  static constexpr int kStartTag = 1;
  static constexpr int kTextToken = 2;
  static constexpr int kWhitespaceToken = 4;
  static constexpr int kCDataSection = 8;
  static constexpr int kProcessingInstruction = 16;
  static constexpr int kComment = 32;
  static constexpr int kDeclaration = 64;

  static constexpr int kEmptyElementTag = 0x10000;  // token flag

  // Record flags.
  static constexpr int kDepthMask = 0xFFFF;
  static constexpr int kFirstChild = 0x80000;
  static constexpr int kNoEndTag = 0x100000;
  static constexpr int kNotWellFormed = 0x800000;

  // Limits of the record format.
  static constexpr int kMaxStartTagLength = (1 << 22) - 1;
  static constexpr int kMaxEndTagLength = (1 << 10) - 1;
  static constexpr int kMaxDepth = 0xFFFF;
  // Offsets are 32-bit; a text longer than this is refused.
  static constexpr int kMaxTextLength = 0x7FFFFF00;

  static constexpr int kSegmentSize = 65536;

  // AddElement options (0 = none).
  static constexpr int kWriteCData = 0x1;            // data as a CDATA section
  static constexpr int kSpaceBeforeSlash = 0x4;      // "<name />" for an element without data
  static constexpr int kKeepReferences = 0x8;        // '&' that begins a reference is kept
  static constexpr int kEscapeQuotes = 0x100;        // apostrophe and quotation mark escaped too
  static constexpr int kInsertBefore = 0x2000;       // before the reference, or first
  static constexpr int kAddAsChild = 0x4000;         // child of the current element

  CXmlDocument();
  ~CXmlDocument();
  CXmlDocument(const CXmlDocument&) = delete;
  CXmlDocument& operator=(const CXmlDocument&) = delete;

  bool SetDocumentText(const char* text);
  bool IsValid() const;
  CString GetDocumentText() const { return text_; }
  // The text itself, without a copy; valid until the next edit or parse.
  const CString& DocumentText() const { return text_; }
  CString GetError() const { return error_; }

  bool FindNextElement(const char* name);
  CString GetAttribute(int element, const char* name) const;
  // values[k] = GetAttribute(element, names[k]) for every k, from one pass over the start tag.
  void GetAttributes(int element, const char* const* names, int count, CString* values) const;
  bool SetAttribute(int element, const char* name, const char* value);
  bool SetAttribute(int element, const char* name, int32_t value);
  bool SetAttribute(int element, const char* name, double value);
  bool AddElement(const char* name, const char* data, int options);

  int GetParentPosition() const { return parentPos_; }
  int GetCurrentPosition() const { return currentPos_; }
  int GetChildPosition() const { return childPos_; }
  int GetNextFree() const { return nextFree_; }
  int GetCapacity() const { return capacity_; }
  // The record of index i; i must lie below the next free index.
  const ElementRecord& GetRecord(int i) const { return Rec(i); }
  // Name of an element as read from its start tag; empty for index 0.
  CString ElementName(int element) const;

  static CString BytesToHex(const void* bytes, int count);
  static int HexToBytes(void* dest, int size, const char* text);

  // Scanner and text helpers, shared by the parser and the writer.
  static bool SkipWhitespace(const char* text, int& position);
  static int ScanToken(ScanCursor& cursor, MarkupToken& token);
  // The parser's scanning: true makes every token go through ScanToken's rules alone (the
  // reference the faster scanning is checked against); false, the default, scans common
  // tokens with byte-class searches.
  static void SetPlainScanning(bool plain) { plainScanning_ = plain; }
  static bool PlainScanning() { return plainScanning_; }
  // ScanToken's result over a text whose only NUL is at end, common tokens found faster.
  static int ScanTokenFast(ScanCursor& cursor, MarkupToken& token, const char* end);
  static bool ScanName(ScanCursor& cursor);
  static CString DecodeEntities(const char* text, int length = -1);
  static CString EncodeEntities(const char* text, int options);
  static CString WrapCData(const char* text);

  static int StartTagLength(const ElementRecord& r) { return r.tagLengths & kMaxStartTagLength; }
  static int EndTagLength(const ElementRecord& r) { return int(uint32_t(r.tagLengths) >> 22); }
  static int Depth(const ElementRecord& r) { return r.flags & kDepthMask; }

 private:
  ElementRecord& Rec(int i) { return segments_[i >> 16][i & 0xFFFF]; }
  const ElementRecord& Rec(int i) const { return segments_[i >> 16][i & 0xFFFF]; }
  bool IsElement(int i) const { return i > 0 && i < nextFree_; }
  static int32_t PackTagLengths(int startTag, int endTag) {
    return int32_t(uint32_t(startTag) | (uint32_t(endTag) << 22));
  }

  static bool plainScanning_;

  void GrowRecords(int wanted);
  int ParseElements(int parent, ScanCursor& cursor);
  // A new record for a start tag, appended as the last child of parent.
  int AppendElement(int parent, const MarkupToken& token, int depth);
  // An element still open when an outer end tag or the end of the text comes: it loses its
  // end tag and its children follow it as siblings.
  void Unend(int element);
  void SetNotWellFormed(int root) { Rec(root).flags |= kNotWellFormed; }

  // Finds an attribute in the start tag of element; hasValue tells a value from a bare name.
  bool ScanAttribute(ScanCursor& cursor, const char* name, int limit, bool* hasValue,
                     bool* closedQuote) const;
  bool ReplaceText(int offset, int count, const CString& string);
  void ShiftFollowing(int element, int difference);
  int PlaceElement(int parent, int& reference, int options, CString& elementText, int& replaced);
  void AttachElement(int parent, int reference, int element);

  // Members, in this order.
  CString text_;
  CString error_;
  int32_t parentPos_ = 0;
  int32_t currentPos_ = 0;
  int32_t childPos_ = 0;
  int32_t nextFree_ = 1;
  ElementRecord** segments_ = nullptr;
  int32_t capacity_ = 0;
  int32_t segmentSlots_ = 0;
};
