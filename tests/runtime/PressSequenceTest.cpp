#include "platform/DC.h"
#include "platform/RecordingSurface.h"
#include "tests/runtime/RuntimeFixture.h"

namespace {

struct Sequence {
  const char* name;
  BOOL mhhOn;
  bool editorShown;
  double mhhStored;
  std::vector<std::string> writtenTags;
};

void PrintTo(const Sequence& s, std::ostream* os) { *os << s.name; }

class PressSequence : public RuntimeFixture, public ::testing::WithParamInterface<Sequence> {};

// What an operator does with the mouse and keyboard, delivered as the host delivers it: every
// press goes to the display window's input and then to the faceplate.
TEST_P(PressSequence, OpenTypeInTheMhhBoxAndConfirm) {
  const Sequence& s = GetParam();
  wizard->bMhhOn = s.mhhOn;
  wizard->bMhOn = TRUE;
  auto press = [&](POINT p) {
    input::Press(&display, p);
    return Press(p);
  };

  ASSERT_EQ(press(kLeftButton), 1);
  ASSERT_TRUE(wizard->bPanelOpen);
  ASSERT_EQ(press(kMhhBox), 1);
  EXPECT_EQ(bool(wizard->MhhEdit->IsWindowVisible()), s.editorShown);
  // The operator clicks into the box, erases it and types.
  input::Press(&display, kMhhBox);
  EXPECT_EQ(CWnd::GetFocus() == wizard->MhhEdit, s.editorShown);
  input::Backspace(wizard->MhhEdit->GetWindowTextLength());
  input::Type("97");
  Forget();
  ASSERT_EQ(press(kOk), 1);

  EXPECT_EQ(wizard->MHH, s.mhhStored);
  EXPECT_EQ(host.FirstTextsOf("WriteVariable"), s.writtenTags);
  if (s.mhhOn) {
    EXPECT_EQ(host.CallsOf("WriteVariable")[0].numbers[0], 97.0);
  }
  EXPECT_FALSE(wizard->bPanelOpen);

  // The handler leaves the editor as it is; the next drawing pass hides it.
  EXPECT_EQ(bool(wizard->MhhEdit->IsWindowVisible()), s.editorShown);
  RecordingSurface surface;
  CDC dc(&surface);
  wizard->Draw(&dc);
  for (CLimitEdit* e : {wizard->MhhEdit, wizard->MhEdit, wizard->MlEdit, wizard->MllEdit})
    EXPECT_FALSE(e->IsWindowVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Runtime, PressSequence,
    ::testing::Values(Sequence{"MHH enabled", TRUE, true, 97.0, {"T.HH", "T.HI"}},
                      Sequence{"MHH disabled: box cannot be edited", FALSE, false, 95.0, {"T.HI"}}));

}  // namespace
