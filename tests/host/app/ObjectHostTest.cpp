// The host one object sees: each object's calls name that object, also after objects before it
// are removed; the module's refusals are audited under the object that refused, told apart by
// their message id; an event nobody listens for is never built.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/app/HostApp.h"
#include "host/app/ObjectHost.h"
#include "platform/MessageBox.h"
#include "res/ResourceIds.h"
#include "tests/host/display/ModuleDisplay.h"

namespace orv {
namespace {

using test::ModuleDisplayTest;

class ObjectHostTest : public ModuleDisplayTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LoadDisplay());
    for (int i = 0; i < 3; ++i) ASSERT_NE(display->Add(), nullptr);
    host.SetEventListener(EventListener{EventFilter::All(), [this](const HostEvent& e) { events.push_back(e.ToJson()); }});
  }
  std::vector<Json> Of(const std::string& kind) const {
    std::vector<Json> out;
    for (const Json& e : events)
      if (e.value("event", "") == kind) out.push_back(e);
    return out;
  }
  std::vector<Json> events;
};

TEST_F(ObjectHostTest, EachObjectsCallsNameItsObjectAlsoAfterARemoval) {
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_NE(display->FacetOf(i), nullptr);
    EXPECT_EQ(display->FacetOf(i)->Index(), int(i));
  }
  ObjectHost& third = *display->FacetOf(2);
  ASSERT_TRUE(third.CompileScript("T", "display(\"b.drw\")"));
  EXPECT_NE(host.Scripts().Find(2, "T"), nullptr);
  EXPECT_EQ(host.Scripts().Find(0, "T"), nullptr);
  // Another object's facet does not reach the script.
  EXPECT_FALSE(display->FacetOf(0)->RunScript("T"));
  ASSERT_EQ(Of("warning").size(), 1u);
  EXPECT_EQ(Of("warning")[0]["object"], 0);

  ASSERT_TRUE(display->Remove(0));
  // The third object is the second now; its facet and its script moved with it.
  EXPECT_EQ(&third, display->FacetOf(1));
  EXPECT_EQ(third.Index(), 1);
  EXPECT_TRUE(third.RunScript("T"));
  ASSERT_EQ(Of("script").size(), 1u);
  EXPECT_EQ(Of("script")[0]["object"], 1);
  EXPECT_EQ(Of("open_display")[0]["name"], "b.drw");
  third.GetUserLevel();
  EXPECT_EQ(Of("user_level").back()["object"], 1);
}

TEST_F(ObjectHostTest, RefusalsAreAuditedUnderTheObjectThatRefusedByTheirId) {
  const std::string audit =
      (std::filesystem::temp_directory_path() / ("orv-facet-audit-" + std::to_string(getpid()) + ".jsonl")).string();
  std::filesystem::remove(audit);
  host.SetAuditPath(audit);
  host.SetRuntime(true);
  host.Services().Install();
  // The module asks for the user's level, then refuses with its message.
  display->FacetOf(2)->GetUserLevel();
  AfxMessageBox(IDS_LEVEL_TOO_LOW);
  // The same text without its id is a message, not a refusal.
  CString text;
  ASSERT_TRUE(text.LoadString(IDS_LEVEL_TOO_LOW));
  display->FacetOf(1)->GetUserLevel();
  AfxMessageBox(text.GetString());
  // A message that refuses nothing.
  AfxMessageBox(IDS_PANEL_TITLE);

  EXPECT_EQ(Of("message").size(), 3u);
  std::ifstream in(audit);
  std::vector<Json> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["kind"], "refused");
  EXPECT_EQ(lines[0]["reason"], "no_authority");
  EXPECT_EQ(lines[0]["message_id"], int(IDS_LEVEL_TOO_LOW));
  EXPECT_EQ(lines[0]["object"], 2);
  std::filesystem::remove(audit);
}

TEST_F(ObjectHostTest, AnEventNobodyWantsIsNotBuilt) {
  int built = 0;
  host.SetEventListener(EventListener{EventFilter().Add(EventKind::Audit), [this](const HostEvent& e) {
                                        events.push_back(e.ToJson());
                                      }});
  host.Emit(EventKind::Redraw, [&] {
    ++built;
    return Json::object();
  });
  display->FacetOf(0)->Invalidate();
  EXPECT_EQ(built, 0);
  EXPECT_TRUE(events.empty());
  host.Emit(EventKind::Audit, [&] {
    ++built;
    return Json{{"line", 1}};
  });
  EXPECT_EQ(built, 1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], (Json{{"event", "audit"}, {"line", 1}}));
  // A line of a kind of its own name keeps its name.
  host.SetEventListener(EventListener{EventFilter::All(), [this](const HostEvent& e) { events.push_back(e.ToJson()); }});
  host.Emit(Json{{"event", "something_new"}, {"x", 2}});
  EXPECT_EQ(events.back(), (Json{{"event", "something_new"}, {"x", 2}}));
}

}  // namespace
}  // namespace orv
