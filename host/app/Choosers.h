// The host's choosers (tag browser, colour, safety area, font): each takes the next answer
// queued for its kind, or answers "nothing chosen" when none is left. Every choice is an event.
#pragma once

#include <deque>
#include <string>

#include "host/app/EventLog.h"
#include "core/WizardHost.h"
#include "platform/Types.h"

namespace orv {

class Choosers {
 public:
  explicit Choosers(EventLog& events) : events_(events) {}

  std::deque<std::string> browseAnswers;  // 936 bytes; "" = nothing chosen
  std::deque<std::string> areaAnswers;    // 936 bytes
  std::deque<ColorIndex> colorAnswers;
  std::deque<LOGFONT> fontAnswers;

  // The tag chosen (936 bytes, alive until the next call), null for none.
  const char* Browse(const char* current);
  ColorIndex Color(ColorIndex current);
  // False when nothing was chosen.
  bool Area(const std::string& currentAnsi, std::string* chosenAnsi);
  bool Font(LOGFONT* font);

 private:
  EventLog& events_;
  std::string browseResult_;
};

}  // namespace orv
