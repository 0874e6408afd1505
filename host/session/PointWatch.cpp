/*
 * Keeps a running display in step with its tags by comparing a cached copy of each object's
 * settings with the tag store. Reload fills the cache for one object and ReloadAll for the whole
 * display. Update then goes through the loaded objects, lets Follow carry differing limits from
 * the tags into the settings, compares the measured value's quality with the last mark, and
 * returns the indexes to redraw. After settings change elsewhere a Reload is needed, or Follow
 * compares the tags with stale limits.
 */
#include "host/session/PointWatch.h"

#include <cstdio>
#include <optional>

#include "host/display/SettingsRecord.h"
#include "host/store/PointSettings.h"

namespace orv {

namespace {

constexpr const char* kLimitKeys[4] = {"MHH", "MH", "ML", "MLL"};

}  // namespace

void PointWatch::ReloadAll() {
  points_.resize(display_.Size());
  for (size_t i = 0; i < points_.size(); ++i) Reload(i);
}

void PointWatch::Reload(size_t index) {
  if (points_.size() != display_.Size()) points_.resize(display_.Size());
  if (index >= points_.size()) return;
  Result<SettingsRecord> record = display_.Settings(index);
  Point& p = points_[index];
  // The mark stays what was last set, since Update acts only on a difference: resetting it would
  // repeat the event for a value that is still bad, or leave the mark standing over one that has
  // recovered.
  const bool bad = p.bad;
  p = Point{};
  p.bad = bad;
  if (!record.ok()) return;
  const store::PointSettings s = store::ReadPointSettings(record->documentAnsi);
  p.loaded = true;
  p.pvAnsi = s.pvAnsi;
  p.nameUtf8 = Utf8(s.devNumAnsi.empty() ? s.pvAnsi : s.devNumAnsi);
  for (int r = 0; r < 4; ++r) {
    p.on[r] = s.limitOn[r];
    p.tagAnsi[r] = s.limitTagAnsi[r];
    p.value[r] = s.limit[r];
  }
}

bool PointWatch::Follow(size_t index, Point& p) {
  TagWriter* writer = host_.Writer();
  std::optional<SettingsRecord> record;
  bool changed = false;
  for (int r = 0; r < 4; ++r) {
    if (!p.on[r] || p.tagAnsi[r].empty()) continue;
    const Tag* tag = host_.Tags().Find(p.tagAnsi[r]);
    if (!tag || !tag->good || tag->value == p.value[r]) continue;
    if (writer && writer->Pending(p.tagAnsi[r])) continue;  // its outcome decides
    // The settings are read at most once, at the first row that differs; later rows edit the same
    // record.
    if (!changed) {
      Result<SettingsRecord> read = display_.Settings(index);
      if (!read.ok()) return false;
      record = read.value();
    }
    char text[64];
    snprintf(text, sizeof text, "%.17g", tag->value);
    if (!SetDocumentAttribute(record->documentAnsi, kLimitKeys[r], text)) return false;
    p.value[r] = tag->value;
    changed = true;
  }
  if (!changed) return false;
  // The loaded limits go to their tags again: the values they hold, so nothing is audited.
  const bool runtime = host_.Runtime();
  host_.SetRuntime(false);
  const Status s = display_.LoadSettings(index, *record);
  host_.SetRuntime(runtime);
  if (!s) Reload(index);
  return true;
}

std::vector<size_t> PointWatch::Update() {
  if (points_.size() != display_.Size()) ReloadAll();
  std::vector<size_t> changed;
  for (size_t i = 0; i < points_.size(); ++i) {
    Point& p = points_[i];
    if (!p.loaded) continue;
    bool redraw = Follow(i, p);
    const Tag* pv = p.pvAnsi.empty() ? nullptr : host_.Tags().Find(p.pvAnsi);
    // A tag that is not found counts as not bad.
    const bool bad = pv && !pv->good;
    if (bad != p.bad) {
      p.bad = bad;
      display_.SetQualityMark(display_.At(i), bad);
      host_.Emit(Json{{"event", "quality"}, {"object", i}, {"point", p.nameUtf8}, {"tag", Utf8(p.pvAnsi)},
                      {"good", !bad}});
      redraw = true;
    }
    if (redraw) changed.push_back(i);
  }
  return changed;
}

}  // namespace orv
