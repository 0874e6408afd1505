// A running display driven by operator actions (press, mouse, type, key, focus, tag, tick, wait, user,
// snapshot, answer, reload).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/app/HostApp.h"
#include "host/display/Display.h"

class RasterSurface;

namespace orv {

class DisplayWindow;
class StoreLink;
class Repainter;
class PaintShare;
class PointWatch;

// A running display: the display window, the objects activated and bound to their tags,
// operator input, simulation and snapshots.
class RuntimeSession {
 public:
  RuntimeSession(Display& display, HostApp& host, std::string framesDir);
  ~RuntimeSession();
  RuntimeSession(const RuntimeSession&) = delete;
  RuntimeSession& operator=(const RuntimeSession&) = delete;

  // The history store, alarms and trend view behind the session (before Start; may be shared).
  // With it the session records the tag changes it delivers and updates the alarms after every
  // action and tick.
  void SetStore(StoreLink* link) { link_ = link; }
  // Object whose trend view a script opened last, -1 when none.
  int TrendObject() const { return trendObject_; }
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
  // The object's picture may have changed without a notification (new settings).
  void MarkObject(size_t index);
  // New settings for one object (a record as in the display file), saved by someone else:
  // loaded, its variables resolved and every tag delivered to it again.
  Status ApplySettings(size_t index, const std::vector<uint8_t>& record);
  // A settings record as the "reload" action carries it.
  static std::string HexOf(const std::vector<uint8_t>& bytes);
  // Device rectangles repainted since the last call; the first holds the whole canvas.
  std::vector<RECT> TakeDamage();
  // Repaints share their pictures with the other sessions of `share`.
  void SharePaints(PaintShare* share);
  // Names the canvas content: equal non-zero tokens, equal pixels.
  uint64_t PaintToken() const;

 private:
  // One row per runtime action: its name, the function doing it, and whether the display
  // settles (notifications, repaint) after it.
  struct ActionRow;
  static const std::vector<ActionRow>& ActionTable();

  Status DoPress(const Json& action, size_t index);
  Status DoMouse(const Json& action, size_t index);
  Status DoType(const Json& action, size_t index);
  Status DoKey(const Json& action, size_t index);
  Status DoFocus(const Json& action, size_t index);
  Status DoTag(const Json& action, size_t index);
  Status DoTick(const Json& action, size_t index);
  Status DoWait(const Json& action, size_t index);
  Status DoUser(const Json& action, size_t index);
  Status DoSnapshot(const Json& action, size_t index);
  Status DoAnswer(const Json& action, size_t index);
  Status DoReload(const Json& action, size_t index);
  Status DoAlarm(const Json& action, size_t index);
  StoreLink& NeedStore() const;
  void UpdateAlarms();

  void Repaint();
  void Settle();  // notifications, then a repaint
  void UndoRefusedWrites();

  Display& display_;
  HostApp& host_;
  std::string framesDir_;
  std::unique_ptr<DisplayWindow> window_;
  std::unique_ptr<RasterSurface> canvas_;
  std::unique_ptr<Repainter> repainter_;
  std::vector<std::string> frames_;
  StoreLink* link_ = nullptr;
  std::unique_ptr<PointWatch> points_;
  int trendObject_ = -1;
};

}  // namespace orv
