// What the store needs of one faceplate, read from its settings document: the tags it binds,
// its range, limits with their enable flags, decimals, unit and title. The host fills alarm
// points and trend views from it.
#pragma once

#include <optional>
#include <string>

#include "host/app/HostError.h"
#include "host/store/AlarmEngine.h"
#include "host/store/TrendView.h"

namespace orv::store {

struct PointSettings {
  // Texts in code page 936, as the document holds them.
  std::string titleAnsi, devNumAnsi, pvAnsi, failAnsi, unitAnsi;
  double rangeStart = 0.0, rangeEnd = 100.0;
  bool limitOn[4] = {};        // HH, HI, LO, LL
  double limit[4] = {};
  std::string limitTagAnsi[4];  // csMHH, csMH, csML, csMLL
  std::string startTagAnsi, endTagAnsi;
  std::string safeAreaAnsi;  // NormalSafeArea: empty for any
  bool failOn = false;
  int decimals = 1;
  std::optional<LOGFONT> titleFont;
};

// From the document text of a settings record (missing keys read as 0 or empty, as the object does).
PointSettings ReadPointSettings(const std::string& documentAnsi);
// Object `index` of a display file, read without loading the module.
Result<PointSettings> ReadPointSettingsOfDisplay(const std::string& displayPath, int index);

// Tag names in the store and the alarm engine are UTF-8.
AlarmPoint ToAlarmPoint(const PointSettings& settings);
TrendViewInput ToTrendInput(const PointSettings& settings);

}  // namespace orv::store
