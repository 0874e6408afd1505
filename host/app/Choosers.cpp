/*
 * Answers choosers from queues filled beforehand, without showing a window. Each method takes the
 * front answer of its own queue, emits an event with the current value and the answer, and returns
 * the choice. With the queue empty the event still goes out, and the result is null, false or the
 * unchanged colour.
 */
#include "host/app/Choosers.h"

#include "host/app/HostApp.h"

namespace orv {

const char* Choosers::Browse(const char* current) {
  const bool none = browseAnswers.empty();
  if (!none) {
    // A copy, since pop_front destroys the queued string and the returned pointer must outlive it.
    browseResult_ = browseAnswers.front();
    browseAnswers.pop_front();
  }
  events_.Emit(EventKind::Browse, [&] {
    return Json{{"current", Utf8(current ? current : "")}, {"answer", none ? Json(nullptr) : Json(Utf8(browseResult_))}};
  });
  return none ? nullptr : browseResult_.c_str();
}

ColorIndex Choosers::Color(ColorIndex current) {
  ColorIndex chosen = current;
  if (!colorAnswers.empty()) {
    chosen = colorAnswers.front();
    colorAnswers.pop_front();
  }
  events_.Emit(EventKind::ColorChooser, [&] { return Json{{"current", current}, {"answer", chosen}}; });
  return chosen;
}

bool Choosers::Area(const std::string& currentAnsi, std::string* chosenAnsi) {
  // Without a place for the result, no answer is used up.
  const bool none = areaAnswers.empty() || !chosenAnsi;
  if (!none) {
    *chosenAnsi = areaAnswers.front();
    areaAnswers.pop_front();
  }
  events_.Emit(EventKind::AreaChooser, [&] {
    return Json{{"current", Utf8(currentAnsi)}, {"answer", none ? Json(nullptr) : Json(Utf8(*chosenAnsi))}};
  });
  return !none;
}

bool Choosers::Font(LOGFONT* font) {
  // Taken before *font is overwritten, so that the event shows the old font.
  const Json current = events_.Wants(EventKind::FontChooser) ? FontJson(*font) : Json();
  if (fontAnswers.empty()) {
    events_.Emit(EventKind::FontChooser, [&] { return Json{{"current", current}, {"answer", "cancel"}}; });
    return false;
  }
  *font = fontAnswers.front();
  fontAnswers.pop_front();
  events_.Emit(EventKind::FontChooser, [&] { return Json{{"current", current}, {"answer", FontJson(*font)}}; });
  return true;
}

}  // namespace orv
