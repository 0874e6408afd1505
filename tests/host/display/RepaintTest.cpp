// The runtime repaints only what changed: after every action of random runs the canvas must
// equal a full composition of the same state, pixel for pixel, and a tag change must repaint
// less than the whole canvas.
#include <gtest/gtest.h>

#include <random>

#include "host/app/ModuleLibrary.h"
#include "host/display/Compositor.h"
#include "host/display/Display.h"
#include "host/display/DisplayWindow.h"
#include "host/session/Commands.h"
#include "host/session/RuntimeSession.h"
#include "raster/RasterSurface.h"
#include "tests/host/display/ModuleDisplay.h"

namespace orv {
namespace {

constexpr int kObjects = 7;

class RepaintTest : public test::ModuleDisplayTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LoadDisplay());
    for (int i = 0; i < kObjects; ++i) {
      CSuperWizard* object = display->Add();
      ASSERT_NE(object, nullptr);
      // Objects 2 and 3 overlap 4 and each other: drawing order matters there.
      const int x = i < 2 ? 10 + i * 110 : 200 + (i - 2) * 40, y = i < 2 ? 10 : 40 + (i - 2) * 30;
      Display::RestoreBounds(object, RECT{x, y, x + 100, y + 170});
      const std::string tag = "T" + std::to_string(i);
      auto set = SetSettings(*display, size_t(i),
                             {{"DevNum", tag}, {"Pv", tag + "_MES.PV"}, {"Fail", tag + "_AOL.PV"},
                              {"bMhhOn", "1"}, {"bMhOn", "1"}, {"bMlOn", "1"}, {"bMllOn", i % 2 ? "1" : "0"},
                              {"bTrendOn", "1"}, {"bFailOn", "1"}, {"NormalControl", i == 1 ? "5" : "0"}});
      ASSERT_TRUE(set.ok()) << set.error().Describe();
      host.Tags().Define(tag + "_MES.PV", 20.0 * i);
      host.Tags().Define(tag + "_AOL.PV", 0.0);
    }
    Generator ramp;
    ramp.kind = Generator::Ramp;
    ramp.rate = 7.0;
    ramp.min = 0.0;
    ramp.max = 100.0;
    host.Tags().Define("T4_MES.PV", 10.0, ramp);
    UserSession user;
    user.name = "op";
    user.level = 3;
    user.SetAreasUtf8({"*"});
    host.SetUser(user);
    session = std::make_unique<RuntimeSession>(*display, host, "");
    ASSERT_TRUE(session->Start().ok());
  }
  void TearDown() override {
    session.reset();
    display.reset();
  }

  // Where the full composition of the same state differs from the canvas: -1 when nowhere.
  long FirstDifference() {
    const RasterSurface& canvas = *session->Canvas();
    RasterSurface full(canvas.Width(), canvas.Height(), kCanvasBackground);
    Compose(full, *display, session->Window());
    const size_t n = size_t(canvas.Width()) * size_t(canvas.Height());
    for (size_t i = 0; i < n; ++i)
      if (canvas.Data()[i] != full.Data()[i]) return long(i);
    return -1;
  }

  Json RandomAction(std::mt19937& rng) {
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    static const char* const kRegions[] = {"LeftButtonRect", "RightButtonRect", "LimitEditRect", "LimitEditRect",
                                           "LimitEditRect", "OkRect", "CancelRect", "BarRect"};
    static const char* const kKeys[] = {"backspace", "enter", "tab", "escape"};
    switch (pick(9)) {
      case 0:
      case 1: {
        const std::string tag = "T" + std::to_string(pick(kObjects)) + (pick(4) ? "_MES.PV" : "_AOL.PV");
        return Json{{"do", "tag"}, {"name", tag}, {"value", pick(4) ? double(pick(140)) - 20 : double(pick(2))}};
      }
      case 2:
      case 3: {
        const char* region = kRegions[pick(8)];
        Json a{{"do", "press"}, {"object", pick(kObjects)}, {"region", region}};
        if (std::string(region) == "LimitEditRect") a["row"] = pick(4);
        return a;
      }
      case 4: return Json{{"do", "press"}, {"x", pick(520)}, {"y", pick(420)}};
      case 5: return Json{{"do", "type"}, {"text", std::to_string(pick(200))}, {"replace", pick(2) == 0}};
      case 6: return Json{{"do", "key"}, {"key", kKeys[pick(4)]}};
      case 7: return Json{{"do", "tick"}, {"count", 1 + pick(3)}};
      default: return Json{{"do", "user"}, {"level", pick(8)}};
    }
  }

  std::unique_ptr<RuntimeSession> session;
};

TEST_F(RepaintTest, EveryActionLeavesTheCanvasAsAFullRepaintDrawsIt) {
  ASSERT_EQ(FirstDifference(), -1) << "after the start";
  for (unsigned seed : {1u, 2u, 3u}) {
    std::mt19937 rng(seed);
    for (size_t i = 0; i < 250; ++i) {
      const Json action = RandomAction(rng);
      Status status = session->Perform(action, i);
      if (!status) continue;  // typing with no focus and the like: refused, nothing changed
      const long at = FirstDifference();
      ASSERT_EQ(at, -1) << "seed " << seed << " action " << i << " " << action.dump() << ": pixel ("
                        << at % session->Canvas()->Width() << ", " << at / session->Canvas()->Width() << ")";
    }
  }
}

TEST_F(RepaintTest, ATagChangeRepaintsOnlyTheObjectShowingIt) {
  session->TakeDamage();
  ASSERT_TRUE(session->Perform(Json{{"do", "tag"}, {"name", "T0_MES.PV"}, {"value", 55.0}}, 0).ok());
  const std::vector<RECT> damage = session->TakeDamage();
  ASSERT_FALSE(damage.empty());
  const RECT bounds = display->At(0)->GetBounds();
  for (const RECT& r : damage) {
    // Inside object 0's neighbourhood; nowhere near object 1 at x >= 120.
    EXPECT_LT(r.right, 120) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    // Only the pixels that changed (the bar and the value), not the whole faceplate.
    EXPECT_LT(int64_t(r.right - r.left) * (r.bottom - r.top),
              int64_t(bounds.right - bounds.left) * (bounds.bottom - bounds.top));
  }
  ASSERT_TRUE(session->Perform(Json{{"do", "tag"}, {"name", "UNUSED"}, {"value", 1.0}}, 1).ok());
  EXPECT_TRUE(session->TakeDamage().empty()) << "a tag nobody shows repaints nothing";
  EXPECT_EQ(FirstDifference(), -1);
}

}  // namespace
}  // namespace orv
