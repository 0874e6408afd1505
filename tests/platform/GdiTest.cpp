/*
 * Checks device contexts and GDI objects mainly by drawing into a RecordingSurface, which keeps a
 * drawn primitive together with the draw state in force at that moment. A test can therefore
 * select objects, draw, and read back afterwards which pen, brush or font was used. SelectObject
 * hands back the previous object, and the tests select it again before their own objects go out of
 * scope. Lifetime is checked apart from drawing, through the live object count and the wrappers
 * made by FromHandle.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/DC.h"
#include "platform/Module.h"
#include "platform/RecordingSurface.h"

namespace {

TEST(DeviceContext, FreshContextHoldsBlackPenWhiteBrushSystemFont) {
  CDC dc;
  EXPECT_EQ(dc.State().penHandle, GetStockObject(BLACK_PEN));
  EXPECT_EQ(dc.State().brushHandle, GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(dc.State().fontHandle, GetStockObject(SYSTEM_FONT));
}

TEST(DeviceContext, SelectReturnsThePreviousObjectOfThatKind) {
  RecordingSurface surface;
  CDC dc(&surface);
  CPen red(PS_SOLID, 1, RGB(255, 0, 0));
  CBrush blue(RGB(0, 0, 255));
  CPen* oldPen = dc.SelectObject(&red);
  EXPECT_EQ(oldPen->m_hObject, GetStockObject(BLACK_PEN));
  CBrush* oldBrush = dc.SelectObject(&blue);
  EXPECT_EQ(oldBrush->m_hObject, GetStockObject(WHITE_BRUSH));
  // A stock pen takes the pen slot, so the object returned is the red pen and not the brush
  // selected last.
  CGdiObject* prev = dc.SelectStockObject(NULL_PEN);
  EXPECT_EQ(prev->m_hObject, red.m_hObject);

  dc.Rectangle(1, 2, 3, 4);
  ASSERT_EQ(surface.Primitives().size(), 1u);
  const DrawState& s = surface.Primitives()[0].state;
  EXPECT_EQ(s.pen.style, PS_NULL);
  EXPECT_EQ(s.brushHandle, blue.m_hObject);
  EXPECT_EQ(s.brush.color, RGB(0, 0, 255));
  // The locals are destroyed in reverse order, red and blue before dc, so they must be deselected
  // while they still exist.
  dc.SelectObject(oldPen);
  dc.SelectObject(oldBrush);
}

TEST(DeviceContext, LinesMoveTheCurrentPosition) {
  RecordingSurface surface;
  CDC dc(&surface);
  dc.MoveTo(10, 10);
  dc.LineTo(20, 10);
  dc.LineTo(20, 20);
  EXPECT_EQ(dc.GetCurrentPosition(), CPoint(20, 20));
  const auto& p = surface.Primitives();
  // MoveTo is recorded as well: one move and two lines make three primitives.
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[2].op, RecordedPrimitive::LineTo);
  // A recorded line carries both ends. Its first point is where the previous LineTo stopped, (20,
  // 10), and its second is the new end, (20, 20).
  EXPECT_EQ(p[2].points[0].x, 20);
  EXPECT_EQ(p[2].points[0].y, 10);
  EXPECT_EQ(p[2].points[1].y, 20);
}

TEST(DeviceContext, ScreenResolutionComesFromTheHostSetting) {
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  EXPECT_EQ(dc.GetDeviceCaps(LOGPIXELSX), 96);
  AfxSetScreenDpi(120, 144);
  EXPECT_EQ(dc.GetDeviceCaps(LOGPIXELSX), 120);
  EXPECT_EQ(dc.GetDeviceCaps(LOGPIXELSY), 144);
  // The resolution is shared by the whole process and is read at the time of the query, so it must
  // go back to 96 or later tests would see 120 by 144.
  AfxSetScreenDpi(96, 96);
  EXPECT_TRUE(dc.DeleteDC());
}

TEST(GdiObjects, CreatedObjectsAreCountedUntilDeleted) {
  // Counts are compared with this starting value, so objects already alive elsewhere do not
  // disturb the result.
  int before = GdiLiveObjectCount();
  {
    CPen pen(PS_SOLID, 1, 0);
    CBrush brush(RGB(1, 2, 3));
    CFont font;
    LOGFONT lf{};
    lf.lfHeight = -12;
    EXPECT_TRUE(font.CreateFontIndirect(&lf));
    EXPECT_EQ(GdiLiveObjectCount(), before + 3);
    EXPECT_TRUE(font.DeleteObject());
    // The first call gave up the handle, so the second finds nothing to delete and must not lower
    // the count again.
    EXPECT_FALSE(font.DeleteObject());
    EXPECT_EQ(GdiLiveObjectCount(), before + 2);
  }
  // The remaining two objects, pen and brush, were deleted by their destructors at the end of the
  // block.
  EXPECT_EQ(GdiLiveObjectCount(), before);
  CGdiObject stock;
  stock.CreateStockObject(BLACK_BRUSH);
  EXPECT_FALSE(stock.DeleteObject());  // stock objects are never freed
}

TEST(GdiObjects, AttachTakesOverAHandleAndAFontKeepsAll32FaceBytes) {
  LOGFONT lf{};
  // With all 32 bytes used, code that copied the name as a zero-terminated string would lose the
  // last byte or read past the field.
  memset(lf.lfFaceName, 'Q', sizeof lf.lfFaceName);  // no terminating zero
  lf.lfHeight = 35;
  HGDIOBJ h = CreateFontIndirectHandle(&lf);
  CFont font;
  EXPECT_TRUE(font.Attach(h));
  LOGFONT back{};
  // The result is the number of bytes copied: five 4-byte fields, eight single bytes and 32 face
  // bytes give 60.
  EXPECT_EQ(font.GetLogFont(&back), 60);
  EXPECT_EQ(memcmp(&back, &lf, sizeof lf), 0);
  RecordingSurface surface;
  CDC dc(&surface);
  CFont* old = dc.SelectObject(&font);
  TEXTMETRIC tm;
  dc.GetTextMetrics(&tm);
  EXPECT_EQ(tm.tmHeight, 35);
  dc.SelectObject(old);
}

TEST(GdiObjects, FromHandleWrapperDiesWithItsHandle) {
  CPen pen(PS_SOLID, 1, 0);
  CGdiObject* wrapper = CGdiObject::FromHandle(pen.m_hObject);
  EXPECT_EQ(wrapper->m_hObject, pen.m_hObject);
  // A second lookup of the same handle must return the same wrapper, not a new one.
  EXPECT_EQ(CGdiObject::FromHandle(pen.m_hObject), wrapper);
  EXPECT_TRUE(pen.DeleteObject());  // frees the wrapper too; ASan would see a leak or reuse
}

TEST(RecordingSurfaceModel, SimpleMetricsAndReplay) {
  RecordingSurface surface;
  CDC dc(&surface);
  CFont font;
  // The negative height of -20 is reported as a text height of 20, and this surface counts half of
  // that per character: four characters of 10 make the extent of 40.
  font.CreateFont(-20, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  CFont* old = dc.SelectObject(&font);
  TEXTMETRIC tm;
  dc.GetTextMetrics(&tm);
  EXPECT_EQ(tm.tmHeight, 20);
  EXPECT_EQ(tm.tmAscent + tm.tmDescent, 20);
  EXPECT_EQ(dc.GetTextExtent(CString("abcd")).cx, 40);
  dc.TextOut(5, 6, CString("hi"));
  dc.SelectObject(old);

  RecordingSurface copy;
  surface.Replay(copy);
  // Only TextOut leaves a primitive; selecting the font and measuring text record nothing.
  ASSERT_EQ(copy.Primitives().size(), 1u);
  EXPECT_EQ(copy.Primitives()[0].textAnsi, "hi");
  // The old font was selected back before the replay, so -20 can only come from the state stored
  // with the text.
  EXPECT_EQ(copy.Primitives()[0].state.font.lfHeight, -20);
}

}  // namespace
