// Test helpers: the element tree of a CXmlDocument in document order, its description and
// a check of every link and position against the text.
#pragma once

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "xml/XmlDocument.h"

namespace xmltest {

// One element reduced to plain numbers. Key leaves out index and gives the parent as its position
// in the walk, so two trees compare equal even where their records are numbered differently. The
// tuple it returns holds references, so it must not outlive the node.
struct NodeView {
  int index, start, length, startTag, endTag, depth, parentOrdinal;
  bool noEndTag;
  auto Key() const { return std::tie(start, length, startTag, endTag, depth, parentOrdinal, noEndTag); }
  bool operator==(const NodeView& o) const { return Key() == o.Key(); }
};

// Every element reachable from the document record, in document order, without recursion.
inline std::vector<NodeView> Flatten(const CXmlDocument& doc) {
  std::vector<NodeView> out;
  std::vector<int> ordinalOf;  // by record index
  // -1 marks a record not walked yet. In a sound tree a parent is walked before its children, so
  // its ordinal is known when they ask for it.
  ordinalOf.assign(size_t(doc.GetNextFree()), -1);
  int node = doc.GetRecord(0).firstChild;
  // Bad links cannot make this loop collect more entries than there are records.
  while (node > 0 && node < doc.GetNextFree() && out.size() < size_t(doc.GetNextFree())) {
    const ElementRecord& r = doc.GetRecord(node);
    int parentOrdinal = r.parent > 0 && r.parent < doc.GetNextFree() ? ordinalOf[size_t(r.parent)] : -1;
    ordinalOf[size_t(node)] = int(out.size());
    out.push_back({node, r.start, r.length, CXmlDocument::StartTagLength(r), CXmlDocument::EndTagLength(r),
                   CXmlDocument::Depth(r), parentOrdinal, (r.flags & CXmlDocument::kNoEndTag) != 0});
    if (r.firstChild) {
      node = r.firstChild;
      continue;
    }
    // With no child to enter, climb until a record on the way up has a next sibling; reaching the
    // document record, 0, ends the walk.
    int n = node;
    while (n && !doc.GetRecord(n).nextSibling) n = doc.GetRecord(n).parent;
    node = n ? doc.GetRecord(n).nextSibling : 0;
  }
  return out;
}

// "name@start+length(startTag/endTag)", '!' for an element without end tag, children in braces.
inline std::string Describe(const CXmlDocument& doc, int parent = 0) {
  std::string out;
  // For "<r><a/></r>" the result is r@0+11(3/4){a@3+4(4/0)}.
  for (int c = doc.GetRecord(parent).firstChild; c; c = doc.GetRecord(c).nextSibling) {
    const ElementRecord& r = doc.GetRecord(c);
    if (!out.empty()) out += ' ';
    out += std::string(doc.ElementName(c).GetString()) + "@" + std::to_string(r.start) + "+" +
           std::to_string(r.length) + "(" + std::to_string(CXmlDocument::StartTagLength(r)) + "/" +
           std::to_string(CXmlDocument::EndTagLength(r)) + ")";
    if (r.flags & CXmlDocument::kNoEndTag) out += "!";
    if (r.firstChild) out += "{" + Describe(doc, c) + "}";
  }
  return out;
}

// Empty when every link and position agrees with the text; otherwise what is wrong.
inline std::string CheckTree(const CXmlDocument& doc) {
  const CString text = doc.GetDocumentText();
  const int textLength = text.GetLength();
  const char* s = text.GetString();
  if (doc.GetRecord(0).length != textLength) return "document record length differs from the text";
  int visited = 0;
  std::vector<int> parents{0};
  // Goes by index because the push_back below can reallocate the list.
  for (size_t k = 0; k < parents.size(); ++k) {
    const int p = parents[k];
    const ElementRecord& pr = doc.GetRecord(p);
    const int first = pr.firstChild;
    if (!first) continue;
    // Children must lie between their parent's two tags; for the document record the whole text
    // counts as content.
    int contentBegin = p ? pr.start + CXmlDocument::StartTagLength(pr) : 0;
    int contentEnd = p ? pr.start + pr.length - CXmlDocument::EndTagLength(pr) : textLength;
    int previous = 0, lastEnd = contentBegin;
    for (int c = first; c; c = doc.GetRecord(c).nextSibling) {
      // Record 0 is not counted, so a sound tree reaches at most GetNextFree() - 1 here, and a
      // cycle runs past that.
      if (c <= 0 || c >= doc.GetNextFree() || ++visited >= doc.GetNextFree()) return "bad index or cycle";
      const ElementRecord& r = doc.GetRecord(c);
      const int stl = CXmlDocument::StartTagLength(r), etl = CXmlDocument::EndTagLength(r);
      std::string at = " at element " + std::to_string(c);
      if (r.parent != p) return "parent link" + at;
      if (bool(r.flags & CXmlDocument::kFirstChild) != (c == first)) return "first-child flag" + at;
      // The first child's prevSibling holds the last child instead, which is checked at the end of
      // the chain.
      if (c != first && r.prevSibling != previous) return "previous link" + at;
      if (!r.nextSibling && doc.GetRecord(first).prevSibling != c) return "back link to the last child" + at;
      // Gaps between siblings are fine, since text and comments make no records; overlaps are not.
      if (r.start < lastEnd || r.start + r.length > contentEnd) return "outside its parent's content" + at;
      if (stl < 2 || stl > r.length || r.length - etl < stl) return "tag lengths" + at;
      if (s[r.start] != '<' || s[r.start + stl - 1] != '>') return "start tag bytes" + at;
      if (etl && (std::strncmp(s + r.start + r.length - etl, "</", 2) != 0 || s[r.start + r.length - 1] != '>'))
        return "end tag bytes" + at;
      if (etl == 0 && r.length != stl) return "length without end tag" + at;
      lastEnd = r.start + r.length;
      previous = c;
      parents.push_back(c);
    }
  }
  // Catches records that were allocated but that no chain of links reaches.
  if (visited != doc.GetNextFree() - 1) return "records not in the tree";
  return "";
}

}  // namespace xmltest
