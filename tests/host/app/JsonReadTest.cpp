// The host's JSON reader and the tag store's change tracking, on the inputs that used to be slow
// or fatal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/app/JsonRead.h"
#include "host/app/Profile.h"
#include "host/app/Tags.h"

namespace orv {
namespace {

// Feeds generated and literal JSON texts to ParseJsonText and ParseProfile, and drives a TagStore
// through mixed changes. The JSON tests pin that keys stand in the order of their first
// appearance, that a repeated key takes the later value, and that bad input comes back as an error
// with its place. The tag test pins a similar rule: a tag's place in the list is set by its first
// change since the last TakeChanged.
TEST(JsonReadTest, KeysKeepTheirOrderAndARepeatedKeyReplacesInPlace) {
  // Small objects and objects past the point where an index takes over behave the same.
  for (int keys : {3, 15, 16, 17, 200}) {
    SCOPED_TRACE(keys);
    std::string text = "{";
    for (int i = 0; i < keys; ++i) text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ",";
    // k1 is written twice, so 3 keys give 4 members: k0, k1, k2 and last. k1 must stay second and
    // hold the later value.
    text += "\"k1\": \"again\", \"last\": [1, {\"x\": null}]}";
    Result<Json> parsed = ParseJsonText(text, "test");
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    const Json& j = parsed.value();
    ASSERT_EQ(j.size(), size_t(keys) + 1);
    std::vector<std::string> order;
    for (auto& [k, v] : j.items()) order.push_back(k);
    EXPECT_EQ(order[0], "k0");
    EXPECT_EQ(order[1], "k1");
    EXPECT_EQ(order.back(), "last");
    EXPECT_EQ(j["k1"], "again");
    EXPECT_EQ(j["k0"], 0);
    EXPECT_EQ(j["last"][1]["x"], nullptr);
    EXPECT_EQ(j, Json::parse(text));  // what the library itself reads
  }
}

TEST(JsonReadTest, ErrorsComeBackWithTheirLineAndColumn) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  // An empty message means the text must parse. In the too deep case the object is level 1 and its
  // prefix takes 5 columns, so the 256th bracket opens level 257 at column 5 + 256 = 261. A number
  // is placed at its last character, and a text that ends early one past its end: 11 characters,
  // column 12.
  const std::vector<Case> cases{
      {"overflow", "[1,\n 1e400]", "t: number overflow parsing '1e400', at line 2 column 6"},
      {"negative overflow", "-1e999", "t: number overflow parsing '-1e999', at line 1 column 6"},
      {"too deep", "{\"a\":" + std::string(300, '[') + std::string(300, ']') + "}",
       "t: nested deeper than 256 levels, at line 1 column 261"},
      {"deep enough", std::string(256, '[') + std::string(256, ']'), ""},
      {"brackets in a text do not count", "[\"" + std::string(400, '[') + "\\\"\"]", ""},
      {"unterminated", "{\"a\": [1, 2", "at line 1 column 12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Json> parsed = ParseJsonText(c.text, "t");
    if (c.message.empty()) {
      EXPECT_TRUE(parsed.ok()) << parsed.error().message;
      continue;
    }
    ASSERT_FALSE(parsed.ok());
    EXPECT_NE(parsed.error().message.find(c.message), std::string::npos) << parsed.error().message;
  }
}

TEST(JsonReadTest, AProfileOfManyTagsKeepsTheirOrder) {
  std::string text = "{\"tags\": {";
  for (int i = 0; i < 5000; ++i) text += std::string(i ? "," : "") + "\"T" + std::to_string(i) + "\": " + std::to_string(i);
  text += ", \"T7\": 70}}";
  Result<HostProfile> profile = ParseProfile(text);
  ASSERT_TRUE(profile.ok()) << profile.error().message;
  ASSERT_EQ(profile->tags.size(), 5000u);
  EXPECT_EQ(profile->tags[7].name, "T7");
  // The second T7 replaces the value at index 7 and adds no entry, so the count stays 5000.
  EXPECT_EQ(profile->tags[7].value, 70.0);
  EXPECT_EQ(profile->tags[4999].name, "T4999");
}

TEST(TagStoreTest, ChangesAreReportedOnceInOrderOfFirstChangeAcrossBatches) {
  TagStore tags;
  const int a = tags.Define("A", 1), b = tags.Define("B", 2);
  tags.Write("B", 3);
  tags.Write("A", 4);
  tags.Write("B", 5);
  // C must be unknown here, with a negative id, and writing it creates it. Otherwise c is -1 and
  // the comparison below fails.
  const int c = tags.Id("C") < 0 ? (tags.Write("C", 6), tags.Id("C")) : -1;
  tags.SetQuality("A", false);
  // A was defined first but B was written first, so b leads: defining a new tag is no change. The
  // second write of B and the quality change of A add no further entry.
  EXPECT_EQ(tags.TakeChanged(), (std::vector<int>{b, a, c}));
  // A tag taken once is reported again when it changes again, a tag defined later too.
  tags.Write("A", 7);
  const int d = tags.Define("D", 0);
  tags.Write("D", 1);
  tags.Write("A", 8);
  EXPECT_EQ(tags.TakeChanged(), (std::vector<int>{a, d}));
  tags.Tick(1.0);  // no generators: nothing changes
  EXPECT_TRUE(tags.TakeChanged().empty());
}

}  // namespace
}  // namespace orv
