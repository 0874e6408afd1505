/*
 * Implements GDI handles as addresses of GdiObjectData records. Created records are listed in
 * Live() until DeleteGdiObject frees them; stock records sit in a static table and are told apart
 * by their stockId. The Create methods of CPen, CBrush and CFont build a record and attach it to
 * the wrapper, whose destructor deletes it. FromHandle instead keeps non-owning wrappers in
 * Temporaries(), and DeleteGdiObject removes the one that belongs to the handle it deletes.
 */
#include "platform/Gdi.h"

#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace {

std::unordered_set<GdiObjectData*>& Live() {
  static auto* live = new std::unordered_set<GdiObjectData*>;  // outlives static teardown
  return *live;
}

// Wrappers made by FromHandle for handles that no class object holds. They never own the
// handle, so they let go of it before they are destroyed.
struct DetachAndDelete {
  void operator()(CGdiObject* w) const {
    w->Detach();
    delete w;
  }
};
using Temporary = std::unique_ptr<CGdiObject, DetachAndDelete>;
std::unordered_map<HGDIOBJ, Temporary>& Temporaries() {
  static auto* temps = new std::unordered_map<HGDIOBJ, Temporary>;  // outlives static teardown
  return *temps;
}

// The table is filled on the first call and indexed by the stock id itself, so an id gives the
// same address each time. The switch at the end lets through just the ids filled here; gaps in the
// numbering and ids outside the array give null.
GdiObjectData* Stock(int id) {
  static GdiObjectData objects[18];
  static bool ready = false;
  if (!ready) {
    ready = true;
    auto brush = [](int sid, COLORREF c, bool hollow) {
      GdiObjectData& o = objects[sid];
      o.kind = GdiKind::Brush;
      o.stockId = sid;
      o.brush = {hollow, c};
    };
    auto pen = [](int sid, int style, COLORREF c) {
      GdiObjectData& o = objects[sid];
      o.kind = GdiKind::Pen;
      o.stockId = sid;
      o.pen = {style, 1, c};
    };
    brush(WHITE_BRUSH, RGB(255, 255, 255), false);
    brush(LTGRAY_BRUSH, RGB(192, 192, 192), false);
    brush(GRAY_BRUSH, RGB(128, 128, 128), false);
    brush(DKGRAY_BRUSH, RGB(64, 64, 64), false);
    brush(BLACK_BRUSH, RGB(0, 0, 0), false);
    brush(NULL_BRUSH, 0, true);
    pen(WHITE_PEN, PS_SOLID, RGB(255, 255, 255));
    pen(BLACK_PEN, PS_SOLID, RGB(0, 0, 0));
    pen(NULL_PEN, PS_NULL, 0);
    for (int sid : {int(SYSTEM_FONT), int(DEFAULT_GUI_FONT)}) {
      GdiObjectData& o = objects[sid];
      o.kind = GdiKind::Font;
      o.stockId = sid;
      // A positive height is that of the whole character cell, a negative one that of the
      // characters without internal leading.
      o.font.lfHeight = sid == SYSTEM_FONT ? 16 : -12;
      o.font.lfWeight = sid == SYSTEM_FONT ? FW_BOLD : FW_NORMAL;
      o.font.lfCharSet = DEFAULT_CHARSET;
      strcpy(o.font.lfFaceName, sid == SYSTEM_FONT ? "System" : "Arial");
    }
  }
  switch (id) {
    case WHITE_BRUSH: case LTGRAY_BRUSH: case GRAY_BRUSH: case DKGRAY_BRUSH: case BLACK_BRUSH:
    case NULL_BRUSH: case WHITE_PEN: case BLACK_PEN: case NULL_PEN: case SYSTEM_FONT:
    case DEFAULT_GUI_FONT:
      return &objects[id];
    default:
      return nullptr;
  }
}

// The record is a copy of the data. It has to be entered in Live(), or DeleteGdiObject would
// refuse to free it.
HGDIOBJ NewObject(const GdiObjectData& data) {
  auto* o = new GdiObjectData(data);
  Live().insert(o);
  return o;
}

}  // namespace

int GdiLiveObjectCount() { return int(Live().size()); }

HGDIOBJ GetStockObject(int stockId) { return Stock(stockId); }

const GdiObjectData* GdiData(HGDIOBJ handle) {
  if (!handle) return nullptr;
  auto* o = static_cast<GdiObjectData*>(handle);
  if (o->stockId >= 0 || Live().count(o)) return o;
  return nullptr;  // deleted or foreign
}

HGDIOBJ CreateFontIndirectHandle(const LOGFONT* lf) {
  if (!lf) return nullptr;
  GdiObjectData d{GdiKind::Font};
  d.font = *lf;
  return NewObject(d);
}

BOOL DeleteGdiObject(HGDIOBJ handle) {
  auto* o = static_cast<GdiObjectData*>(handle);
  // Stock objects are refused, so a wrapper that holds one can run its destructor without touching
  // the shared table.
  if (!o || o->stockId >= 0) return FALSE;
  auto it = Live().find(o);
  if (it == Live().end()) return FALSE;
  Live().erase(it);
  // The temporary wrapper is found by the handle's value, so look it up before the object goes.
  Temporary wrapper;
  auto temp = Temporaries().find(handle);
  if (temp != Temporaries().end()) {
    // Moving the wrapper out of the map puts off its destruction until the function returns. Its
    // deleter detaches it first, so ~CGdiObject does not try to delete the same handle again.
    // Pointers that FromHandle gave out for this handle end here too.
    wrapper = std::move(temp->second);
    Temporaries().erase(temp);
  }
  delete o;
  return TRUE;
}

CGdiObject::~CGdiObject() {
  if (m_hObject) DeleteObject();
}

// The handle held before is replaced, not deleted. That is why CreatePen, CreateSolidBrush and
// CreateFontIndirect refuse a wrapper that already holds one.
BOOL CGdiObject::Attach(HGDIOBJ handle) {
  if (!handle) return FALSE;
  m_hObject = handle;
  return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
  HGDIOBJ h = m_hObject;
  m_hObject = nullptr;
  return h;
}

// The wrapper is empty afterwards even when the deletion is refused: for a stock object the result
// is FALSE, yet m_hObject is null.
BOOL CGdiObject::DeleteObject() {
  if (!m_hObject) return FALSE;
  HGDIOBJ h = Detach();
  return DeleteGdiObject(h);
}

// An unknown id gives FALSE and leaves the current handle in place.
BOOL CGdiObject::CreateStockObject(int stockId) {
  HGDIOBJ h = GetStockObject(stockId);
  return h ? Attach(h) : FALSE;
}

// Repeated calls for a handle return the same wrapper. The class made follows the record's kind,
// because the typed FromHandle methods cast without checking: ask for a pen through CPen, a brush
// through CBrush. Wrappers of stock handles stay in the map, as DeleteGdiObject turns those
// handles away before it reaches the map.
CGdiObject* CGdiObject::FromHandle(HGDIOBJ handle) {
  if (!handle) return nullptr;
  auto& temps = Temporaries();
  auto it = temps.find(handle);
  if (it != temps.end()) return it->second.get();
  const GdiObjectData* d = GdiData(handle);
  CGdiObject* w;
  if (d && d->kind == GdiKind::Pen) w = new CPen;
  else if (d && d->kind == GdiKind::Brush) w = new CBrush;
  else w = new CFont;
  w->m_hObject = handle;
  temps.emplace(handle, Temporary(w));
  return w;
}

BOOL CPen::CreatePen(int style, int width, COLORREF color) {
  if (m_hObject) return FALSE;
  // stockId keeps its default of -1, which marks the record as one that may be deleted.
  GdiObjectData d{GdiKind::Pen};
  d.pen = {style, width, color};
  return Attach(NewObject(d));
}

BOOL CBrush::CreateSolidBrush(COLORREF color) {
  if (m_hObject) return FALSE;
  GdiObjectData d{GdiKind::Brush};
  d.brush = {false, color};
  return Attach(NewObject(d));
}

LOGFONT MakeLogFont(LONG height, LONG weight, const char* faceAnsi) {
  LOGFONT lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfOutPrecision = 3;   // stroke precision
  lf.lfClipPrecision = 2;  // stroke clipping
  lf.lfQuality = 1;        // draft
  lf.lfPitchAndFamily = 2;  // variable pitch
  if (faceAnsi) strncpy(lf.lfFaceName, faceAnsi, LF_FACESIZE - 1);
  return lf;
}

BOOL CFont::CreateFontIndirect(const LOGFONT* lf) {
  if (m_hObject || !lf) return FALSE;
  return Attach(CreateFontIndirectHandle(lf));
}

BOOL CFont::CreateFont(int height, int width, int escapement, int orientation, int weight,
                       BYTE italic, BYTE underline, BYTE strikeOut, BYTE charSet,
                       BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                       BYTE pitchAndFamily, const char* faceName) {
  LOGFONT lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = italic;
  lf.lfUnderline = underline;
  lf.lfStrikeOut = strikeOut;
  lf.lfCharSet = charSet;
  lf.lfOutPrecision = outPrecision;
  lf.lfClipPrecision = clipPrecision;
  lf.lfQuality = quality;
  lf.lfPitchAndFamily = pitchAndFamily;
  // The copy stops one byte short of the zeroed array, so a name that is cut still ends in a zero.
  // A null name leaves the face empty.
  if (faceName) strncpy(lf.lfFaceName, faceName, LF_FACESIZE - 1);
  return CreateFontIndirect(&lf);
}

// Returns the structure's size in bytes, or 0 with *lf untouched when the wrapper holds no font.
int CFont::GetLogFont(LOGFONT* lf) const {
  const GdiObjectData* d = GdiData(m_hObject);
  if (!d || d->kind != GdiKind::Font || !lf) return 0;
  *lf = d->font;
  return int(sizeof(LOGFONT));
}
