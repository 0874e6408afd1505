// The window a running display is shown in. It parents the faceplates' in-place editors and
// routes presses: a visible child under the point takes the press and the focus; otherwise
// the display window takes the focus and the faceplate under the point gets the press through
// OnRuntimeMessage, at the point in display coordinates.
#pragma once

#include <vector>

#include "host/display/Display.h"
#include "platform/Wnd.h"

namespace orv {

struct PressOutcome {
  enum Target { Outside, Child, Faceplate, Background } target = Outside;
  int controlId = 0;    // Child
  int objectIndex = -1; // Faceplate
  int result = 0;       // OnRuntimeMessage's answer
};

class DisplayWindow : public CWnd {
 public:
  explicit DisplayWindow(Display& display) : display_(display) {}
  ~DisplayWindow() override;

  BOOL CreateFor(SIZE size);
  // A left-button press at a point in display coordinates.
  PressOutcome Press(POINT point);
  // Any other message straight to the faceplate under the point (mouse moves, right button,
  // double clicks), as the host's window hands them on; Faceplate or Background.
  PressOutcome Deliver(UINT message, POINT point);
  // The visible child windows in creation order (the compositor draws them over the objects).
  std::vector<CWnd*> VisibleChildren() const;

 protected:
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  Display& display_;
  PressOutcome last_;
};

}  // namespace orv
