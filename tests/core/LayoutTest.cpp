#include "core/Layout.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/support/Printers.h"

namespace {

struct NamedRect {
  const char* name;
  CRect FaceplateLayout::*member;
  CRect expected;
};

void ExpectRegions(const FaceplateLayout& f, const std::vector<NamedRect>& table) {
  for (const NamedRect& row : table) EXPECT_EQ(f.*row.member, row.expected) << row.name;
}

TEST(FaceplateLayout, LargeRectangleGivesEveryRegion) {
  const FaceplateLayout f = ComputeFaceplateLayout(RECT{100, 50, 600, 900});
  EXPECT_EQ(f.U, 70);
  EXPECT_EQ(f.D, 70.0);
  EXPECT_EQ(f.Q, 52.5);
  ExpectRegions(f, {
      {"TitleRect", &FaceplateLayout::TitleRect, {100, 50, 600, 120}},
      {"DevNumRect", &FaceplateLayout::DevNumRect, {100, 185, 600, 238}},
      {"BarRect", &FaceplateLayout::BarRect, {314, 325, 385, 640}},
      {"LeftButtonRect", &FaceplateLayout::LeftButtonRect, {101, 121, 141, 161}},
      {"RightButtonRect", &FaceplateLayout::RightButtonRect, {558, 121, 599, 161}},
      {"PanelRect", &FaceplateLayout::PanelRect, {100, 120, 600, 474}},
      {"PanelTitleRect", &FaceplateLayout::PanelTitleRect, {100, 137, 600, 172}},
      {"OkRect", &FaceplateLayout::OkRect, {211, 394, 322, 446}},
      {"CancelRect", &FaceplateLayout::CancelRect, {377, 394, 488, 446}},
      {"PvLabelRect", &FaceplateLayout::PvLabelRect, {135, 797, 310, 832}},
      {"PvBoxRect", &FaceplateLayout::PvBoxRect, {314, 788, 450, 832}},
  });
  const CRect labels[4] = {{-5, 189, 350, 224}, {-5, 237, 350, 272}, {-5, 285, 350, 320}, {-5, 333, 350, 368}};
  const CRect boxes[4] = {{382, 189, 547, 224}, {382, 237, 547, 272}, {382, 285, 547, 320}, {382, 333, 547, 368}};
  for (int row = 0; row < LimitRowCount; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_EQ(f.LimitLabelRect[row], labels[row]);
    EXPECT_EQ(f.LimitBoxRect[row], boxes[row]);
    const CRect& box = boxes[row];
    EXPECT_EQ(f.LimitEditRect[row], CRect(box.left + 1, box.top + 1, box.right, box.bottom));
  }
}

TEST(FaceplateLayout, SmallRectangleGivesEveryRegion) {
  const FaceplateLayout f = ComputeFaceplateLayout(RECT{0, 0, 170, 289});
  EXPECT_EQ(f.U, 24);
  EXPECT_EQ(f.Q, 18.0);
  ExpectRegions(f, {
      {"TitleRect", &FaceplateLayout::TitleRect, {0, 0, 170, 24}},
      {"DevNumRect", &FaceplateLayout::DevNumRect, {0, 46, 170, 64}},
      {"BarRect", &FaceplateLayout::BarRect, {72, 94, 97, 202}},
      {"LeftButtonRect", &FaceplateLayout::LeftButtonRect, {1, 25, 14, 38}},
      {"RightButtonRect", &FaceplateLayout::RightButtonRect, {155, 25, 169, 38}},
      {"PvLabelRect", &FaceplateLayout::PvLabelRect, {12, 256, 72, 268}},
      {"PvBoxRect", &FaceplateLayout::PvBoxRect, {72, 253, 120, 268}},
  });
}

// Negative offsets truncate toward zero, not downward.
TEST(FaceplateLayout, NegativeCoordinatesTruncateTowardZero) {
  const FaceplateLayout f = ComputeFaceplateLayout(RECT{-600, -900, -100, -50});
  EXPECT_EQ(f.U, 70);
  // -900 + 70 + 65.625 = -764.375 -> -764; -764.375 + 52.5 = -711.875 -> -711.
  EXPECT_EQ(f.DevNumRect, CRect(-600, -764, -100, -711));
  // -600 + 3500 * 7 / 16 ... the box left is R + ((L - R) * 7) / 16 = -100 - 218.
  EXPECT_EQ(f.LimitBoxRect[RowMHH].left, -318);
  EXPECT_EQ(f.LimitBoxRect[RowMHH].right, -152);  // trunc(-100 - 52.5)
  EXPECT_EQ(f.LimitLabelRect[RowMHH].left, -705);  // trunc(-600 - 105)
}

// Rectangles whose sizes do not fit 32 bits: everything wraps like the 32-bit machine and
// out-of-range doubles come out as INT_MIN, without undefined behaviour.
TEST(FaceplateLayout, HugeRectanglesWrapWithoutUndefinedBehaviour) {
  // Reversed across the whole range: width and height wrap to 1, so U = 0 and the edges that
  // add 1 to INT_MAX wrap to INT_MIN.
  const FaceplateLayout rev = ComputeFaceplateLayout(RECT{INT_MAX, INT_MAX, INT_MIN, INT_MIN});
  EXPECT_EQ(rev.U, 0);
  EXPECT_EQ(rev.LeftButtonRect, CRect(INT_MIN, INT_MIN, INT_MAX, INT_MAX));
  EXPECT_EQ(rev.RightButtonRect, CRect(INT_MAX, INT_MIN, INT_MAX, INT_MAX));
  // The value boxes start at R + ((L - R) * 7) / 16 = INT_MIN + (-7 / 16) and end at trunc(R - Q).
  EXPECT_EQ(rev.LimitEditRect[RowMLL], CRect(INT_MIN + 1, INT_MIN, INT_MIN, INT_MAX));
  EXPECT_EQ(rev.PvBoxRect, CRect(INT_MAX, INT_MAX, INT_MAX, INT_MAX));
  // Height INT_MAX - INT_MIN wraps to -1: U = 0 and every region collapses to its edges.
  const FaceplateLayout f = ComputeFaceplateLayout(RECT{INT_MIN, INT_MIN, INT_MAX, INT_MAX});
  EXPECT_EQ(f.U, 0);
  EXPECT_EQ(f.TitleRect, CRect(INT_MIN, INT_MIN, INT_MAX, INT_MIN));
  // Width wraps to -1 as well, so the buttons are (L + 1 .. L + 0).
  EXPECT_EQ(f.LeftButtonRect, CRect(INT_MIN + 1, INT_MIN + 1, INT_MIN, INT_MIN));
  // 3 * W wraps as the 32-bit product does: 3 * INT_MAX is 2^31 - 3 modulo 2^32.
  const FaceplateLayout g = ComputeFaceplateLayout(RECT{0, 0, INT_MAX, INT_MAX});
  EXPECT_EQ(g.U, INT_MAX / 12);
  EXPECT_EQ(g.BarRect.left, (INT_MAX - 2) / 7);
  // The label cells start 1.5 units left of the object: below INT_MIN that truncates to INT_MIN,
  // while the integer edges next to it stay exact.
  const FaceplateLayout h = ComputeFaceplateLayout(RECT{INT_MIN + 10, 0, INT_MIN + 1210, 1200});
  EXPECT_EQ(h.LimitLabelRect[RowMHH].left, INT_MIN);
  EXPECT_EQ(h.LeftButtonRect, CRect(INT_MIN + 11, 101, INT_MIN + 110, 200));
  EXPECT_EQ(h.PvLabelRect.left, INT_MIN + 60);
  // A rectangle across the top of the int range: the title bottom wraps like a register.
  const FaceplateLayout k = ComputeFaceplateLayout(RECT{0, INT_MAX - 50, 1200, INT_MIN + 1149});
  EXPECT_EQ(k.U, 100);
  EXPECT_EQ(k.TitleRect.bottom, INT_MIN + 49);
  EXPECT_EQ(k.PanelRect.bottom, INT_MIN + 549);
  EXPECT_EQ(k.DevNumRect.top, INT_MIN + 143);  // trunc(INT_MIN + 49 + 93.75), toward zero
}

}  // namespace
