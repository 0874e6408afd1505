// A faceplate object on a recording host whose property sheet is driven by a test script.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "core/IndicationWizard.h"
#include "pages/AdvPro.h"
#include "pages/BasicPro.h"
#include "platform/Codepage.h"
#include "platform/FontDialog.h"
#include "platform/PropertySheet.h"
#include "res/ResourceIds.h"
#include "tests/support/RecordingHost.h"

// What a script gets to work with. The runner is a local of the callback in Show, so a Sheet must
// not be kept after the script returns.
struct Sheet {
  CPropertySheetRunner& runner;
  CAdvPro& link;
  CBasicPro& basic;
};

class PagesTest : public ::testing::Test {
 protected:
  static constexpr int kLinkTab = 0;
  static constexpr int kBasicTab = 1;

  // Runs ShowProperties; the script drives the open sheet, and its result is the sheet's.
  int Show(const std::function<void(Sheet&)>& script) {
    // ShowProperties reaches this callback through the host once its pages are added. The script
    // is captured by reference, so runSheet must not be called again after Show has returned.
    host.runSheet = [&] {
      EXPECT_EQ(host.pages.size(), 2u);
      CAdvPro* link = dynamic_cast<CAdvPro*>(host.pages.at(0));
      CBasicPro* basic = dynamic_cast<CBasicPro*>(host.pages.at(1));
      EXPECT_TRUE(link && basic);
      CPropertySheetRunner runner(host.pages);
      EXPECT_TRUE(runner.Open());
      Sheet sheet{runner, *link, *basic};
      script(sheet);
      // IDOK (1) or IDCANCEL (2) after a closed sheet. ShowProperties turns the 2 into 0, so Show
      // gives 1 or 0.
      return runner.Result();
    };
    return wizard.ShowProperties();
  }

  // Pages get their windows when first shown, so a script has to activate a page before it touches
  // the controls.
  static CString Text(CPropertyPage& page, int id) {
    CString text;
    page.GetDlgItem(id)->GetWindowText(text);
    return text;
  }
  static void SetText(CPropertyPage& page, int id, const char* textAnsi) {
    page.GetDlgItem(id)->SetWindowText(textAnsi);
  }
  static void Click(CPropertyPage& page, int id) { page.GetDlgItemAs<CButton>(id)->Click(); }
  static bool Enabled(CPropertyPage& page, int id) { return page.GetDlgItem(id)->IsWindowEnabled(); }
  std::vector<std::string> Checked() const { return host.FirstTextsOf("CheckVariable"); }
  std::vector<std::string> Messages() const { return boxes.TextsUtf8(); }

  // The wizard takes the address of host. Members are destroyed in reverse order, so declaring
  // host first makes it outlive the wizard.
  RecordingHost host;
  RecordingMessageBoxes boxes;
  CIndicationWizard wizard{&host};
};
