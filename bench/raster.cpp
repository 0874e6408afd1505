// The default faceplate on pixels: drawn by the module onto a 188 x 321 RasterSurface, and the
// same primitives (recorded once) replayed onto our surface and onto a cairo image surface.
// Run with --png=PREFIX to also write PREFIX-raster.png and PREFIX-cairo.png of one pass.
// The PNG benchmarks encode a display-sized canvas of faceplates at each speed, beside cairo's
// PNG writer for the same pixels, and report file sizes.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/QuietHost.h"
#include "core/IndicationWizard.h"
#include "platform/Codepage.h"
#include "platform/DC.h"
#include "platform/RecordingSurface.h"
#include "raster/RasterSurface.h"

namespace {

constexpr int kWidth = 188;
constexpr int kHeight = 321;

// The peer: the same primitives on cairo, aliased like GDI, text through the toy API.
class CairoSurface : public Surface {
 public:
  CairoSurface(int w, int h)
      : surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h)), cr_(cairo_create(surface_)) {
    // This setting covers shapes alone; glyphs follow the font options below, which ask for grey
    // smoothing.
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr_, 1.0);
    // Square caps reach half a pixel past each end, so a line between two pixel centres covers
    // both end pixels whole.
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_SQUARE);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cr_, options);
    cairo_font_options_destroy(options);
  }
  // The context holds its own reference to the surface, so the pixels are freed when the second
  // call drops the last one.
  ~CairoSurface() override {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  // A copy would share both cairo handles and release them a second time in its destructor.
  CairoSurface(const CairoSurface&) = delete;
  CairoSurface& operator=(const CairoSurface&) = delete;

  // Right and bottom are exclusive, as in GDI: left 10 and right 20 fill columns 10 to 19. Empty
  // and inverted rectangles return early because cairo would still fill one with a negative width.
  void FillRect(const RECT& r, const BrushDesc& brush, const DrawState&) override {
    if (brush.hollow || r.right <= r.left || r.bottom <= r.top) return;
    Color(brush.color);
    cairo_rectangle(cr_, r.left, r.top, r.right - r.left, r.bottom - r.top);
    cairo_fill(cr_);
  }
  // Fills first and strokes second, so that the border lies on top. For a rectangle from 0 to 10
  // the stroke runs through the centres 0.5 and 9.5, which paints pixels 0 and 9 and keeps the
  // outline inside the exclusive right and bottom edges.
  void Rectangle(const RECT& r, const DrawState& s) override {
    if (r.right <= r.left || r.bottom <= r.top) return;
    const bool pen = s.pen.style != PS_NULL;
    if (!s.brush.hollow) {
      Color(s.brush.color);
      // The fill stops one pixel short at the right and bottom. With a pen the border covers that
      // strip; with a null pen the shape stays one pixel smaller, as in GDI.
      cairo_rectangle(cr_, r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1);
      cairo_fill(cr_);
    }
    if (pen) {
      Color(s.pen.color);
      cairo_rectangle(cr_, r.left + 0.5, r.top + 0.5, r.right - r.left - 1, r.bottom - r.top - 1);
      cairo_stroke(cr_);
    }
  }
  // Nothing to keep here, because LineTo is handed its starting point.
  void MoveTo(POINT, const DrawState&) override {}
  void LineTo(POINT from, POINT to, const DrawState& s) override {
    if (s.pen.style == PS_NULL) return;
    Color(s.pen.color);
    // Half a pixel moves the line onto pixel centres; on whole coordinates a line one unit wide
    // would straddle two rows or columns.
    cairo_move_to(cr_, from.x + 0.5, from.y + 0.5);
    cairo_line_to(cr_, to.x + 0.5, to.y + 0.5);
    cairo_stroke(cr_);
  }
  // The path is built twice because cairo_fill consumes it, and because the fill uses pixel edges
  // while the stroke uses pixel centres. Even-odd filling matches GDI's default polygon mode.
  // pts[0] is read before count is looked at, so there must be at least one point.
  void Polygon(const POINT* pts, int count, const DrawState& s) override {
    auto path = [&](double offset) {
      cairo_move_to(cr_, pts[0].x + offset, pts[0].y + offset);
      for (int i = 1; i < count; ++i) cairo_line_to(cr_, pts[i].x + offset, pts[i].y + offset);
      cairo_close_path(cr_);
    };
    if (!s.brush.hollow) {
      Color(s.brush.color);
      cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
      path(0);
      cairo_fill(cr_);
    }
    if (s.pen.style != PS_NULL) {
      Color(s.pen.color);
      path(0.5);
      cairo_stroke(cr_);
    }
  }
  // Turns the alignment of the reference point into the top left corner that Show expects. With an
  // advance of 40 and x at 100, centred text starts at 80 and right-aligned text at 60.
  void TextOut(int x, int y, const char* textAnsi, int length, const DrawState& s) override {
    const Measured m = Measure(textAnsi, length, s.font);
    const cairo_text_extents_t& te = m.text;
    const cairo_font_extents_t& fe = m.font;
    double left = x;
    // TA_CENTER contains the bit of TA_RIGHT, so the masked value is compared whole; a plain bit
    // test would take right-aligned text for centred. TA_BASELINE and TA_BOTTOM overlap in the
    // same way below.
    if ((s.textAlign & TA_CENTER) == TA_CENTER) left -= te.x_advance / 2;
    else if ((s.textAlign & TA_CENTER) == TA_RIGHT) left -= te.x_advance;
    double top = y;
    if ((s.textAlign & TA_BASELINE) == TA_BASELINE) top -= fe.ascent;
    else if ((s.textAlign & TA_BASELINE) == TA_BOTTOM) top -= fe.ascent + fe.descent;
    Show(m.utf8, left, top, te.x_advance, fe, s);
  }
  // Places the text at the top left of the rectangle unless DT_CENTER or DT_VCENTER moves it; no
  // other format flag is looked at.
  void DrawText(const char* textAnsi, int length, const RECT& r, UINT format,
                const DrawState& s) override {
    const Measured m = Measure(textAnsi, length, s.font);
    const cairo_text_extents_t& te = m.text;
    const cairo_font_extents_t& fe = m.font;
    double left = r.left, top = r.top;
    // Truncation keeps the offset to whole pixels and goes toward zero when the text is too wide:
    // a width of 50 and an advance of 55 give -2.
    if (format & DT_CENTER) left = r.left + std::trunc((r.right - r.left - te.x_advance) / 2);
    if (format & DT_VCENTER) top = r.top + std::trunc((r.bottom - r.top - fe.ascent - fe.descent) / 2);
    // cairo clips add up by intersection, so without the save and restore this rectangle would
    // also cut off whatever is drawn later.
    cairo_save(cr_);
    cairo_rectangle(cr_, r.left, r.top, r.right - r.left, r.bottom - r.top);
    cairo_clip(cr_);
    Show(m.utf8, left, top, te.x_advance, fe, s);
    cairo_restore(cr_);
  }
  void GetTextMetrics(const LOGFONT& font, TEXTMETRIC* tm) override {
    SelectFont(font);
    cairo_font_extents_t fe;
    cairo_font_extents(cr_, &fe);
    *tm = TEXTMETRIC{};
    tm->tmAscent = LONG(std::lround(fe.ascent));
    tm->tmDescent = LONG(std::lround(fe.descent));
    // The sum of the rounded parts keeps height equal to ascent plus descent: 12.4 and 3.4 become
    // 12, 3 and 15. The fields not set here stay zero.
    tm->tmHeight = tm->tmAscent + tm->tmDescent;
  }
  SIZE GetTextExtent(const LOGFONT& font, const char* textAnsi, int length) override {
    const Measured m = Measure(textAnsi, length, font);
    return SIZE{LONG(std::lround(m.text.x_advance)), LONG(std::lround(m.font.ascent + m.font.descent))};
  }

  // Completes any drawing cairo has put off, so that a timed pass includes it.
  void Flush() { cairo_surface_flush(surface_); }
  bool WritePng(const std::string& path) {
    Flush();
    return cairo_surface_write_to_png(surface_, path.c_str()) == CAIRO_STATUS_SUCCESS;
  }

 private:
  // One measurement carries the converted text along, so that it is not converted again for
  // drawing.
  struct Measured {
    std::string utf8;
    cairo_text_extents_t text;
    cairo_font_extents_t font;
  };
  // The text in UTF-8 with its extents in the font, which is left selected.
  Measured Measure(const char* textAnsi, int length, const LOGFONT& lf) {
    // The input is code page 936, while cairo's text calls take UTF-8. The length counts bytes and
    // must not be negative; the input needs no terminator.
    Measured m{cp936::ToUtf8(std::string_view(textAnsi, size_t(length))), {}, {}};
    SelectFont(lf);
    cairo_text_extents(cr_, m.utf8.c_str(), &m.text);
    cairo_font_extents(cr_, &m.font);
    return m;
  }
  // Scales a channel from 0..255 to cairo's 0..1, so 0x80 becomes about 0.502.
  void Color(COLORREF c) {
    cairo_set_source_rgb(cr_, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
  }
  void SelectFont(const LOGFONT& lf) {
    const std::string_view face = FaceName(lf);
    const bool song = face == "\xCB\xCE\xCC\xE5" || face == "SimSun";
    // The faces our surface maps these names to, so that both draw the same glyphs.
    cairo_select_font_face(cr_, song ? "Noto Serif CJK SC" : "Liberation Sans", CAIRO_FONT_SLANT_NORMAL,
                           lf.lfWeight >= FW_BOLD ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    // A negative height is the character height and is used as it is, while a positive one is the
    // cell height, which includes leading and is therefore reduced. So -20 gives 20, 20 gives 17.2
    // and 0 gives 16.
    const double h = lf.lfHeight == 0 ? 16 : std::fabs(double(lf.lfHeight));
    cairo_set_font_size(cr_, lf.lfHeight > 0 ? h * 0.86 : h);
  }
  // Draws with whatever font is selected, so Measure must have run for the same font just before.
  // The opaque background goes down first, as wide as the advance and as high as ascent plus
  // descent, or it would cover the glyphs.
  void Show(const std::string& utf8, double left, double top, double advance,
            const cairo_font_extents_t& fe, const DrawState& s) {
    if (s.bkMode == OPAQUE) {
      Color(s.bkColor);
      cairo_rectangle(cr_, left, top, advance, fe.ascent + fe.descent);
      cairo_fill(cr_);
    }
    Color(s.textColor);
    // cairo places text by its baseline, which lies one ascent below the top.
    cairo_move_to(cr_, left, top + fe.ascent);
    cairo_show_text(cr_, utf8.c_str());
  }

  // Declared ahead of cr_ because members are initialised in this order and cairo_create needs the
  // finished surface.
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

// The primitives of one default pass, recorded once.
const RecordingSurface& Recorded() {
  // The static initialiser runs on the first call. The surface is never deleted, so the reference
  // stays valid until exit, while the host, wizard and DC that filled it are gone once the lambda
  // returns.
  static RecordingSurface* recorded = [] {
    auto* r = new RecordingSurface;
    QuietHost host;
    CIndicationWizard wizard(&host);
    CDC dc(r);
    wizard.Draw(&dc);
    return r;
  }();
  return *recorded;
}

// Times the faceplate's own logic together with the pixels; BM_RasterReplay leaves that logic out,
// so the difference between them is roughly its cost.
void BM_RasterDrawFaceplate(benchmark::State& state) {
  QuietHost host;
  CIndicationWizard wizard(&host);
  RasterSurface surface(kWidth, kHeight);
  CDC dc(&surface);
  for (auto _ : state) {
    benchmark::DoNotOptimize(wizard.Draw(&dc));
    // Reading a pixel near the middle, row 160 and column 94, makes the result count as used.
    benchmark::DoNotOptimize(surface.Data()[kWidth * kHeight / 2]);
  }
}

void BM_RasterReplay(benchmark::State& state) {
  const RecordingSurface& recorded = Recorded();
  RasterSurface surface(kWidth, kHeight);
  for (auto _ : state) {
    recorded.Replay(surface);
    benchmark::DoNotOptimize(surface.Data()[kWidth * kHeight / 2]);
  }
  state.counters["primitives"] = double(recorded.Primitives().size());
}

void BM_CairoReplay(benchmark::State& state) {
  const RecordingSurface& recorded = Recorded();
  CairoSurface surface(kWidth, kHeight);
  for (auto _ : state) {
    recorded.Replay(surface);
    // Flushing inside the loop charges cairo for its deferred work.
    surface.Flush();
  }
  state.counters["primitives"] = double(recorded.Primitives().size());
}

// A display of 10 x 4 faceplates, the kind of canvas the host's render writes.
constexpr int kGridColumns = 10;
constexpr int kGridRows = 4;
// Built on first use and kept until exit: 1,880 x 1,284 pixels with one replay per cell.
const RasterSurface& Display() {
  static RasterSurface* display = [] {
    auto* s = new RasterSurface(kWidth * kGridColumns, kHeight * kGridRows, 0x00C0C0C0);
    for (int row = 0; row < kGridRows; ++row)
      for (int col = 0; col < kGridColumns; ++col) {
        // The origin shifts the recorded coordinates into the cell, so row 2 and column 3 start at
        // (564, 642). It is put back to zero after the loop.
        s->SetOrigin(col * kWidth, row * kHeight);
        Recorded().Replay(*s);
      }
    s->SetOrigin(0, 0);
    return s;
  }();
  return *display;
}

std::string PngPath(const char* name) {
  return (std::filesystem::temp_directory_path() / ("bench_raster_" + std::to_string(getpid()) + "_" + name)).string();
}

// Call this after the timing loop, when the file is complete: it takes the size and then deletes
// the file. The pixel counts come from Display(), so it fits benchmarks that encode that canvas.
void SetPngCounters(benchmark::State& state, const std::string& path) {
  const double bytes = double(std::filesystem::file_size(path));
  // RatioReporter looks this counter up by name to tell the PNG benchmarks from the others.
  state.counters["png_bytes"] = bytes;
  state.counters["bytes_per_pixel"] = bytes / (double(Display().Width()) * Display().Height());
  state.SetItemsProcessed(int64_t(state.iterations()) * Display().Width() * Display().Height());
  std::filesystem::remove(path);
}

void BM_RasterWritePng(benchmark::State& state) {
  // The argument serves both as the speed and as the index into kNames, so the enum, the names and
  // the DenseRange at registration must change together.
  const auto speed = RasterSurface::PngSpeed(state.range(0));
  static const char* const kNames[] = {"small", "fast", "fastest"};
  state.SetLabel(kNames[state.range(0)]);
  const RasterSurface& display = Display();
  const std::string path = PngPath("ours.png");
  std::string error;
  for (auto _ : state)
    if (!display.WritePng(path, &error, speed)) state.SkipWithError(error.c_str());
  SetPngCounters(state, path);
}

void BM_CairoWritePng(benchmark::State& state) {
  const RasterSurface& display = Display();
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, display.Width(), display.Height());
  cairo_surface_flush(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  // Rows are copied one at a time because cairo's stride is in bytes and may be wider than the
  // packed row of the display. Pixels go over unconverted, which relies on both sides using the
  // same 32-bit layout.
  for (int y = 0; y < display.Height(); ++y)
    std::memcpy(data + size_t(y) * size_t(stride), display.Data() + size_t(y) * display.Width(),
                size_t(display.Width()) * 4);
  // cairo must be told that its pixels were written directly, just as the flush was due before
  // touching them.
  cairo_surface_mark_dirty(surface);
  const std::string path = PngPath("cairo.png");
  for (auto _ : state)
    if (cairo_surface_write_to_png(surface, path.c_str()) != CAIRO_STATUS_SUCCESS)
      state.SkipWithError("cairo cannot write the PNG");
  cairo_surface_destroy(surface);
  SetPngCounters(state, path);
}

// A display of 100 faceplates in rows of eight, as `orvantide new --count 100` lays them out.
const RasterSurface& Display100() {
  static RasterSurface* display = [] {
    // The 8 x 13 grid has 104 cells, so the last row holds four faceplates. With margins of 10 the
    // canvas is 1,594 x 4,313 pixels, and the last faceplate starts at (604, 3982).
    constexpr int kColumns = 8, kRows = 13;
    auto* s = new RasterSurface(10 + kColumns * (kWidth + 10), 10 + kRows * (kHeight + 10), 0x00F0F0F0);
    for (int i = 0; i < 100; ++i) {
      s->SetOrigin(10 + (i % kColumns) * (kWidth + 10), 10 + (i / kColumns) * (kHeight + 10));
      Recorded().Replay(*s);
    }
    s->SetOrigin(0, 0);
    return s;
  }();
  return *display;
}

// The default PNG of the 100-faceplate display and libpng's default settings (every filter
// tried on every row), in turns. time_ratio: libpng's defaults / ours (above 1: ours is
// faster); size_ratio: our file / theirs.
void BM_PngDefaultVsLibpngDefaults(benchmark::State& state) {
  const RasterSurface& display = Display100();
  const std::string ours = PngPath("default.png"), theirs = PngPath("libpng.png");
  using Clock = std::chrono::steady_clock;
  double tOurs = 0, tTheirs = 0;
  // Reverses the order from one iteration to the next, so that neither encoder gains from always
  // running second.
  bool flip = false;
  std::string error;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      const auto t0 = Clock::now();
      // Ours goes first while flip is false and second while it is true; either way both files are
      // written once per iteration.
      if ((turn == 0) != flip) {
        if (!display.WritePng(ours, &error)) return state.SkipWithError(error.c_str());
        tOurs += std::chrono::duration<double>(Clock::now() - t0).count();
      } else {
        if (!display.WritePng(theirs, &error, RasterSurface::PngSpeed::kSmall))
          return state.SkipWithError(error.c_str());
        tTheirs += std::chrono::duration<double>(Clock::now() - t0).count();
      }
    }
    flip = !flip;
  }
  // The ratio is taken over the summed times: 300 ms for theirs and 100 ms for ours give 3. The
  // sizes are those of the last files written, so they are read before the removal.
  state.counters["time_ratio"] = tTheirs / tOurs;
  state.counters["size_ratio"] = double(std::filesystem::file_size(ours)) / double(std::filesystem::file_size(theirs));
  state.counters["bytes"] = double(std::filesystem::file_size(ours));
  std::filesystem::remove(ours);
  std::filesystem::remove(theirs);
}

// Prints the usual table, then how our surface compares with cairo for the same list.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Collects times and PNG sizes as the results arrive, then lets the base class print them.
  // Finalize compares them once all benchmarks are done.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median") {
        // Converts to nanoseconds whatever unit the benchmark reports in: 2.5 ms is 2.5 * 1e9 /
        // 1e3 = 2,500,000. Without this, results in different units could not be compared.
        times_[run.benchmark_name()] =
            run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
        auto bytes = run.counters.find("png_bytes");
        if (bytes != run.counters.end()) sizes_[run.benchmark_name()] = bytes->second;
      }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // Returns the first time in name order whose name starts with the prefix, or 0 when a filter
    // kept that benchmark from running. The checks below then leave out the comparison.
    auto find = [&](const char* prefix) {
      for (const auto& [name, t] : times_)
        if (name.rfind(prefix, 0) == 0) return t;
      return 0.0;
    };
    const double ours = find("BM_RasterReplay"), cairo = find("BM_CairoReplay");
    if (ours > 0 && cairo > 0)
      std::printf("same primitives: RasterSurface %.2f us, cairo %.2f us; cairo / ours = %.2f, "
                  "ours / cairo = %.2f\n",
                  ours / 1000.0, cairo / 1000.0, cairo / ours, ours / cairo);
    // Each PNG speed beside the default one: time and size.
    const double baseTime = find("BM_RasterWritePng/0"), baseSize = size("BM_RasterWritePng/0");
    // Benchmarks without a recorded PNG size give 0 and are passed over. cairo's writer does
    // record one, so it is listed against the same baseline.
    for (const auto& [name, t] : times_) {
      const double bytes = size(name);
      if (bytes <= 0 || baseTime <= 0 || baseSize <= 0) continue;
      std::printf("png %-28s %8.2f ms %10.0f bytes; time %.2f, size %.2f of the default\n",
                  name.c_str(), t / 1e6, bytes, t / baseTime, bytes / baseSize);
    }
  }

 private:
  // A full name finds its own entry, because it sorts ahead of any longer name that begins with
  // it.
  double size(const std::string& prefix) const {
    for (const auto& [name, b] : sizes_)
      if (name.rfind(prefix, 0) == 0) return b;
    return 0.0;
  }
  std::map<std::string, double> times_;
  std::map<std::string, double> sizes_;
};

}  // namespace

BENCHMARK(BM_RasterDrawFaceplate);
BENCHMARK(BM_RasterReplay);
BENCHMARK(BM_CairoReplay);
BENCHMARK(BM_RasterWritePng)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoWritePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDefaultVsLibpngDefaults)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  std::string png;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    // The option is taken out before the benchmark library parses the rest; 6 is the length of
    // "--png=". The program name stays first in args, where Initialize expects it.
    if (std::strncmp(argv[i], "--png=", 6) == 0) png = argv[i] + 6;
    else args.push_back(argv[i]);
  }
  int n = int(args.size());
  benchmark::Initialize(&n, args.data());
  if (!png.empty()) {
    // The pictures are drawn on surfaces of their own before any benchmark starts, so writing them
    // adds nothing to the timings.
    RasterSurface ours(kWidth, kHeight);
    Recorded().Replay(ours);
    std::string error;
    if (!ours.WritePng(png + "-raster.png", &error)) std::fprintf(stderr, "%s\n", error.c_str());
    CairoSurface peer(kWidth, kHeight);
    Recorded().Replay(peer);
    peer.WritePng(png + "-cairo.png");
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
