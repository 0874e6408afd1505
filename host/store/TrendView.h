// The trend view of one faceplate's point: its PV over a time window with the enabled limit
// lines, the y range Start..End of the faceplate, and time and value axes, on the pixel surface
// with the faceplate's fonts. Many samples are decimated to a min/max span per pixel column.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/app/HostError.h"
#include "host/store/StoreTypes.h"
#include "platform/Types.h"

class RasterSurface;

namespace orv::store {

struct TrendLimitLine {
  bool enabled = false;
  double value = 0.0;
};

struct TrendViewInput {
  std::string titleAnsi;  // code page 936, as the faceplate holds it
  std::string tagAnsi;
  std::string unitAnsi;
  double rangeStart = 0.0;
  double rangeEnd = 100.0;
  TrendLimitLine limits[4];  // HH, HI, LO, LL
  int decimals = 1;
  int64_t windowMs = 10 * 60'000;  // the last N minutes
  TimeMs endTime = 0;              // right edge of the time axis
  TimeMs heldUntil = 0;            // the last value is drawn held up to here (0: the right edge)
  int width = 640;
  int height = 360;
  std::optional<LOGFONT> titleFont;  // the faceplate's title font (its face and weight are used)
};

inline constexpr uint32_t kTrendBackground = 0x00FFFFFF;  // 0x00RRGGBB
inline constexpr uint32_t kTrendPvColor = 0x000040C0;
inline constexpr uint32_t kTrendGridColor = 0x00E0E0E0;
inline constexpr uint32_t kTrendLimitColors[4] = {0x00E00000, 0x00F08000, 0x00F08000, 0x00E00000};

// Where the plot lies and how values and times map to its pixels (device coordinates).
struct TrendGeometry {
  RECT plot{};  // rows top..bottom-1: End..Start; columns left..right-1: begin..end of the window
  double rangeStart = 0.0, rangeEnd = 100.0;
  TimeMs begin = 0, end = 0;
  // Values and times outside the plot are clamped to its edge.
  int RowOf(double value) const;
  int ColumnOf(TimeMs time) const;
};

TrendGeometry TrendLayout(const TrendViewInput& input);
// Samples in time order; NaN or bad samples break the line.
void DrawTrend(RasterSurface& surface, const TrendViewInput& input, const std::vector<Sample>& samples);
Status WriteTrendPng(const std::string& path, const TrendViewInput& input, const std::vector<Sample>& samples);

}  // namespace orv::store
