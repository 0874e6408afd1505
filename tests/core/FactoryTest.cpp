#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

#include "core/IndicationWizard.h"
#include "platform/Gdi.h"
#include "platform/Module.h"
#include "res/ResourceIds.h"
#include "runtime/LimitEdit.h"
#include "tests/support/RecordingHost.h"

namespace {

CIndicationWizard* Create(CWizardHost* host) {
  return static_cast<CIndicationWizard*>(CreateSuperWizard(host));
}

TEST(Factory, NullHostGivesADefaultObjectAndNoHostCall) {
  CSuperWizard* o = CreateSuperWizard(nullptr);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->GetTypeName(), "OrvantideIndication");
  EXPECT_EQ(static_cast<CIndicationWizard*>(o)->Title, "Indication");
  DeleteSuperWizard(o);
  DeleteSuperWizard(nullptr);  // ignored
}

TEST(Factory, SetsTheObjectFlagsOnceAndNothingElse) {
  RecordingHost host;
  CSuperWizard* o = CreateSuperWizard(&host);
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0].op, "SetObjectFlags");
  EXPECT_EQ(host.calls[0].numbers, std::vector<double>{4});
  DeleteSuperWizard(o);
  EXPECT_EQ(host.calls.size(), 1u);
}

TEST(Factory, TwoObjectsOfOneHostAreIndependent) {
  RecordingHost host;
  CIndicationWizard* a = Create(&host);
  CIndicationWizard* b = Create(&host);
  a->Title = "Changed";
  a->MHH = 1;
  a->TitleFont.lfHeight = 7;
  RECT r{0, 0, 100, 0};
  a->SetBounds(&r);
  EXPECT_EQ(b->Title, "Indication");
  EXPECT_EQ(b->MHH, 95.0);
  EXPECT_EQ(b->TitleFont.lfHeight, 90);
  EXPECT_EQ(b->GetBounds().right, 188);
  EXPECT_EQ(a->Host, &host);
  EXPECT_EQ(b->Host, &host);
  DeleteSuperWizard(a);
  DeleteSuperWizard(b);
}

// An editor that notes, as it goes, whether its owner's editor font still exists.
class ProbeEdit : public CLimitEdit {
 public:
  ProbeEdit(CIndicationWizard* owner, const char* name, std::vector<std::string>* log)
      : CLimitEdit(owner), owner_(owner), name_(name), log_(log) {}
  ~ProbeEdit() override {
    log_->push_back(name_ + (owner_->EditorFont.m_hObject ? " with font" : " without font"));
  }

 private:
  CIndicationWizard* owner_;
  std::string name_;
  std::vector<std::string>* log_;
};

TEST(Factory, DeleteDestroysTheEditorsInOrderThenTheFont) {
  const int gdiBefore = GdiLiveObjectCount();
  std::vector<std::string> log;
  CIndicationWizard* o = Create(nullptr);
  EXPECT_EQ(GdiLiveObjectCount(), gdiBefore + 1);  // the editor font
  o->MhhEdit = new ProbeEdit(o, "MHH", &log);
  o->MhEdit = new ProbeEdit(o, "MH", &log);
  o->MllEdit = new ProbeEdit(o, "MLL", &log);  // one editor missing: skipped
  DeleteSuperWizard(o);
  EXPECT_EQ(log, (std::vector<std::string>{"MHH with font", "MH with font", "MLL with font"}));
  EXPECT_EQ(GdiLiveObjectCount(), gdiBefore);
}

TEST(IndicationObject, DefaultsOfANewObject) {
  CIndicationWizard o(nullptr);
  EXPECT_EQ(o.Version, 1);
  EXPECT_EQ(o.FColor, 192);
  EXPECT_EQ(o.LColor, 300);
  EXPECT_EQ(o.PanelColor, 192);
  EXPECT_EQ(o.TitleColor, 224);
  EXPECT_EQ(o.TitleBkColor, 1024);
  EXPECT_EQ(o.ButtonColor, 224);
  EXPECT_EQ(o.ButtonBkColor, 192);
  EXPECT_EQ(o.DevNumColor, 224);
  EXPECT_EQ(o.DevNum, "TagName");
  EXPECT_EQ(o.FailVarId, -1);
  EXPECT_EQ(o.PvVarId, -1);
  EXPECT_EQ(o.PulseTime, 3000);
  EXPECT_EQ(o.MHH, 95.0);
  EXPECT_EQ(o.MH, 90.0);
  EXPECT_EQ(o.ML, 10.0);
  EXPECT_EQ(o.MLL, 5.0);
  EXPECT_EQ(o.Unit, "%");
  EXPECT_EQ(o.NormalBkColor, 32);
  EXPECT_EQ(o.MHBkColor, 232);
  EXPECT_EQ(o.MHHBkColor, 0);
  EXPECT_EQ(o.MLBkColor, 232);
  EXPECT_EQ(o.MLLBkColor, 0);
  EXPECT_EQ(o.Start, 0.0);
  EXPECT_EQ(o.End, 100.0);
  EXPECT_EQ(o.Rate, 0.5);
  EXPECT_EQ(o.bPanelOpen, 0);
  EXPECT_EQ(o.MhhEdit, nullptr);
  EXPECT_EQ(o.MllEdit, nullptr);
  EXPECT_NE(o.EditorFont.m_hObject, nullptr);
}

TEST(IndicationObject, DefaultFontsTakeTheirFaceFromString74) {
  EXPECT_EQ(StringResource(IDS_DEFAULT_FONT_FACE), "\xCB\xCE\xCC\xE5");
  CIndicationWizard o(nullptr);
  EXPECT_EQ(o.DefaultFontFace.str(), "\xCB\xCE\xCC\xE5");
  struct Case {
    const LOGFONT* font;
    LONG height, weight;
    const char* face;
  } cases[] = {
      {&o.TitleFont, 90, 700, "\xCB\xCE\xCC\xE5"},
      {&o.devNumFont, -20, 900, "\xCB\xCE\xCC\xE5"},
      {&o.ButtonFont, 0, 400, "\xCB\xCE\xCC\xE5"},
      {&o.EditorLogFont, -20, 400, "Arial"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.face);
    EXPECT_EQ(c.font->lfHeight, c.height);
    EXPECT_EQ(c.font->lfWeight, c.weight);
    EXPECT_EQ(c.font->lfWidth, 0);
    EXPECT_EQ(c.font->lfCharSet, 1);
    EXPECT_EQ(c.font->lfOutPrecision, 3);
    EXPECT_EQ(c.font->lfClipPrecision, 2);
    EXPECT_EQ(c.font->lfQuality, 1);
    EXPECT_EQ(c.font->lfPitchAndFamily, 2);
    char face[LF_FACESIZE] = {};
    strcpy(face, c.face);
    EXPECT_EQ(memcmp(c.font->lfFaceName, face, LF_FACESIZE), 0);  // zeros after the name
  }
  LOGFONT editor{};
  o.EditorFont.GetLogFont(&editor);
  EXPECT_EQ(memcmp(&editor, &o.EditorLogFont, sizeof editor), 0);
}

TEST(IndicationObject, DefaultRectangleIs50By85MillimetresOfTheScreen) {
  struct Case {
    int dpi;
    RECT expected;
  } cases[] = {{96, {0, 0, 188, 321}}, {120, {0, 0, 236, 401}}, {72, {0, 0, 141, 240}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    AfxSetScreenDpi(c.dpi, c.dpi);
    CIndicationWizard o(nullptr);
    EXPECT_EQ(CRect(o.GetBounds()), CRect(c.expected));
  }
  AfxSetScreenDpi(96, 96);
}

TEST(IndicationObject, SetBoundsKeepsTenToSeventeen) {
  struct Case {
    RECT current, proposed, expected;
  } cases[] = {
      // width kept (a move or a new height): width follows the height
      {{0, 0, 188, 321}, {10, 20, 198, 190}, {10, 20, 110, 190}},
      {{0, 0, 188, 321}, {5, 5, 193, 6}, {5, 5, 5, 6}},  // height 1 gives width 0
      // width changed: height follows the width, whatever was proposed
      {{0, 0, 188, 321}, {0, 0, 100, 999}, {0, 0, 100, 170}},
      {{0, 0, 188, 321}, {3, 4, 4, 4}, {3, 4, 4, 5}},       // width 1 gives height 1
      {{0, 0, 188, 321}, {10, 10, 3, 50}, {10, 10, 3, -1}},  // width -7 gives height -11
      // wrapping 32-bit arithmetic instead of undefined behaviour
      {{0, 0, 188, 321}, {0, 0, 2147483647, 0}, {0, 0, 2147483647, 214748363}},
      {{0, 0, 188, 321}, {0, 0, 200000000, 0}, {0, 0, 200000000, -89496729}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.proposed);
    CIndicationWizard o(nullptr);
    o.Rect = c.current;
    EXPECT_NE(o.SetBounds(&c.proposed), 0);
    EXPECT_EQ(CRect(o.GetBounds()), CRect(c.expected));
  }
}

TEST(IndicationObject, HostPropertiesMinusOneAndMinusTwo) {
  CIndicationWizard o(nullptr);
  int v = 0;
  EXPECT_EQ(o.GetSetProperty(-1, FALSE, &v), 1);
  EXPECT_EQ(v, 192);
  EXPECT_EQ(o.GetSetProperty(-2, FALSE, &v), 1);
  EXPECT_EQ(v, 300);
  v = 55;
  EXPECT_EQ(o.GetSetProperty(-1, TRUE, &v), 1);
  EXPECT_EQ(o.FColor, 55);
  v = 66;
  EXPECT_EQ(o.GetSetProperty(-2, TRUE, &v), 1);
  EXPECT_EQ(o.LColor, 66);
  v = 77;
  EXPECT_EQ(o.GetSetProperty(-3, TRUE, &v), 1);
  EXPECT_EQ(o.GetSetProperty(-3, FALSE, &v), 1);
  EXPECT_EQ(v, 77);
  EXPECT_EQ(o.FColor, 55);
  EXPECT_EQ(o.LColor, 66);
}

TEST(IndicationObject, FixedSlotsKeepTheirResults) {
  CIndicationWizard o(nullptr);
  CSuperWizard& w = o;
  EXPECT_EQ(w.Reserved8(), -1);
  EXPECT_EQ(w.Reserved9(1, 2, 3, 4, 5, 6), -1);
  EXPECT_EQ(w.Reserved12(1, 2, 3, 4), 1);
  EXPECT_EQ(w.Reserved18(1, 2, 3), 0);
  o.Title = "Other";
  EXPECT_EQ(w.GetTypeName(), "OrvantideIndication");
  EXPECT_EQ(w.GetRuntimeClass(), RUNTIME_CLASS(CObject));
}

}  // namespace
