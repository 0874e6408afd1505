/*
 * Turns the settings document stored with a display object into a PointSettings, and that into the
 * inputs of the alarm engine and the trend view. One object's record is picked from the display
 * file and decoded, and its document text is read key by key; the two converters then work from
 * the struct alone. Texts stay in code page 936 until ToAlarmPoint makes them UTF-8, while
 * ToTrendInput passes them on as they are.
 */
#include "host/store/PointSettings.h"

#include <algorithm>
#include <map>

#include "core/SettingsTable.h"
#include "host/display/DisplayFile.h"
#include "host/app/HostApp.h"
#include "host/display/SettingsRecord.h"

namespace orv::store {

PointSettings ReadPointSettings(const std::string& documentAnsi) {
  // Read as the object reads its document: the module's XML document and number rule.
  std::map<std::string, std::string> keys;
  // A key that occurs twice keeps its last value.
  for (auto& [key, value] : DocumentSettings(documentAnsi)) keys[key] = std::move(value);
  auto text = [&](const char* key) { return keys.count(key) ? keys[key] : std::string(); };
  auto real = [&](const char* key) { return SettingTextToReal(text(key).c_str()); };
  auto flag = [&](const char* key) { return SettingTextToInt(text(key).c_str()) != 0; };
  PointSettings s;
  s.titleAnsi = text("Title");
  s.devNumAnsi = text("DevNum");
  s.pvAnsi = text("Pv");
  s.failAnsi = text("Fail");
  s.unitAnsi = text("Unit");
  s.rangeStart = real("Start");
  s.rangeEnd = real("End");
  // The three tables run in parallel, in the order of PointSettings' arrays: for i = 1 the loop
  // reads MH, bMhOn and csMH. An entry moved in one table alone would pair a limit with another
  // limit's flag or tag.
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
  s.decimals = std::clamp<int>(SettingTextToShort(text("Decimal").c_str()), 0, 10);
  // Only a whole font description; the stored form is little-endian whatever this machine's order.
  LOGFONT font{};
  if (HexToFont(text("TitleFont").c_str(), font) == int(sizeof(LOGFONT))) s.titleFont = font;
  return s;
}

Result<PointSettings> ReadPointSettingsOfDisplay(const std::string& displayPath, int index) {
  Result<DisplayFileData> data = ReadDisplayFile(displayPath);
  if (!data.ok()) return data.error();
  const size_t count = data->objects.size();
  // With 3 objects, 0 to 2 pass while 3 and -1 are refused; an empty display refuses every index.
  if (index < 0 || size_t(index) >= count)
    return HostError{"there is no object " + std::to_string(index) + " (the display has " + std::to_string(count) + ")"};
  Result<SettingsRecord> record = DecodeSettingsRecord(data->objects[size_t(index)].record);
  if (!record.ok()) return InFile(displayPath, record.error());
  return ReadPointSettings(record->documentAnsi);
}

AlarmPoint ToAlarmPoint(const PointSettings& s) {
  AlarmPoint p;
  // The Pv tag stands in for an empty DevNum. ToTrendInput makes the same choice, so change both
  // together.
  p.name = Utf8(s.devNumAnsi.empty() ? s.pvAnsi : s.devNumAnsi);
  p.pvTag = Utf8(s.pvAnsi);
  // A fail tag that is named but switched off is not handed on.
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
