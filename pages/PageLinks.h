// A page member and the faceplate setting it mirrors, one row each, in the style of the
// settings key table: a page copies its settings from the object and back through its table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <variant>

#include "core/IndicationWizard.h"

template <class Page>
struct PageLink {
  template <class P, class O>
  struct Pair {
    P Page::*page;
    O CIndicationWizard::*object;
  };
  // The member pairs the pages have: equal types, and the pulse time shown unsigned.
  using AnyPair = std::variant<Pair<int16_t, int16_t>, Pair<int32_t, int32_t>, Pair<UINT, int32_t>,
                               Pair<double, double>, Pair<CString, CString>, Pair<LOGFONT, LOGFONT>>;

  template <class P, class O>
  PageLink(P Page::*page, O CIndicationWizard::*object, bool barColour = false)
      : pair(Pair<P, O>{page, object}), barColour(barColour) {}

  AnyPair pair;
  bool barColour;  // one of the bar's colours, which confirming the basic page copies again
};

template <class Page, size_t N>
void CopyLinksToPage(const PageLink<Page> (&links)[N], Page& page, const CIndicationWizard& object) {
  for (const PageLink<Page>& link : links)
    std::visit(
        [&](auto pair) {
          using P = std::remove_reference_t<decltype(page.*pair.page)>;
          page.*pair.page = static_cast<P>(object.*pair.object);
        },
        link.pair);
}

template <class Page, size_t N>
void CopyLinksToObject(const PageLink<Page> (&links)[N], const Page& page, CIndicationWizard& object,
                       bool barColoursOnly = false) {
  for (const PageLink<Page>& link : links) {
    if (barColoursOnly && !link.barColour) continue;
    std::visit(
        [&](auto pair) {
          using O = std::remove_reference_t<decltype(object.*pair.object)>;
          object.*pair.object = static_cast<O>(page.*pair.page);
        },
        link.pair);
  }
}

// Whether the object's settings still fit in its record with the page's values in them; the
// object is left as it was either way.
template <class Page, size_t N>
bool PageFitsInObject(const PageLink<Page> (&links)[N], const Page& page, CIndicationWizard& object) {
  Page kept(&object);
  CopyLinksToPage(links, kept, object);
  CopyLinksToObject(links, page, object);
  const bool fit = object.TrySaveSettings(nullptr);
  CopyLinksToObject(links, kept, object);
  return fit;
}
