/*
 * Turns one rectangle into the faceplate's regions, working downwards so that a block starts from
 * the already truncated edge of an earlier one. The title band gives Tb, the tag-name row Db and
 * the bar Bb, while the panel rows hand P from one to the next. Reordering the steps or leaving
 * out a truncation can therefore shift the later regions by a pixel.
 */
#include "core/Layout.h"

#include "core/Numeric.h"

// The double sums are written exactly in the order the regions are defined, one product at a
// time, so that every intermediate rounds as it did on the original machine.
FaceplateLayout ComputeFaceplateLayout(const RECT& r) {
  const int32_t L = r.left, T = r.top, R = r.right, B = r.bottom;
  const int32_t W = WrapSub(R, L);
  const int32_t H = WrapSub(B, T);

  FaceplateLayout f{};
  // The division drops the remainder: a height of 321 gives U = 26, D = 26.0 and Q = 19.5. Heights
  // from 0 to 11 give 0.
  f.U = H / 12;
  f.D = double(f.U);
  f.Q = 0.75 * f.D;
  const double D = f.D, Q = f.Q;

  const int32_t Tb = WrapAdd(T, f.U);
  f.TitleRect = CRect(L, T, R, Tb);

  f.DevNumRect = CRect(L, TruncToInt(Tb + Q * 1.25), R, TruncToInt(Tb + Q * 1.25 + Q));
  const int32_t Db = f.DevNumRect.bottom;

  f.BarRect = CRect(WrapAdd(L, WrapMulDiv(W, 3, 7)), TruncToInt(Db + D * 1.25),
                    WrapAdd(L, WrapMulDiv(W, 4, 7)), TruncToInt(Db + D * 5.75));
  const int32_t Bb = f.BarRect.bottom;

  const int32_t buttonSide = W / 12;
  f.LeftButtonRect = CRect(WrapAdd(L, 1), WrapAdd(Tb, 1), WrapAdd(L, buttonSide), WrapAdd(Tb, buttonSide));
  f.RightButtonRect = CRect(WrapAdd(L, WrapMulDiv(W, 11, 12)), WrapAdd(Tb, 1), WrapSub(R, 1),
                            WrapAdd(Tb, buttonSide));

  // Starts at Tb again, so the panel overlaps the tag name and the bar instead of pushing them
  // down.
  f.PanelRect = CRect(L, Tb, R, WrapAdd(Tb, WrapMulDiv(H, 5, 12)));
  f.PanelTitleRect = CRect(L, TruncToInt(Tb + Q * 0.3333333333333333), R, TruncToInt(Tb + Q));
  const int32_t Hb = f.PanelTitleRect.bottom;

  // The label cells start 1.5 units left of the object; only the text origin inside matters.
  const int32_t labelLeft = TruncToInt(L - (Q + Q));
  const int32_t labelRight = WrapAdd(L, W / 2);
  // L - R is negative for a normal rectangle and the quotient truncates toward zero: with L = 0
  // and R = 188, -1316 / 16 gives -82 and the box starts at 106.
  const int32_t boxLeft = WrapAdd(R, WrapMulDiv(WrapSub(L, R), 7, 16));
  const int32_t boxRight = TruncToInt(R - Q);
  int32_t P = Hb;
  for (int row = 0; row < LimitRowCount; ++row) {
    // With Q = 19.5 and P = 45, row 0 spans 51 to 64; row 1 then counts from 64 and spans 68 to
    // 81.
    const int32_t top = row == 0 ? TruncToInt(P + Q * 0.3333333333333333) : TruncToInt(P + Q * 0.25);
    const int32_t bottom = row == 0 ? TruncToInt(P + Q) : TruncToInt(P + Q * 0.9166666666666666);
    f.LimitLabelRect[row] = CRect(labelLeft, top, labelRight, bottom);
    f.LimitBoxRect[row] = CRect(boxLeft, top, boxRight, bottom);
    f.LimitEditRect[row] = CRect(WrapAdd(boxLeft, 1), WrapAdd(top, 1), boxRight, bottom);
    P = bottom;
  }
  const int32_t P3 = P;

  const int32_t buttonTop = TruncToInt(P3 + Q * 0.5);
  const int32_t buttonBottom = TruncToInt(P3 + Q * 1.5);
  f.OkRect = CRect(WrapAdd(L, WrapMulDiv(W, 2, 9)), buttonTop, WrapAdd(L, WrapMulDiv(W, 4, 9)), buttonBottom);
  f.CancelRect = CRect(WrapAdd(L, WrapMulDiv(W, 5, 9)), buttonTop, WrapAdd(L, WrapMulDiv(W, 7, 9)),
                       buttonBottom);

  f.PvLabelRect = CRect(TruncToInt(L + D * 0.5), TruncToInt(Bb + D * 2.25), TruncToInt(D * 3.0 + L),
                        TruncToInt(Bb + D * 2.75));
  // The bottom uses the same expression as the label's, so both end on one line.
  f.PvBoxRect = CRect(f.BarRect.left, TruncToInt(Bb + D * 2.125),
                      TruncToInt(D * 2 + f.PvLabelRect.right), TruncToInt(Bb + D * 2.75));
  return f;
}
