// A page member and the faceplate setting it mirrors, one row each, in the style of the
// settings key table: a page copies its settings from the object and back through its table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <variant>

#include "core/IndicationWizard.h"
#include "platform/MessageBox.h"
#include "res/ResourceIds.h"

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

// One member set from the other, converted to the member's own type.
template <class To, class From>
void AssignLinked(To& to, const From& from) {
  to = static_cast<To>(from);
}

template <class Page, size_t N>
void CopyLinksToPage(const PageLink<Page> (&links)[N], Page& page, const CIndicationWizard& object) {
  for (const PageLink<Page>& link : links)
    std::visit([&](auto pair) { AssignLinked(page.*pair.page, object.*pair.object); }, link.pair);
}

template <class Page, size_t N>
void CopyLinksToObject(const PageLink<Page> (&links)[N], const Page& page, CIndicationWizard& object,
                       bool barColoursOnly = false) {
  for (const PageLink<Page>& link : links)
    if (!barColoursOnly || link.barColour)
      std::visit([&](auto pair) { AssignLinked(object.*pair.object, page.*pair.page); }, link.pair);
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

// A page's check before its values go into the object: TRUE when they fit (or there is no
// object); otherwise the page says so and the object keeps what it had.
template <class Page, size_t N>
BOOL PageValuesFit(const PageLink<Page> (&links)[N], const Page& page, CIndicationWizard* object) {
  if (!object || PageFitsInObject(links, page, *object)) return TRUE;
  AfxMessageBox(IDS_SETTINGS_TOO_LONG, MB_OK, 0);
  return FALSE;
}
