// Scripted actions (JSON): page actions for a property sheet and operator actions for a
// runtime session. The action file is a JSON list of objects, each with "do" naming the action.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/Display.h"
#include "host/HostApp.h"

class CPropertyPage;
class RasterSurface;

namespace orv {

class DisplayWindow;

// The list of actions of a file (a list, or an object with "actions": list).
Result<Json> LoadActions(const std::string& path);
Result<Json> ParseActions(const std::string& jsonText);

// Chooser answers that both kinds of script know: {"do": "answer", "color"|"font"|"browse"|"area": ...}.
Status QueueAnswer(HostApp& host, const Json& action);

// Runs one property sheet from page actions, from the position `next` onwards; stops at the
// action that closes the sheet. Returns 1 when closed with OK. An action that cannot be done
// leaves an error in *error and cancels the sheet.
int DriveSheet(const std::vector<CPropertyPage*>& pages, const Json& actions, size_t* next, HostApp& host,
               Status* error);

// A running display: the display window, the objects activated and bound to their tags,
// operator input, simulation and snapshots.
class RuntimeSession {
 public:
  RuntimeSession(Display& display, HostApp& host, std::string framesDir);
  ~RuntimeSession();
  RuntimeSession(const RuntimeSession&) = delete;
  RuntimeSession& operator=(const RuntimeSession&) = delete;

  Status Start();
  Status Perform(const Json& action, size_t index);
  Status RunAll(const Json& actions);
  // Draws everything (objects, then visible children) and writes a PNG.
  Status Snapshot(const std::string& path);
  const std::vector<std::string>& Frames() const { return frames_; }
  // The picture of the last repaint (null before Start).
  const RasterSurface* Canvas() const { return canvas_.get(); }
  DisplayWindow* Window() const { return window_.get(); }
  // Changes delivered, then a repaint: for a caller that changed tags outside Perform.
  void Refresh() { Settle(); }

 private:
  void Press(const Json& action);
  void Repaint();
  void Settle();  // notifications, then a repaint

  Display& display_;
  HostApp& host_;
  std::string framesDir_;
  std::unique_ptr<DisplayWindow> window_;
  std::unique_ptr<RasterSurface> canvas_;
  std::vector<std::string> frames_;
};

}  // namespace orv
