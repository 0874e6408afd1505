// A running faceplate at the worked-example rectangle (100, 50, 600, 900), under a real host
// display window, with every host call and message box recorded.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/IndicationWizard.h"
#include "core/Layout.h"
#include "platform/Wnd.h"
#include "runtime/LimitEdit.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/WindowText.h"

// Points of the worked example.
constexpr POINT kLeftButton{120, 140};
constexpr POINT kRightButton{570, 140};
constexpr POINT kMhhBox{546, 223};  // last pixel of the MHH editor's rectangle
constexpr POINT kMhBox{400, 250};
constexpr POINT kOk{250, 420};
constexpr POINT kCancel{400, 420};
constexpr POINT kElsewhere{300, 700};

class RuntimeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display.CreateEx(0, "HostDisplay", "", WS_OVERLAPPED | WS_VISIBLE,
                                 CRect(0, 0, 1000, 1000), nullptr, 0));
    host.runtime = TRUE;
    host.hostWindow = &display;
    host.userLevel = 1;
    wizard = new CIndicationWizard(&host);
    wizard->Rect = RECT{100, 50, 600, 900};
    wizard->csMHH = "T.HH";
    wizard->csMH = "T.HI";
    wizard->csML = "T.LO";
    wizard->csMLL = "T.LL";
    wizard->Trend = "TrendScript";
  }
  void TearDown() override {
    delete wizard;
    CWnd::ClearFocus();
  }

  int Press(POINT p) { return wizard->OnRuntimeMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(p.x, p.y)); }
  // The first message at runtime creates the editors; forget what it asked.
  void CreateEditors() {
    wizard->OnRuntimeMessage(WM_MOUSEMOVE, 0, 0);
    Forget();
  }
  void Forget() {
    host.ClearCalls();
    boxes.textsAnsi.clear();
  }
  CLimitEdit* Editor(int row) const {
    CLimitEdit* editors[] = {wizard->MhhEdit, wizard->MhEdit, wizard->MlEdit, wizard->MllEdit};
    return editors[row];
  }
  std::vector<std::string> Messages(std::vector<unsigned> ids) const {
    std::vector<std::string> out;
    for (unsigned id : ids) out.push_back(StringResource(id));
    return out;
  }

  CWnd display;
  RecordingHost host;
  RecordingMessageBoxes boxes;
  CIndicationWizard* wizard = nullptr;
};
