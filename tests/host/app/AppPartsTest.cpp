// The host's own app parts: scripts, palette files and tags.
#include <gtest/gtest.h>

#include <map>

#include "host/app/Palette.h"
#include "host/app/Script.h"
#include "host/app/Tags.h"

namespace orv {
namespace {

// Checks the script parser and its store, the palette file reader and the tag store on small
// literal inputs. The parsers run over case tables: good input is compared with the values it must
// yield, bad input with the offset or message of its error. The tag tests depend on the order of
// calls, since they build up state in a store and then look at which ids changed or where the
// generators ended.
TEST(ScriptTest, ParsesDisplayStatementsWithEscapes) {
  struct Case {
    const char* source;
    std::vector<std::string> displays;
  };
  const Case cases[] = {
      {R"(display("Trend1"))", {"Trend1"}},
      {R"(display("a\"b"); display("c\\d"))", {"a\"b", "c\\d"}},
      {"  display ( \"x\" )\ndisplay(\"y\")\n", {"x", "y"}},
      {"", {}},
      // 936 text whose trail byte is a backslash (0x5C) stays one character.
      {"display(\"\xD5\x5C\")", {"\xD5\x5C"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Result<Script> script = ParseScript(c.source);
    ASSERT_TRUE(script.ok()) << script.error().Describe();
    ASSERT_EQ(script->size(), c.displays.size());
    for (size_t i = 0; i < c.displays.size(); ++i) EXPECT_EQ((*script)[i].argument, c.displays[i]);
  }
}

TEST(ScriptTest, RejectsMalformedScriptsWithTheirPlace) {
  struct Case {
    const char* source;
    int64_t offset;
  };
  // Offsets count bytes from 0. In the first case the string closes at 10, so the stray b at 11 is
  // reported; an unclosed string is reported at the end of the text, 13. The last raw string holds
  // a backslash and an n, an escape the parser does not take, reported at the backslash.
  const Case cases[] = {
      {R"(display("a"b"))", 11}, {"display(\"open", 13}, {R"(show("x"))", 0},
      {R"(display(x))", 8},      {R"(display("\n"))", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Result<Script> script = ParseScript(c.source);
    ASSERT_FALSE(script.ok());
    EXPECT_EQ(script.error().offset, c.offset) << script.error().Describe();
  }
}

TEST(ScriptStoreTest, KeepsCompiledScriptsUnderTheirName) {
  ScriptStore store;
  EXPECT_TRUE(store.Compile("t", R"(display("T1"))").ok());
  EXPECT_FALSE(store.Compile("u", "display(").ok());
  ASSERT_NE(store.Find("t"), nullptr);
  EXPECT_EQ(store.Find("t")->at(0).argument, "T1");
  EXPECT_EQ(store.Find("u"), nullptr);
  // A script compiled without an object is filed under kNoObject, and the failed compile of u left
  // no entry.
  EXPECT_EQ(store.Sources(), (std::map<ScriptKey, std::string>{{{kNoObject, "t"}, R"(display("T1"))"}}));
}

TEST(PaletteTest, DefaultMakesADefaultFaceplateLookRight) {
  const Palette& p = Palette::Default();
  EXPECT_EQ(Palette::Hex(p.Color(0)), "#ff0000");
  EXPECT_EQ(Palette::Hex(p.Color(32)), "#00c000");
  EXPECT_EQ(Palette::Hex(p.Color(192)), "#c0c0c0");
  EXPECT_EQ(Palette::Hex(p.Color(200)), "#e0e0e0");
  EXPECT_EQ(Palette::Hex(p.Color(224)), "#000000");
  EXPECT_EQ(Palette::Hex(p.Color(232)), "#ffff00");
  EXPECT_EQ(Palette::Hex(p.Color(1024)), "#a6caf0");
  for (int i = 0; i < 1280; ++i) EXPECT_TRUE(p.Has(i)) << i;
  EXPECT_EQ(p.Color(-1), RGB(0, 0, 0));
}

TEST(PaletteTest, ParseErrorsNameLineAndOffset) {
  struct Case {
    const char* text;
    const char* message;
    int64_t offset;
  };
  const Case cases[] = {
      {"0 #ff0000\n1 ff0000\n", "line 2", 10},
      {"; c\nx #000000\n", "not a number", 4},
      {"40000 #000000", "outside", 0},
      {"5 #00zz00", "non-hex", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<Palette> p = Palette::Parse(c.text);
    ASSERT_FALSE(p.ok());
    EXPECT_NE(p.error().message.find(c.message), std::string::npos) << p.error().message;
    EXPECT_EQ(p.error().offset, c.offset);
  }
  Result<Palette> ok = Palette::Parse("7 #102030 ; comment\n");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->Color(7), RGB(0x10, 0x20, 0x30));
}

TEST(TagStoreTest, IdsStayReadsOfUnknownNamesLeaveTheValue) {
  TagStore tags;
  const int a = tags.Define("A", 1.5);
  const int b = tags.Define("B", 2.0);
  EXPECT_EQ(tags.Define("A", 3.0), a);
  EXPECT_NE(a, b);
  // A marker value: a failed read must leave the caller's variable as it was.
  double v = 42.0;
  EXPECT_FALSE(tags.Read("missing", &v));
  EXPECT_EQ(v, 42.0);
  EXPECT_TRUE(tags.Read("A", &v));
  EXPECT_EQ(v, 3.0);
  // Empties the change list, so that the one taken below holds just the two writes.
  tags.TakeChanged();
  EXPECT_EQ(tags.Write("B", 5.0), 2.0);
  // Write hands back the value it replaced. A new name has none, yet the tag is created, so its id
  // is in the list below.
  EXPECT_EQ(tags.Write("C", 1.0), std::nullopt);
  EXPECT_EQ(tags.TakeChanged(), (std::vector<int>{b, tags.Id("C")}));
  EXPECT_TRUE(tags.TakeChanged().empty());
}

TEST(TagStoreTest, GeneratorsFollowTheirRuleAndTheSeed) {
  auto run = [](uint64_t seed) {
    TagStore tags(seed);
    Generator ramp{Generator::Ramp};
    ramp.rate = 2.0;
    ramp.min = 0;
    ramp.max = 10;
    Generator sine{Generator::Sine};
    sine.offset = 50;
    sine.amplitude = 10;
    // 20 ticks of 1.0 make 5 periods of 4, which brings the sine back to its offset of 50.
    sine.period = 4;
    Generator walk{Generator::RandomWalk};
    walk.step = 1;
    walk.min = -2;
    walk.max = 2;
    tags.Define("ramp", 9, ramp);
    tags.Define("sine", 50, sine);
    tags.Define("walk", 0, walk);
    tags.Define("still", 7, Generator{Generator::Constant});
    std::vector<double> walkValues;
    for (int i = 0; i < 20; ++i) {
      tags.Tick(1.0);
      walkValues.push_back(tags.Find("walk")->value);
    }
    EXPECT_NEAR(tags.Find("ramp")->value, 9.0, 1e-9);  // 9 + 40 wraps in [0, 10) back to 9
    EXPECT_NEAR(tags.Find("sine")->value, 50.0, 1e-9);  // whole periods
    EXPECT_EQ(tags.Find("still")->value, 7.0);
    for (double w : walkValues) EXPECT_TRUE(w >= -2 && w <= 2) << w;
    return walkValues;
  };
  // The same seed must repeat the walk exactly, and these two seeds must give different walks.
  EXPECT_EQ(run(7), run(7));
  EXPECT_NE(run(7), run(8));
}

}  // namespace
}  // namespace orv
