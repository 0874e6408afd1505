// The composition root: one options value builds the host, its sources and store, the display
// and the session in order; it refuses before anything is opened when the audit log cannot be
// written, and takes everything down in order.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/app/ModuleLibrary.h"
#include "host/session/Commands.h"
#include "host/session/Runtime.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

// Each test has its own folder with a saved display file, and a loaded module that the runtimes
// borrow. The tests build their runtimes as local variables, so these are gone before TearDown
// deletes the folder.
class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep test processes running side by side out of each
    // other's files.
    dir = fs::temp_directory_path() / ("orv-runtime-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    Result<std::unique_ptr<ModuleLibrary>> loaded = ModuleLibrary::Load(ORV_MODULE_PATH);
    ASSERT_TRUE(loaded.ok()) << loaded.error().Describe();
    module = std::move(loaded.value());
    // Two faceplates: object 0 shows T_MES.PV, object 1 nothing.
    HostApp host;
    // This display and its host live just long enough to write the file; the tests load that file
    // into runtimes of their own.
    Display display(*module, host);
    ASSERT_TRUE(AddDefaultObjects(display, 2));
    ASSERT_TRUE(SetSettings(display, 0, {{"DevNum", "T"}, {"Pv", "T_MES.PV"}, {"bMhhOn", "1"}}).ok());
    displayPath = (dir / "d.orvd").string();
    ASSERT_TRUE(display.SaveFile(displayPath));
  }
  void TearDown() override { fs::remove_all(dir); }

  // The common starting point; a test changes a few fields before Build. The runtime gets a plain
  // pointer to the module and a listener that writes into `heard`, so both members have to outlive
  // it.
  RuntimeOptions Options() {
    RuntimeOptions o;
    o.displayPath = displayPath;
    o.module = module.get();
    o.events = EventListener{EventFilter().Add(EventKind::Audit).Add(EventKind::Tag),
                             [this](const HostEvent& e) { heard.push_back(e.ToJson()); }};
    return o;
  }

  fs::path dir;
  std::string displayPath;
  std::unique_ptr<ModuleLibrary> module;
  std::vector<Json> heard;
};

TEST_F(RuntimeTest, BuildsEveryPartBesideTheDisplayAndClosesThemInOrder) {
  RuntimeOptions o = Options();
  o.store = true;
  o.user = UserSession{"op", 3, {"*"}};
  Result<std::unique_ptr<Runtime>> built = Runtime::Build(std::move(o));
  ASSERT_TRUE(built.ok()) << built.error().Describe();
  Runtime& runtime = *built.value();
  // No audit path was given, so the log falls back to the default path derived from the display's
  // path.
  EXPECT_EQ(runtime.AuditPath(), DefaultAuditPath(displayPath));
  EXPECT_TRUE(fs::exists(DefaultAuditPath(displayPath)));
  ASSERT_NE(runtime.Store(), nullptr);
  EXPECT_EQ(runtime.Store()->Path(), DefaultStorePath(displayPath));
  ASSERT_NE(runtime.Session(), nullptr);
  EXPECT_EQ(runtime.Shown().Size(), 2u);
  EXPECT_TRUE(runtime.Host().Runtime());
  EXPECT_EQ(runtime.Host().User().name, "op");
  // Only the kinds the listener asked for reach it.
  ASSERT_TRUE(runtime.Session()->Perform(Json{{"do", "tag"}, {"name", "T_MES.PV"}, {"value", 42.0}}, 0));
  // Without this check the loop below would pass when no event arrived at all.
  ASSERT_FALSE(heard.empty());
  for (const Json& e : heard) EXPECT_TRUE(e["event"] == "audit" || e["event"] == "tag") << e.dump();
  EXPECT_TRUE(runtime.Close());
  // After Close the session is gone, so a pointer taken from Session() earlier must not be used.
  EXPECT_EQ(runtime.Session(), nullptr);
  EXPECT_TRUE(runtime.Close()) << "closing twice does nothing";
  EXPECT_TRUE(fs::exists(DefaultStorePath(displayPath)));
}

TEST_F(RuntimeTest, AnAuditLogThatCannotBeWrittenStopsItBeforeTheStoreOpens) {
  RuntimeOptions o = Options();
  o.store = true;
  // The parent folder does not exist, so the log file cannot be created.
  o.auditPath = (dir / "no-such-folder" / "audit.jsonl").string();
  Result<std::unique_ptr<Runtime>> built = Runtime::Build(std::move(o));
  ASSERT_FALSE(built.ok());
  EXPECT_NE(built.error().Describe().find("audit log"), std::string::npos) << built.error().Describe();
  // A missing store file shows the order inside Build: the audit log is tried first, and its
  // failure leaves no store behind.
  EXPECT_FALSE(fs::exists(DefaultStorePath(displayPath)));
}

// Each stage includes the ones before it: Loaded adds the display, Bound puts the host in runtime
// mode, and Session adds the session.
TEST_F(RuntimeTest, StagesStopWhereAsked) {
  struct Case {
    RuntimeOptions::Stage stage;
    bool display, session, runtime;
  } cases[] = {
      {RuntimeOptions::Stage::Host, false, false, false},
      {RuntimeOptions::Stage::Loaded, true, false, false},
      {RuntimeOptions::Stage::Bound, true, false, true},
      {RuntimeOptions::Stage::Session, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.stage));
    RuntimeOptions o = Options();
    o.stage = c.stage;
    // With no path set and the default switched off there is no audit log: the path is empty, and
    // after four builds the folder still has no log file.
    o.auditBesideDisplay = false;
    Result<std::unique_ptr<Runtime>> built = Runtime::Build(std::move(o));
    ASSERT_TRUE(built.ok()) << built.error().Describe();
    EXPECT_EQ(built.value()->HasDisplay(), c.display);
    EXPECT_EQ(built.value()->Session() != nullptr, c.session);
    EXPECT_EQ(built.value()->Host().Runtime(), c.runtime);
    EXPECT_EQ(built.value()->AuditPath(), "");
  }
  EXPECT_FALSE(fs::exists(DefaultAuditPath(displayPath)));
}

// The server stops at the Host stage and so supplies tags and a store without a display of its
// own. The two clients load the display and borrow both parts from it.
TEST_F(RuntimeTest, RuntimesOnSharedPartsSeeOneAnothersTags) {
  RuntimeOptions shared = Options();
  shared.stage = RuntimeOptions::Stage::Host;
  shared.store = true;
  Result<std::unique_ptr<Runtime>> server = Runtime::Build(std::move(shared));
  ASSERT_TRUE(server.ok()) << server.error().Describe();
  // The second client hears the ids its deliveries take, as serve passes them to the others.
  std::vector<int> heardBySecond;
  // Builds a client on the server's tags and store. The store is handed over as a pointer, so
  // `server` has to stay alive as long as the clients do.
  auto client = [&](std::vector<int>* seen) {
    RuntimeOptions o = Options();
    o.sharedTags = &server.value()->Tags();
    o.sharedStore = server.value()->Store();
    if (seen) o.onChanges = [seen](const std::vector<int>& ids) { seen->insert(seen->end(), ids.begin(), ids.end()); };
    return Runtime::Build(std::move(o));
  };
  Result<std::unique_ptr<Runtime>> first = client(nullptr);
  // The vector is declared before this runtime, because the callback keeps a pointer to it.
  Result<std::unique_ptr<Runtime>> second = client(&heardBySecond);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(&first.value()->Tags(), &server.value()->Tags());
  ASSERT_TRUE(second.value()->Session()->Perform(Json{{"do", "tag"}, {"name", "T_MES.PV"}, {"value", 61.0}}, 0));
  double value = 0;
  ASSERT_TRUE(first.value()->Tags().Read("T_MES.PV", &value));
  EXPECT_EQ(value, 61.0);
  // Both clients use the same tag table, so an id looked up through the first is valid for the ids
  // the second one heard.
  const int id = first.value()->Tags().Id("T_MES.PV");
  EXPECT_NE(std::find(heardBySecond.begin(), heardBySecond.end(), id), heardBySecond.end());
  EXPECT_EQ(first.value()->Store(), server.value()->Store());
  // The clients go first; the shared store closes last.
  first.value().reset();
  second.value().reset();
  // Closing the server explicitly, after both clients are gone, lets the test check the result,
  // which a destructor could not report.
  EXPECT_TRUE(server.value()->Close());
}

}  // namespace
}  // namespace orv
