/*
 * Carries out whole jobs on a display: adding objects in a grid, running a property sheet from a
 * script, changing settings, drawing to a PNG and starting the runtime state. The sheet jobs
 * install a callback in the host, call ShowProperties, and take the callback out again before
 * looking at what it left in their local variables. The settings job works on a copy of the
 * object's record and puts the earlier record back when the result is refused. Failures come back
 * as a Status or Result.
 */
#include "host/session/Commands.h"

#include <charconv>

#include "host/session/SettingsKeys.h"
#include "host/session/SheetDriver.h"
#include "host/display/Compositor.h"
#include "raster/RasterSurface.h"

namespace orv {

// Columns come from i % 8 and rows from i / 8, with a gap of 10 before each. For i = 9, w = 100, h
// = 50 this is column 1, row 1: x = 10 + 110 = 120, y = 10 + 60 = 70, giving 120,70,220,120.
RECT DefaultSlot(size_t i, LONG w, LONG h) {
  constexpr int64_t kPerRow = 8, kGap = 10;
  const int64_t x = kGap + int64_t(i % kPerRow) * (w + kGap), y = kGap + int64_t(i / kPerRow) * (h + kGap);
  return RECT{LONG(x), LONG(y), LONG(x + w), LONG(y + h)};
}

Status AddDefaultObjects(Display& display, int count, const std::function<void(size_t, size_t)>& progress) {
  // Taken before the first Add, so new objects continue after the slots of those already there
  // instead of starting again at slot 0.
  const size_t first = display.Size();
  for (int i = 0; i < count; ++i) {
    CSuperWizard* object = display.Add();
    if (!object) return HostError{"the module could not create object " + std::to_string(i)};
    const RECT r = object->GetBounds();
    const RECT moved = DefaultSlot(first + size_t(i), r.right - r.left, r.bottom - r.top);
    object->SetBounds(&moved);
    if (progress) progress(size_t(i) + 1, size_t(count));
  }
  return Status::Ok();
}

Status ConfigureObject(Display& display, size_t index, const Json& actions, bool* closedWithOk) {
  *closedWithOk = false;
  CSuperWizard* object = display.At(index);
  if (!object) return HostError{"there is no object " + std::to_string(index)};
  HostApp& host = display.Host();
  size_t next = 0;
  Status error;
  bool ran = false;
  // The callback holds references to locals of this function. DriveSheet moves next forward
  // through the actions and leaves a failure in error; its return value goes back to the caller of
  // the callback.
  host.sheetDriver = [&](const std::vector<CPropertyPage*>& pages) {
    ran = true;
    return DriveSheet(pages, actions, &next, host, &error);
  };
  const int result = object->ShowProperties();
  // Must be cleared before returning, since the references in the callback end with this function.
  host.sheetDriver = nullptr;
  // A Status tests false when it holds an error. This comes before the other checks so that the
  // step that failed is reported, not the actions left over because of it.
  if (!error) return error;
  if (!ran) return HostError{"the object showed no property sheet"};
  // Actions after the sheet closed may only queue answers for nothing: they would be lost.
  if (next < actions.size())
    return HostError{"action " + std::to_string(next) + " comes after the property sheet closed"};
  *closedWithOk = result == 1;
  return Status::Ok();
}

Result<std::vector<Json>> ListControls(Display& display, size_t index) {
  CSuperWizard* object = display.At(index);
  if (!object) return HostError{"there is no object " + std::to_string(index)};
  HostApp& host = display.Host();
  std::vector<Json> controls;
  Status error;
  bool ran = false;
  host.sheetDriver = [&](const std::vector<CPropertyPage*>& pages) {
    ran = true;
    error = ListSheet(pages, &controls);
    // The sheet is only listed, so it gets 0 and not the 1 that ConfigureObject takes for OK.
    return 0;
  };
  object->ShowProperties();
  host.sheetDriver = nullptr;
  if (!error) return error.error();
  if (!ran) return HostError{"the object showed no property sheet"};
  return controls;
}

Result<std::vector<std::pair<std::string, std::string>>> SetSettings(
    Display& display, size_t index, const std::vector<std::pair<std::string, std::string>>& changes) {
  Result<SettingsRecord> record = display.Settings(index);
  if (!record.ok()) return record.error();
  // A copy of the untouched record, made before the edits below, for putting the object back if
  // the new values are refused.
  const SettingsRecord before = record.value();
  // All keys are edited in the record first, so a bad key returns before the object has been
  // loaded with anything.
  for (const auto& [key, value] : changes)
    if (Status status = SetDocumentAttribute(record->documentAnsi, key, Ansi(value)); !status) return status.error();
  if (Status status = display.LoadSettings(index, record.value()); !status) return status.error();
  Result<SettingsRecord> after = display.Settings(index);
  if (!after.ok()) {
    display.LoadSettings(index, before);  // a value the object cannot save is refused: it keeps what it had
    return after.error();
  }
  // Judged on what the object saved (reals to six decimals), as its pages would judge it.
  if (Status pages = CheckAsThePagesDo(after->documentAnsi); !pages) {
    display.LoadSettings(index, before);
    return pages.error();
  }
  std::vector<std::pair<std::string, std::string>> out;
  // Values are read from the saved record, not from the request. If a key is given twice, the
  // later value wins and both entries report it.
  for (const auto& [key, value] : changes) out.emplace_back(key, Utf8(DocumentSetting(after->documentAnsi, key)));
  return out;
}

Status RenderEditorPng(Display& display, const std::string& path, const PictureOptions& options) {
  ComposeOptions compose;
  compose.only = options.only;
  compose.progress = options.progress;
  std::optional<RECT> region = options.region;
  // An explicit region wins; the object's own bounds are used only when no region was given.
  if (!region && options.only >= 0) {
    CSuperWizard* object = display.At(size_t(options.only));
    if (!object) return HostError{"there is no object " + std::to_string(options.only)};
    region = object->GetBounds();
  }
  SIZE size{};
  if (region) {
    // Computed in 64 bits, because the difference of two 32-bit edges can overflow 32 bits.
    const int64_t w = int64_t(region->right) - region->left, h = int64_t(region->bottom) - region->top;
    if (w <= 0 || h <= 0) return HostError{"the region to draw is empty"};
    if (w > kMaxCanvasSide || h > kMaxCanvasSide)
      return HostError{"the region is too large to draw (" + std::to_string(w) + " x " + std::to_string(h) +
                       " pixels; at most " + std::to_string(kMaxCanvasSide) + " a side)"};
    size = SIZE{LONG(w), LONG(h)};
    // The region's corner becomes the origin, so the canvas need only be as large as the region:
    // 100,50,300,200 takes a canvas of 200 x 150 with its origin at 100,50.
    compose.origin = POINT{region->left, region->top};
  } else {
    Result<SIZE> whole = CanvasSize(display);
    if (!whole.ok()) return HostError{whole.error().message + "; draw a part of it with --region or --object"};
    size = whole.value();
  }
  RasterSurface canvas(size.cx, size.cy, kCanvasBackground);
  Compose(canvas, display, nullptr, compose);
  std::string why;
  if (!canvas.WritePng(path, &why)) return HostError{why};
  return Status::Ok();
}

void StartRuntime(Display& display, HostApp& host) {
  host.SetRuntime(true);
  // All objects are activated before the first one resolves its variables, and the tag values are
  // written only after both loops, when the objects are bound to receive them.
  for (size_t i = 0; i < display.Size(); ++i) display.At(i)->Activate(0);
  for (size_t i = 0; i < display.Size(); ++i) display.At(i)->ResolveVariables();
  // Every tag counts as changed once, so the objects read their first values.
  for (const Tag& tag : host.Tags().All()) host.Tags().Write(tag.name, tag.value);
  host.DeliverChanges(display.Objects());
}

Result<RECT> ParseRect(const std::string& text) {
  const HostError bad{"rectangle '" + text + "' must be L,T,R,B in whole numbers"};
  int32_t v[4];
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 4; ++i) {
    while (p < end && *p == ' ') ++p;
    auto [next, ec] = std::from_chars(p, end, v[i]);
    // from_chars skips no blanks, takes no plus sign, and reports a number outside 32 bits as an
    // error instead of wrapping it.
    if (ec != std::errc()) return bad;
    p = next;
    while (p < end && *p == ' ') ++p;
    if (i < 3) {
      if (p >= end || *p != ',') return bad;
      ++p;
    }
  }
  // Anything after the fourth number is refused. " 1, 2,3,4 " passes, while "1,2,3" already failed
  // for want of a third comma. The order of the edges is not checked here.
  if (p != end) return bad;
  return RECT{v[0], v[1], v[2], v[3]};
}

}  // namespace orv
