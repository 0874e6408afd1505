#include "host/store/PointSettings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "host/display/DisplayFile.h"
#include "host/app/HostApp.h"
#include "host/display/SettingsRecord.h"

namespace orv::store {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<LOGFONT> FontOf(const std::string& hex) {
  if (hex.size() != 2 * sizeof(LOGFONT)) return std::nullopt;
  uint8_t bytes[sizeof(LOGFONT)];
  for (size_t i = 0; i < sizeof bytes; ++i) {
    const int hi = HexDigit(hex[2 * i]), lo = HexDigit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[i] = uint8_t(hi * 16 + lo);
  }
  LOGFONT lf;
  std::memcpy(&lf, bytes, sizeof lf);
  return lf;
}

}  // namespace

PointSettings ReadPointSettings(const std::string& documentAnsi) {
  std::map<std::string, std::string> keys;
  for (const auto& [key, raw] : DocumentAttributes(documentAnsi)) keys[key] = UnescapeMarkup(raw);
  auto text = [&](const char* key) { return keys.count(key) ? keys[key] : std::string(); };
  auto real = [&](const char* key) { return std::atof(text(key).c_str()); };
  auto flag = [&](const char* key) { return std::strtol(text(key).c_str(), nullptr, 10) != 0; };
  PointSettings s;
  s.titleAnsi = text("Title");
  s.devNumAnsi = text("DevNum");
  s.pvAnsi = text("Pv");
  s.failAnsi = text("Fail");
  s.unitAnsi = text("Unit");
  s.rangeStart = real("Start");
  s.rangeEnd = real("End");
  static const char* const values[4] = {"MHH", "MH", "ML", "MLL"};
  static const char* const flags[4] = {"bMhhOn", "bMhOn", "bMlOn", "bMllOn"};
  static const char* const tags[4] = {"csMHH", "csMH", "csML", "csMLL"};
  for (int i = 0; i < 4; ++i) {
    s.limit[i] = real(values[i]);
    s.limitOn[i] = flag(flags[i]);
    s.limitTagAnsi[i] = text(tags[i]);
  }
  s.startTagAnsi = text("csStart");
  s.endTagAnsi = text("csEnd");
  s.failOn = flag("bFailOn");
  s.safeAreaAnsi = text("NormalSafeArea");
  // Kept to what a trend label can show.
  s.decimals = int(std::clamp<long>(std::strtol(text("Decimal").c_str(), nullptr, 10), 0, 10));
  s.titleFont = FontOf(text("TitleFont"));
  return s;
}

Result<PointSettings> ReadPointSettingsOfDisplay(const std::string& displayPath, int index) {
  Result<DisplayFileData> data = ReadDisplayFile(displayPath);
  if (!data.ok()) return data.error();
  const size_t count = data->objects.size();
  if (index < 0 || size_t(index) >= count)
    return HostError{"there is no object " + std::to_string(index) + " (the display has " + std::to_string(count) + ")"};
  Result<SettingsRecord> record = DecodeSettingsRecord(data->objects[size_t(index)].record);
  if (!record.ok()) return InFile(displayPath, record.error());
  return ReadPointSettings(record->documentAnsi);
}

AlarmPoint ToAlarmPoint(const PointSettings& s) {
  AlarmPoint p;
  p.name = Utf8(s.devNumAnsi.empty() ? s.pvAnsi : s.devNumAnsi);
  p.pvTag = Utf8(s.pvAnsi);
  if (s.failOn) p.failTag = Utf8(s.failAnsi);
  for (int i = 0; i < 4; ++i) p.limits[i] = AlarmLimit{s.limitOn[i], Utf8(s.limitTagAnsi[i]), s.limit[i]};
  p.rangeStart = s.rangeStart;
  p.rangeEnd = s.rangeEnd;
  p.title = Utf8(s.titleAnsi);
  p.area = Utf8(s.safeAreaAnsi);
  return p;
}

TrendViewInput ToTrendInput(const PointSettings& s) {
  TrendViewInput in;
  in.titleAnsi = s.titleAnsi;
  in.tagAnsi = s.devNumAnsi.empty() ? s.pvAnsi : s.devNumAnsi;
  in.unitAnsi = s.unitAnsi;
  in.rangeStart = s.rangeStart;
  in.rangeEnd = s.rangeEnd;
  for (int i = 0; i < 4; ++i) in.limits[i] = TrendLimitLine{s.limitOn[i], s.limit[i]};
  in.decimals = s.decimals;
  in.titleFont = s.titleFont;
  return in;
}

}  // namespace orv::store
