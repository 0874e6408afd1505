#include "raster/RasterSurface.h"

#include <libdeflate.h>
#include <png.h>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "raster/FontEngine.h"

namespace {

using orvraster::FontEngine;
using orvraster::FontMetrics;
using orvraster::TextRun;

// DrawText flags beyond the ones the module uses.
constexpr UINT kDtNoClip = 0x0100;
constexpr UINT kDtCalcRect = 0x0400;
constexpr UINT kDtNoPrefix = 0x0800;

// Integer division rounding up, for any signs, without overflow for 64-bit operands.
int64_t CeilDiv(__int128 num, __int128 den) {
  if (den < 0) {
    num = -num;
    den = -den;
  }
  __int128 q = num / den;
  if (num % den != 0 && num > 0) ++q;
  return int64_t(q);
}

// Truncating halving, as 32-bit GDI code does it.
int64_t Half(int64_t v) { return v / 2; }

// (v + 127) / 255 rounded, for v up to 255 * 255, without a division.
inline unsigned Div255(unsigned v) {
  v += 128;
  return (v + (v >> 8)) >> 8;
}

inline uint32_t Blend(uint32_t dst, uint32_t src, unsigned a) {
  if (a >= 255) return src;
  const unsigned na = 255 - a;
  unsigned r = Div255(((src >> 16) & 0xFF) * a + ((dst >> 16) & 0xFF) * na);
  unsigned g = Div255(((src >> 8) & 0xFF) * a + ((dst >> 8) & 0xFF) * na);
  unsigned b = Div255((src & 0xFF) * a + (dst & 0xFF) * na);
  return (r << 16) | (g << 8) | b;
}

// ceil(a * b / den) for den > 0: in 64 bits when the product fits, else in 128.
int64_t CeilMulDiv(int64_t a, int64_t b, int64_t den) {
  int64_t p;
  if (__builtin_mul_overflow(a, b, &p)) return CeilDiv(__int128(a) * b, den);
  int64_t q = p / den;
  if (p % den != 0 && p > 0) ++q;
  return q;
}

// Coverage blended into a row of pixels, one pixel at a time.
void BlendSpanPlain(uint32_t* dst, const uint8_t* alpha, size_t n, uint32_t color) {
  for (size_t i = 0; i < n; ++i)
    if (alpha[i]) dst[i] = Blend(dst[i], color, alpha[i]);
}

// The same four pixels at a time. Every channel goes through Blend's arithmetic in 16-bit
// lanes (s * a + d * (255 - a) <= 65025, and Div255 stays below 65536), so the result is
// Blend's to the bit; coverage 0 gives d and 255 gives s exactly, as Blend's shortcuts do.
void BlendSpan(uint32_t* dst, const uint8_t* alpha, size_t n, uint32_t color) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i src = _mm_set1_epi32(int(color));
  const __m128i s16 = _mm_unpacklo_epi8(src, zero);
  const __m128i c255 = _mm_set1_epi16(255), c128 = _mm_set1_epi16(128);
  auto mix = [&](__m128i d16, __m128i a16) {
    __m128i v = _mm_add_epi16(_mm_mullo_epi16(s16, a16),
                              _mm_mullo_epi16(d16, _mm_sub_epi16(c255, a16)));
    v = _mm_add_epi16(v, c128);
    return _mm_srli_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), 8);
  };
  for (; i + 4 <= n; i += 4) {
    uint32_t a4;
    std::memcpy(&a4, alpha + i, 4);
    if (a4 == 0) continue;
    __m128i* p = reinterpret_cast<__m128i*>(dst + i);
    if (a4 == 0xFFFFFFFFu) {
      _mm_storeu_si128(p, src);
      continue;
    }
    const __m128i d = _mm_loadu_si128(p);
    __m128i a = _mm_cvtsi32_si128(int(a4));
    a = _mm_unpacklo_epi8(a, a);
    a = _mm_unpacklo_epi16(a, a);  // each coverage byte four times, one pixel's worth
    const __m128i lo = mix(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(a, zero));
    const __m128i hi = mix(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(a, zero));
    _mm_storeu_si128(p, _mm_packus_epi16(lo, hi));
  }
#endif
  BlendSpanPlain(dst + i, alpha + i, n - i, color);
}

bool PenDraws(const PenDesc& pen) { return pen.style != PS_NULL; }

}  // namespace

RasterSurface::RasterSurface(int width, int height, uint32_t background)
    : width_(width > 0 && height > 0 ? width : 0), height_(width > 0 && height > 0 ? height : 0) {
  pixels_.assign(size_t(width_) * size_t(height_), background & 0x00FFFFFF);
  SetClip(nullptr);
}

void RasterSurface::SetClip(const RECT* device) {
  clipL_ = 0;
  clipT_ = 0;
  clipR_ = width_;
  clipB_ = height_;
  if (!device) return;
  clipL_ = std::max<int64_t>(clipL_, device->left);
  clipT_ = std::max<int64_t>(clipT_, device->top);
  clipR_ = std::min<int64_t>(clipR_, device->right);
  clipB_ = std::min<int64_t>(clipB_, device->bottom);
  if (clipL_ >= clipR_ || clipT_ >= clipB_) clipL_ = clipR_ = clipT_ = clipB_ = 0;
}

RasterSurface::~RasterSurface() = default;

uint32_t RasterSurface::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return pixels_[size_t(y) * size_t(width_) + size_t(x)];
}

void RasterSurface::Clear(uint32_t color) {
  std::fill(pixels_.begin(), pixels_.end(), color & 0x00FFFFFF);
}

void RasterSurface::ClearRect(const RECT& device, uint32_t color) {
  const int64_t l = std::max<int64_t>(device.left, 0), t = std::max<int64_t>(device.top, 0);
  const int64_t r = std::min<int64_t>(device.right, width_), b = std::min<int64_t>(device.bottom, height_);
  if (l >= r || t >= b) return;
  FillRows(pixels_.data() + size_t(t) * size_t(width_) + size_t(l), size_t(r - l), size_t(b - t), size_t(width_),
           color & 0x00FFFFFF);
}

// One span filled by doubling copies, the other rows copied from it: glibc's memcpy is far
// quicker than a loop of 32-bit stores.
void RasterSurface::FillRows(uint32_t* first, size_t n, size_t rows, size_t stride, uint32_t color) {
  const size_t seed = std::min<size_t>(n, 8);
  for (size_t i = 0; i < seed; ++i) first[i] = color;
  for (size_t done = seed; done < n;) {
    const size_t k = std::min(done, n - done);
    std::memcpy(first + done, first, k * sizeof(uint32_t));
    done += k;
  }
  for (size_t y = 1; y < rows; ++y) std::memcpy(first + y * stride, first, n * sizeof(uint32_t));
}

// ---- fills and lines ------------------------------------------------------------------------

void RasterSurface::FillDevice(int64_t l, int64_t t, int64_t r, int64_t b, uint32_t color) {
  l = std::max(l, clipL_);
  t = std::max(t, clipT_);
  r = std::min(r, clipR_);
  b = std::min(b, clipB_);
  if (l >= r || t >= b) return;
  const size_t n = size_t(r - l), stride = size_t(width_), rows = size_t(b - t);
  uint32_t* first = pixels_.data() + size_t(t) * stride + size_t(l);
  if (plain_) {
    for (size_t y = 0; y < rows; ++y)
      for (size_t x = 0; x < n; ++x) first[y * stride + x] = color;
    return;
  }
  // Narrow spans (frames, thin bars): plain stores; a call per row costs more than the row.
  if (n <= 16) {
    for (size_t y = 0; y < rows; ++y, first += stride)
      for (size_t x = 0; x < n; ++x) first[x] = color;
    return;
  }
  FillRows(first, n, rows, stride, color);
}

void RasterSurface::FillRect(const RECT& r, const BrushDesc& brush, const DrawState&) {
  if (brush.hollow) return;
  const int64_t ox = originX_, oy = originY_;
  if (r.left >= r.right || r.top >= r.bottom) return;
  FillDevice(r.left + ox, r.top + oy, r.right + ox, r.bottom + oy, FromColorRef(brush.color));
}

void RasterSurface::Rectangle(const RECT& rc, const DrawState& s) {
  if (rc.left >= rc.right || rc.top >= rc.bottom) return;
  const int64_t l = int64_t(rc.left) + originX_, t = int64_t(rc.top) + originY_;
  const int64_t r = int64_t(rc.right) + originX_, b = int64_t(rc.bottom) + originY_;
  const bool pen = PenDraws(s.pen);
  if (!pen) {
    // Without a pen the area is one pixel smaller on the right and at the bottom.
    if (!s.brush.hollow) FillDevice(l, t, r - 1, b - 1, FromColorRef(s.brush.color));
    return;
  }
  if (!s.brush.hollow) FillDevice(l + 1, t + 1, r - 1, b - 1, FromColorRef(s.brush.color));
  const uint32_t c = FromColorRef(s.pen.color);
  if (s.pen.width <= 1) {
    FillDevice(l, t, r, t + 1, c);
    FillDevice(l, b - 1, r, b, c);
    FillDevice(l, t, l + 1, b, c);
    FillDevice(r - 1, t, r, b, c);
    return;
  }
  // A wide pen runs centred on the one-pixel frame.
  Line(l, t, r - 1, t, s.pen);
  Line(r - 1, t, r - 1, b - 1, s.pen);
  Line(r - 1, b - 1, l, b - 1, s.pen);
  Line(l, b - 1, l, t, s.pen);
}

void RasterSurface::MoveTo(POINT, const DrawState&) {}

void RasterSurface::LineTo(POINT from, POINT to, const DrawState& s) {
  if (!PenDraws(s.pen)) return;
  Line(int64_t(from.x) + originX_, int64_t(from.y) + originY_, int64_t(to.x) + originX_,
       int64_t(to.y) + originY_, s.pen);
}

void RasterSurface::Plot(int64_t x, int64_t y, uint32_t color, int width) {
  if (width <= 1) {
    if (x >= clipL_ && y >= clipT_ && x < clipR_ && y < clipB_)
      pixels_[size_t(y) * size_t(width_) + size_t(x)] = color;
    return;
  }
  const int64_t l = x - (width - 1) / 2, t = y - (width - 1) / 2;
  FillDevice(l, t, l + width, t + width, color);
}

// Bresenham with the tie rule of GDI's cosmetic lines: the same pixels whichever way a line is
// drawn; the end point is left out. Only the steps that can reach the buffer are walked.
void RasterSurface::Line(int64_t x0, int64_t y0, int64_t x1, int64_t y1, const PenDesc& pen) {
  const int64_t dx = x1 - x0, dy = y1 - y0;
  if (dx == 0 && dy == 0) return;
  const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  // Octants 3, 5, 6 and 8 (counting from the positive x axis towards positive y, y downwards)
  // round a tie the other way, so that a line and its reverse cover the same pixels.
  int bias;
  if (dx >= 0) bias = dy >= 0 ? 0 : (adx >= ady ? 1 : 0);
  else if (dy >= 0) bias = adx >= ady ? 0 : 1;
  else bias = 1;
  const bool xMajor = adx >= ady;
  const int64_t major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
  const int64_t majInc = (xMajor ? dx : dy) < 0 ? -1 : 1;
  const int64_t minInc = (xMajor ? dy : dx) < 0 ? -1 : 1;
  const int64_t majStart = xMajor ? x0 : y0, minStart = xMajor ? y0 : x0;
  const int width = std::clamp(pen.width, 1, 2 * std::max(width_, height_) + 2);
  const uint32_t c = RasterSurface::FromColorRef(pen.color);
  if (!plain_ && (dx == 0 || dy == 0)) {
    // Straight along an axis: the squares of the steps [a, b) along it make one rectangle.
    const int64_t h = (width - 1) / 2;
    const int64_t a = (dx > 0 || dy > 0) ? (dx ? x0 : y0) : (dx ? x1 : y1) + 1;
    const int64_t b = (dx > 0 || dy > 0) ? (dx ? x1 : y1) : (dx ? x0 : y0) + 1;
    if (dy == 0) FillDevice(a - h, y0 - h, b - 1 - h + width, y0 - h + width, c);
    else FillDevice(x0 - h, a - h, x0 - h + width, b - 1 - h + width, c);
    return;
  }
  // Steps i in [0, major) whose major coordinate majStart + i * majInc lies in the clip
  // widened by the pen.
  const int64_t lo = (xMajor ? clipL_ : clipT_) - width, hi = (xMajor ? clipR_ : clipB_) + width;
  int64_t first, last;  // half-open range of steps
  if (majInc > 0) {
    first = lo - majStart;
    last = hi - majStart;
  } else {
    first = majStart - hi + 1;
    last = majStart - lo + 1;
  }
  first = std::max<int64_t>(first, 0);
  last = std::min<int64_t>(last, major);
  if (first >= last) return;
  // Minor offset at step i: ceil((2 * minor * i - major + bias) / (2 * major)).
  int64_t k = CeilDiv(__int128(2) * minor * first - major + bias, __int128(2) * major);
  // Error term of the incremental walk at step i: 2 minor (i + 1) - major - 2 major k.
  int64_t err = int64_t(__int128(2) * minor * (first + 1) - major - __int128(2) * major * k);
  int64_t maj = majStart + first * majInc;
  int64_t mn = minStart + k * minInc;
  for (int64_t i = first; i < last; ++i) {
    const int64_t x = xMajor ? maj : mn, y = xMajor ? mn : maj;
    if (width > 1) Plot(x, y, c, width);
    else if (x >= clipL_ && y >= clipT_ && x < clipR_ && y < clipB_)
      pixels_[size_t(y) * size_t(width_) + size_t(x)] = c;
    if (err + bias > 0) {
      mn += minInc;
      err += 2 * minor - 2 * major;
    } else {
      err += 2 * minor;
    }
    maj += majInc;
  }
}

void RasterSurface::Polygon(const POINT* pts, int count, const DrawState& s) {
  if (!pts || count < 2) return;
  std::vector<std::pair<int64_t, int64_t>> p(static_cast<size_t>(count));
  int64_t minY = INT64_MAX, maxY = INT64_MIN;
  for (int i = 0; i < count; ++i) {
    p[size_t(i)] = {int64_t(pts[i].x) + originX_, int64_t(pts[i].y) + originY_};
    minY = std::min(minY, p[size_t(i)].second);
    maxY = std::max(maxY, p[size_t(i)].second);
  }
  if (!s.brush.hollow && count >= 3) {
    // Alternate rule on pixel centres at integer coordinates: a scan line meets an edge when
    // top <= y < bottom, and a span covers ceil(xa) .. ceil(xb) - 1, as region fills do.
    const uint32_t c = FromColorRef(s.brush.color);
    const int64_t y0 = std::max<int64_t>(minY, clipT_), y1 = std::min<int64_t>(maxY, clipB_);
    std::vector<int64_t> xs;
    for (int64_t y = y0; y < y1; ++y) {
      xs.clear();
      for (int i = 0; i < count; ++i) {
        auto a = p[size_t(i)], b = p[size_t((i + 1) % count)];
        if (a.second == b.second) continue;
        if (a.second > b.second) std::swap(a, b);
        if (y < a.second || y >= b.second) continue;
        const int64_t dy = y - a.second, dx = b.first - a.first, den = b.second - a.second;
        xs.push_back(a.first + (plain_ ? CeilDiv(__int128(dy) * dx, den) : CeilMulDiv(dy, dx, den)));
      }
      std::sort(xs.begin(), xs.end());
      for (size_t j = 0; j + 1 < xs.size(); j += 2) FillDevice(xs[j], y, xs[j + 1], y + 1, c);
    }
  }
  if (PenDraws(s.pen))
    for (int i = 0; i < count; ++i) {
      const auto& a = p[size_t(i)];
      const auto& b = p[size_t((i + 1) % count)];
      Line(a.first, a.second, b.first, b.second, s.pen);
    }
}

// ---- text -----------------------------------------------------------------------------------

namespace {

// DrawText's mnemonic prefix: "&x" shows x, "&&" shows one ampersand.
std::u32string StripPrefix(const std::u32string& text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == U'&') {
      if (i + 1 < text.size() && text[i + 1] == U'&') ++i;
      else continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

// Paints a shaped run with its pen position at device x and its baseline at device y.
void RasterSurface::PaintRun(const TextRun& run, int64_t x, int64_t y, uint32_t color,
                             int64_t clipL, int64_t clipT, int64_t clipR, int64_t clipB) {
  int64_t pen = x;
  for (const orvraster::Glyph* g : run.glyphs) {
    const int64_t gx = pen + g->left, gy = y - g->top;
    pen += g->advance;
    if (g->alpha.empty()) continue;
    const int64_t x0 = std::max(gx, clipL), x1 = std::min(gx + g->width, clipR);
    const int64_t y0 = std::max(gy, clipT), y1 = std::min(gy + g->rows, clipB);
    if (x0 >= x1) continue;
    for (int64_t py = y0; py < y1; ++py) {
      const uint8_t* src = g->alpha.data() + size_t(py - gy) * size_t(g->width) + size_t(x0 - gx);
      uint32_t* dst = pixels_.data() + size_t(py) * size_t(width_) + size_t(x0);
      if (plain_) BlendSpanPlain(dst, src, size_t(x1 - x0), color);
      else BlendSpan(dst, src, size_t(x1 - x0), color);
    }
  }
}

// One shaped line with its cell's top left at device (left, top), inside the clip: the
// background cell when opaque, the glyphs, then underline and strike-out bars.
void RasterSurface::PaintLine(const TextRun& run, int64_t left, int64_t top, const DrawState& s,
                              int64_t cl, int64_t ct, int64_t cr, int64_t cb) {
  const uint32_t color = FromColorRef(s.textColor);
  auto fill = [&](int64_t t, int64_t b, uint32_t c) {
    const int64_t l = std::max(left, cl), r = std::min(left + run.width, cr);
    t = std::max(t, ct);
    b = std::min(b, cb);
    if (l < r && t < b) FillDevice(l, t, r, b, c);
  };
  if (s.bkMode == OPAQUE) fill(top, top + run.metrics.height, FromColorRef(s.bkColor));
  const int64_t baseline = top + run.metrics.ascent;
  PaintRun(run, left, baseline, color, cl, ct, cr, cb);
  auto bar = [&](int64_t y) { fill(y, y + run.metrics.underlineThickness, color); };
  if (run.underline) bar(baseline + run.metrics.underlinePos);
  if (run.strikeOut) bar(baseline - run.metrics.strikeoutPos);
}

void RasterSurface::TextOut(int x, int y, const char* textAnsi, int length, const DrawState& s) {
  if (!textAnsi || length <= 0 || width_ == 0) return;
  const std::u32string text = orvraster::DecodeAnsi(textAnsi, length);
  FontEngine& engine = FontEngine::Get();
  auto lock = engine.Lock();
  TextRun run;
  engine.Shape(s.font, text, &run);
  int64_t left = int64_t(x) + originX_;
  const UINT h = s.textAlign & TA_CENTER;
  if (h == TA_CENTER) left -= Half(run.width);
  else if (h == TA_RIGHT) left -= run.width;
  int64_t top = int64_t(y) + originY_;
  const UINT v = s.textAlign & TA_BASELINE;
  if (v == TA_BASELINE) top -= run.metrics.ascent;
  else if (v == TA_BOTTOM) top -= run.metrics.height;
  PaintLine(run, left, top, s, clipL_, clipT_, clipR_, clipB_);
}

void RasterSurface::DrawText(const char* textAnsi, int length, const RECT& r, UINT format,
                             const DrawState& s) {
  if (!textAnsi || length <= 0 || width_ == 0 || (format & kDtCalcRect)) return;
  std::u32string text = orvraster::DecodeAnsi(textAnsi, length);
  if (!(format & kDtNoPrefix)) text = StripPrefix(text);
  const int64_t rl = int64_t(r.left) + originX_, rt = int64_t(r.top) + originY_;
  const int64_t rr = int64_t(r.right) + originX_, rb = int64_t(r.bottom) + originY_;
  int64_t cl = clipL_, ct = clipT_, cr = clipR_, cb = clipB_;
  if (!(format & kDtNoClip)) {
    cl = std::max(cl, rl);
    ct = std::max(ct, rt);
    cr = std::min(cr, rr);
    cb = std::min(cb, rb);
    if (cl >= cr || ct >= cb) return;
  }
  // Lines: the whole text on one line, or broken at line feeds.
  std::vector<std::u32string> lines;
  if (format & DT_SINGLELINE) {
    lines.push_back(text);
  } else {
    std::u32string current;
    for (char32_t c : text) {
      if (c == U'\n') {
        lines.push_back(current);
        current.clear();
      } else if (c != U'\r') {
        current.push_back(c);
      }
    }
    lines.push_back(current);
  }
  FontEngine& engine = FontEngine::Get();
  auto lock = engine.Lock();
  int64_t top = rt;
  for (size_t i = 0; i < lines.size(); ++i) {
    TextRun run;
    engine.Shape(s.font, lines[i], &run);
    if (i == 0 && (format & DT_SINGLELINE)) {
      if (format & DT_VCENTER) top = rt + Half((rb - rt) - run.metrics.height);
      else if (format & DT_BOTTOM) top = rb - run.metrics.height;
    }
    int64_t left = rl;
    if (format & DT_CENTER) left = rl + Half((rr - rl) - run.width);
    else if (format & DT_RIGHT) left = rr - run.width;
    PaintLine(run, left, top, s, cl, ct, cr, cb);
    top += run.metrics.height;
    if (top >= cb) break;
  }
}

void RasterSurface::GetTextMetrics(const LOGFONT& font, TEXTMETRIC* tm) {
  if (!tm) return;
  FontEngine& engine = FontEngine::Get();
  auto lock = engine.Lock();
  FontMetrics m;
  engine.Metrics(font, &m);
  tm->tmHeight = m.height;
  tm->tmAscent = m.ascent;
  tm->tmDescent = m.descent;
  tm->tmInternalLeading = m.internalLeading;
  tm->tmExternalLeading = m.externalLeading;
  tm->tmAveCharWidth = m.aveCharWidth;
  tm->tmMaxCharWidth = m.maxCharWidth;
  tm->tmWeight = m.weight;
}

SIZE RasterSurface::GetTextExtent(const LOGFONT& font, const char* textAnsi, int length) {
  const std::u32string text = orvraster::DecodeAnsi(textAnsi, length);
  FontEngine& engine = FontEngine::Get();
  auto lock = engine.Lock();
  TextRun run;
  engine.Shape(font, text, &run);
  const int64_t w = std::min<int64_t>(run.width, INT32_MAX);
  return SIZE{LONG(w), LONG(run.metrics.height)};
}

RasterFaceInfo RasterSurface::DescribeFace(const LOGFONT& font) {
  FontEngine& engine = FontEngine::Get();
  auto lock = engine.Lock();
  return engine.Describe(font);
}

void RasterSurface::ReleaseFontCache() {
  FontEngine& engine = FontEngine::Get();
  auto lock = engine.Lock();
  engine.Release();
}

// ---- PNG --------------------------------------------------------------------------------------

namespace {

struct PngErrorSink {
  std::string message;
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  static_cast<PngErrorSink*>(png_get_error_ptr(png))->message = message ? message : "libpng error";
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Rows of 0x00RRGGBB words, handed to libpng one RGB row at a time: no copy of the image is made.
bool WritePngRows(FILE* file, const uint32_t* pixels, int width, int height, int level,
                  int strategy, int filters, PngErrorSink* sink) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, OnPngError, OnPngWarning);
  if (!png) {
    sink->message = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    if (sink->message.empty()) sink->message = "out of memory";
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
  png_set_compression_level(png, level);
  png_set_compression_strategy(png, strategy);
  png_write_info(png, info);
  // Each row as RGB bytes, so that libpng runs no transformation of its own over it.
  std::vector<png_byte> row(size_t(width) * 3);
  for (int y = 0; y < height; ++y) {
    const uint32_t* from = pixels + size_t(y) * size_t(width);
    for (size_t x = 0; x < size_t(width); ++x) {
      row[3 * x] = png_byte(from[x] >> 16);
      row[3 * x + 1] = png_byte(from[x] >> 8);
      row[3 * x + 2] = png_byte(from[x]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Pictures up to this many pixels are compressed whole by libdeflate; larger ones row by row
// through libpng, so that no copy of a huge picture is held.
constexpr size_t kWholeImagePixels = size_t(32) << 20;

void PutBigEndian(std::string& out, uint32_t v) {
  const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  out.append(b, 4);
}

// One chunk: length, type, data, CRC of type and data.
bool WriteChunk(FILE* file, const char* type, const uint8_t* data, size_t length) {
  std::string head;
  PutBigEndian(head, uint32_t(length));
  head.append(type, 4);
  uint32_t crc = libdeflate_crc32(0, type, 4);
  if (length) crc = libdeflate_crc32(crc, data, length);
  std::string tail;
  PutBigEndian(tail, crc);
  return std::fwrite(head.data(), 1, head.size(), file) == head.size() &&
         (length == 0 || std::fwrite(data, 1, length, file) == length) &&
         std::fwrite(tail.data(), 1, tail.size(), file) == tail.size();
}

// The whole picture as 8-bit RGB with the Up filter (None on the first row, where both are the
// same bytes), one zlib stream from libdeflate, in IDAT chunks of at most 1 MiB.
bool WritePngWhole(FILE* file, const uint32_t* pixels, int width, int height, int level, PngErrorSink* sink) {
  const size_t w = size_t(width), h = size_t(height), stride = 3 * w + 1;
  std::vector<uint8_t> filtered(stride * h);
  for (size_t y = 0; y < h; ++y) {
    uint8_t* out = filtered.data() + y * stride;
    const uint32_t* row = pixels + y * w;
    out[0] = y == 0 ? 0 : 2;
    if (y == 0) {
      for (size_t x = 0; x < w; ++x) {
        out[1 + 3 * x] = uint8_t(row[x] >> 16);
        out[2 + 3 * x] = uint8_t(row[x] >> 8);
        out[3 + 3 * x] = uint8_t(row[x]);
      }
    } else {
      const uint32_t* above = row - w;
      for (size_t x = 0; x < w; ++x) {
        out[1 + 3 * x] = uint8_t((row[x] >> 16) - (above[x] >> 16));
        out[2 + 3 * x] = uint8_t((row[x] >> 8) - (above[x] >> 8));
        out[3 + 3 * x] = uint8_t(row[x] - above[x]);
      }
    }
  }
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
  if (!compressor) {
    sink->message = "out of memory";
    return false;
  }
  std::vector<uint8_t> packed(libdeflate_zlib_compress_bound(compressor, filtered.size()));
  const size_t packedLength =
      libdeflate_zlib_compress(compressor, filtered.data(), filtered.size(), packed.data(), packed.size());
  libdeflate_free_compressor(compressor);
  if (packedLength == 0) {
    sink->message = "cannot compress the picture";
    return false;
  }
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::string header;
  PutBigEndian(header, uint32_t(width));
  PutBigEndian(header, uint32_t(height));
  header += std::string{char(8), char(2), char(0), char(0), char(0)};  // 8-bit RGB, no interlace
  bool ok = std::fwrite(kSignature, 1, 8, file) == 8 &&
            WriteChunk(file, "IHDR", reinterpret_cast<const uint8_t*>(header.data()), header.size());
  constexpr size_t kChunk = size_t(1) << 20;
  for (size_t at = 0; ok && at < packedLength; at += kChunk)
    ok = WriteChunk(file, "IDAT", packed.data() + at, std::min(kChunk, packedLength - at));
  ok = ok && WriteChunk(file, "IEND", nullptr, 0);
  if (!ok) sink->message = std::strerror(errno);
  return ok;
}

}  // namespace

bool RasterSurface::WritePng(const std::string& path, std::string* error, PngSpeed speed) const {
  if (width_ == 0 || height_ == 0) {
    if (error) *error = "cannot write an empty image";
    return false;
  }
  if (speed != PngSpeed::kSmall) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
      if (error) *error = std::string("cannot write ") + path + ": " + std::strerror(errno);
      return false;
    }
    PngErrorSink sink;
    // One filter instead of trying all five on every row; Up suits drawings whose rows repeat.
    bool ok;
    if (speed == PngSpeed::kFast && pixels_.size() <= kWholeImagePixels)
      ok = WritePngWhole(file, pixels_.data(), width_, height_, 6, &sink);
    else
      ok = WritePngRows(file, pixels_.data(), width_, height_, speed == PngSpeed::kFastest ? 1 : 6,
                        Z_DEFAULT_STRATEGY, PNG_FILTER_UP, &sink);
    if (std::fclose(file) != 0 && ok) {
      sink.message = std::strerror(errno);
      ok = false;
    }
    if (!ok) {
      std::remove(path.c_str());
      if (error) *error = std::string("cannot write ") + path + ": " + sink.message;
    }
    return ok;
  }
  std::vector<uint8_t> rgb(pixels_.size() * 3);
  for (size_t i = 0; i < pixels_.size(); ++i) {
    rgb[3 * i] = uint8_t(pixels_[i] >> 16);
    rgb[3 * i + 1] = uint8_t(pixels_[i] >> 8);
    rgb[3 * i + 2] = uint8_t(pixels_[i]);
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(width_);
  image.height = png_uint_32(height_);
  image.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr)) {
    if (error) *error = std::string("cannot write ") + path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  return true;
}

bool RasterSurface::ReadPng(const std::string& path, RasterImage* out, std::string* error) {
  if (!out) {
    if (error) *error = "no image to read into";
    return false;
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    if (error) *error = std::string("cannot read ") + path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_RGB;
  // Refuse sizes whose buffer would not fit in memory sensibly.
  const uint64_t bytes = uint64_t(image.width) * image.height * 3;
  if (image.width == 0 || image.height == 0 || image.width > 65535 || image.height > 65535 ||
      bytes > (uint64_t(1) << 30)) {
    if (error) *error = std::string("unsupported image size in ") + path;
    png_image_free(&image);
    return false;
  }
  std::vector<uint8_t> rgb(static_cast<size_t>(bytes));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    if (error) *error = std::string("cannot read ") + path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  out->width = int(image.width);
  out->height = int(image.height);
  out->pixels.resize(size_t(image.width) * image.height);
  for (size_t i = 0; i < out->pixels.size(); ++i)
    out->pixels[i] = (uint32_t(rgb[3 * i]) << 16) | (uint32_t(rgb[3 * i + 1]) << 8) | rgb[3 * i + 2];
  return true;
}
