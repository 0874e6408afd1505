// The watch over a running display's points: the host's mark over an object whose measured value
// is not good, and limits that follow their tags.
#include <gtest/gtest.h>

#include "../display/ModuleDisplay.h"
#include "host/display/Compositor.h"
#include "host/session/Commands.h"
#include "host/session/PointWatch.h"
#include "host/store/PointSettings.h"
#include "raster/RasterSurface.h"

namespace orv {
namespace {

class PointWatchTest : public test::ModuleDisplayTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LoadDisplay());
    ASSERT_TRUE(AddDefaultObjects(*display, 2).ok());
    ASSERT_TRUE(SetSettings(*display, 0, {{"DevNum", "P1"}, {"Pv", "P1_MES.PV"}, {"bMhhOn", "1"}, {"MHH", "95"},
                                          {"csMHH", "P1.HH"}}).ok());
    ASSERT_TRUE(SetSettings(*display, 1, {{"DevNum", "P2"}, {"Pv", "P2_MES.PV"}}).ok());
    host.Tags().Define("P1_MES.PV", 50);
    host.Tags().Define("P2_MES.PV", 50);
    host.Tags().Define("P1.HH", 95);
    host.SetEventSink([this](const Json& e) { events.push_back(e); });
  }
  // The magenta corner of the mark, in a composition of the whole display.
  bool CornerMarked(size_t index) {
    Result<SIZE> size = CanvasSize(*display);
    EXPECT_TRUE(size.ok());
    RasterSurface canvas(size->cx, size->cy, kCanvasBackground);
    Compose(canvas, *display, nullptr);
    const RECT r = display->At(index)->GetBounds();
    return canvas.Pixel(int(r.right) - 3, int(r.top) + 3) == 0x00FF00FFu;
  }
  // The object's high-high limit, as its settings document has it.
  double Mhh(size_t index) {
    Result<SettingsRecord> record = display->Settings(index);
    EXPECT_TRUE(record.ok());
    return record.ok() ? store::ReadPointSettings(record->documentAnsi).limit[0] : -1;
  }
  std::vector<Json> events;
};

TEST_F(PointWatchTest, APointWhoseValueIsNotGoodIsMarkedUntilItIsGoodAgain) {
  PointWatch watch(*display, host);
  watch.ReloadAll();
  EXPECT_TRUE(watch.Update().empty());
  EXPECT_FALSE(CornerMarked(0));

  host.Tags().SetQuality("P1_MES.PV", false);
  EXPECT_EQ(watch.Update(), std::vector<size_t>{0});
  EXPECT_TRUE(display->QualityMarked(display->At(0)));
  EXPECT_FALSE(display->QualityMarked(display->At(1)));
  EXPECT_TRUE(CornerMarked(0));
  EXPECT_FALSE(CornerMarked(1));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["event"], "quality");
  EXPECT_EQ(events[0]["object"], 0);
  EXPECT_EQ(events[0]["point"], "P1");
  EXPECT_EQ(events[0]["good"], false);
  EXPECT_TRUE(watch.Update().empty()) << "told once per change";

  host.Tags().SetQuality("P1_MES.PV", true);
  EXPECT_EQ(watch.Update(), std::vector<size_t>{0});
  EXPECT_FALSE(CornerMarked(0));
  EXPECT_EQ(events.back()["good"], true);
}

TEST_F(PointWatchTest, ALimitTakesTheValueItsTagHolds) {
  PointWatch watch(*display, host);
  watch.ReloadAll();
  EXPECT_EQ(Mhh(0), 95);
  host.Tags().Write("P1.HH", 80);  // changed elsewhere: a device, another station or session
  EXPECT_EQ(watch.Update(), std::vector<size_t>{0});
  EXPECT_EQ(Mhh(0), 80);
  // A tag that is not good does not count.
  host.Tags().Write("P1.HH", 70);
  host.Tags().SetQuality("P1.HH", false);
  EXPECT_TRUE(watch.Update().empty());
  EXPECT_EQ(Mhh(0), 80);
  host.Tags().SetQuality("P1.HH", true);
  EXPECT_EQ(watch.Update(), std::vector<size_t>{0});
  EXPECT_EQ(Mhh(0), 70);
  double held = 0;
  ASSERT_TRUE(host.Tags().Read("P1.HH", &held));
  EXPECT_EQ(held, 70) << "following does not write the tag back";
}

}  // namespace
}  // namespace orv
