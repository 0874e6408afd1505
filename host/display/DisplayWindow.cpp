/*
 * Routes left presses and other mouse messages to a child window or to the faceplate under the
 * point, and reports who took them. Press hands the point to input::Press; when that delivers the
 * message to this window, OnLButtonDown leaves its outcome in last_, which Press then returns.
 * Deliver skips the window's own message handling and calls the faceplate directly.
 */
#include "host/display/DisplayWindow.h"

namespace orv {

BEGIN_MESSAGE_MAP(DisplayWindow, CWnd)
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

DisplayWindow::~DisplayWindow() {
  if (m_hWnd) DestroyWindow();
}

BOOL DisplayWindow::CreateFor(SIZE size) {
  RECT rect{0, 0, size.cx, size.cy};
  return Create("OrvantideDisplay", "display", WS_POPUP | WS_VISIBLE, rect, nullptr, 0);
}

PressOutcome DisplayWindow::Press(POINT point) {
  // Cleared first, so a press whose message does not get to OnLButtonDown reports Outside and not
  // the outcome of the press before.
  last_ = PressOutcome{};
  input::PressResult pressed = input::Press(this, point);
  if (!pressed.target) return PressOutcome{};
  if (pressed.target != this) {
    PressOutcome outcome;
    outcome.target = PressOutcome::Child;
    outcome.controlId = pressed.target->GetDlgCtrlID();
    return outcome;
  }
  return last_;
}

// The press reached the display window itself: it has the focus now (the press gave it), and
// the faceplate under the point gets the message.
void DisplayWindow::OnLButtonDown(UINT flags, CPoint point) {
  last_ = PressOutcome{};
  last_.target = PressOutcome::Background;
  const int index = display_.ObjectAt(point);
  // A negative index means no object lies there; the outcome stays Background.
  if (index < 0) return;
  last_.target = PressOutcome::Faceplate;
  last_.objectIndex = index;
  last_.result = display_.At(size_t(index))->OnRuntimeMessage(WM_LBUTTONDOWN, flags, MAKELPARAM(point.x, point.y));
}

PressOutcome DisplayWindow::Deliver(UINT message, POINT point) {
  PressOutcome outcome;
  outcome.target = PressOutcome::Background;
  const int index = display_.ObjectAt(point);
  if (index < 0) return outcome;
  outcome.target = PressOutcome::Faceplate;
  outcome.objectIndex = index;
  outcome.result = display_.At(size_t(index))->OnRuntimeMessage(message, 0, MAKELPARAM(point.x, point.y));
  return outcome;
}

std::vector<CWnd*> DisplayWindow::VisibleChildren() const {
  std::vector<CWnd*> out;
  for (CWnd* child = GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT))
    if (child->IsWindowVisible()) out.push_back(child);
  return out;
}

}  // namespace orv
