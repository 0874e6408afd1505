// The profile's sources: what parses, the error naming each bad field, and register images.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/sources/MqttSource.h"
#include "host/sources/Registers.h"
#include "host/sources/SourcesConfig.h"

namespace orv {
namespace {

// Checks the way from profile text to usable values without any device or broker. ParseSources
// must sort a profile into sources, bindings, quality tags and a share, or fail with a message
// naming the field. The register tests then take numbers through encoding and decoding, and the
// last test reads numbers out of MQTT payloads. Apart from the first and the scaling test, the
// larger cases are tables of rows, each run under its own trace name. Profile parses the text
// before ParseSources sees it, so even a row meant to fail must be well-formed JSON.
Json Profile(const std::string& text) { return Json::parse(text); }

// One profile exercises both kinds of source together, with settings that differ between them, so
// a value landing in the wrong source or tag shows up in the checks below.
TEST(SourcesConfig, ParsesSourcesTagsQualityAndShare) {
  Result<SourcesConfig> c = ParseSources(Profile(R"({
    "sources": [
      {"name": "plc1", "kind": "modbus", "host": "127.0.0.1", "port": 1502, "unit": 3, "poll": 0.5, "timeout": 0.25},
      {"name": "bus", "kind": "mqtt", "port": 1884, "client_id": "st1", "keep_alive": 20, "user": "hmi",
       "password_env": "ORV_PW", "tls": {"ca_file": "ca.pem"}}],
    "tags": {
      "A.PV": {"source": "plc1", "table": "input", "address": 10, "type": "float32", "word_order": "low_first",
               "scale": 0.5, "offset": 1},
      "A.HH": {"source": "plc1", "address": 20, "type": "int16", "writable": true, "generator": {"kind": "ramp"}},
      "A_AOL.PV": {"quality_of": "plc1"},
      "B.PV": {"source": "bus", "state": "plant/b", "field": "v"},
      "B.HH": {"source": "bus", "state": "plant/b/hh", "command": "plant/b/hh/set", "writable": true},
      "C.PV": 3
    },
    "share": {"source": "bus", "prefix": "site/tags", "station": "north", "tags": ["A.HH"]}
  })"));
  ASSERT_TRUE(c.ok()) << c.error().message;
  ASSERT_EQ(c->sources.size(), 2u);
  EXPECT_EQ(c->sources[0].modbus.port, 1502);
  EXPECT_EQ(c->sources[0].modbus.unitId, 3);
  EXPECT_DOUBLE_EQ(c->sources[0].modbus.pollSeconds, 0.5);
  EXPECT_EQ(c->sources[1].mqtt.keepAliveSeconds, 20);
  // The binding keeps the name of the environment variable; nothing in this test sets that
  // variable, and parsing still succeeds.
  EXPECT_EQ(c->sources[1].mqtt.passwordEnv, "ORV_PW");
  ASSERT_TRUE(c->sources[1].mqtt.tls.has_value());
  // Six tags are written but four are bound: A_AOL.PV goes to qualityTags, and C.PV, a bare
  // number, has no source.
  ASSERT_EQ(c->tags.size(), 4u);
  // The indexes rely on bindings keeping the order of the profile: A.PV is written before A.HH,
  // although sorting by name would swap them.
  EXPECT_EQ(c->tags[0].modbus.table, ModbusTable::Input);
  EXPECT_EQ(c->tags[0].modbus.type, RegisterType::Float32);
  EXPECT_EQ(c->tags[0].modbus.wordOrder, WordOrder::LowFirst);
  EXPECT_DOUBLE_EQ(c->tags[0].scale, 0.5);
  // A.HH also carries a generator, which does not stop it from being bound to its source.
  EXPECT_TRUE(c->tags[1].writable);
  EXPECT_EQ(c->tags[2].mqtt.field, "v");
  EXPECT_EQ(c->tags[3].mqtt.commandTopic, "plant/b/hh/set");
  ASSERT_EQ(c->qualityTags.size(), 1u);
  EXPECT_EQ(c->qualityTags[0].tag, "A_AOL.PV");
  ASSERT_TRUE(c->share.has_value());
  EXPECT_EQ(c->share->station, "north");

  // What is left is a profile of values and generators only.
  Json rest = WithoutSources(Profile(R"({"sources": [], "tags": {"A": {"source": "p", "address": 1, "value": 2,
                                         "generator": {"kind": "ramp"}}}, "share": {}})"));
  // The text comparison also fixes the key order, value before generator as written. Source and
  // address are gone from the tag, and the sources and share sections are gone from the top, even
  // though both were empty.
  EXPECT_EQ(rest.dump(), R"({"tags":{"A":{"value":2,"generator":{"kind":"ramp"}}}})");
}

// Each row holds one mistake and the part of the message that must point to it. A new rule in
// ParseSources that fires earlier can change which error a row gets, so keep the rest of each row
// valid.
TEST(SourcesConfig, ErrorsNameTheField) {
  // These two sources carry just a name and a kind and must stay valid by themselves; otherwise
  // the rows built on them would fail at the source and never reach the tag or share under test.
  const std::string plc = R"({"name": "plc1", "kind": "modbus"})";
  const std::string bus = R"({"name": "bus", "kind": "mqtt"})";
  struct Row {
    const char* name;
    std::string profile;
    // Matched as a substring, so a row may give only the start of a message: the 1.5 port row
    // leaves out the range that the 70000 row spells out.
    const char* error;
  } rows[] = {
      {"sources not a list", R"({"sources": {}})", "sources must be a list"},
      {"no name", R"({"sources": [{"kind": "modbus"}]})", "sources[0].name is missing"},
      {"bad kind", R"({"sources": [{"name": "x", "kind": "opc"}]})", "sources[0].kind 'opc' is not one of modbus, mqtt"},
      {"port range", R"({"sources": [{"name": "x", "kind": "modbus", "port": 70000}]})", "sources[0].port must be a whole number 1..65535"},
      {"port fraction", R"({"sources": [{"name": "x", "kind": "modbus", "port": 1.5}]})", "sources[0].port must be a whole number"},
      {"poll zero", R"({"sources": [{"name": "x", "kind": "modbus", "poll": 0}]})", "sources[0].poll must be more than 0"},
      {"unit on mqtt", R"({"sources": [{"name": "x", "kind": "mqtt", "unit": 1}]})", "sources[0].unit is not a setting of a mqtt source"},
      {"password in profile", R"({"sources": [{"name": "x", "kind": "mqtt", "user": "u", "password": "s3cret"}]})",
       "sources[0].password: a password is never kept in the profile"},
      {"password without user", R"({"sources": [{"name": "x", "kind": "mqtt", "password_env": "P"}]})", "a password needs a user"},
      {"twice", "{\"sources\": [" + plc + "," + plc + "]}", "sources[1].name 'plc1' is used twice"},
      {"unknown source", R"({"tags": {"T": {"source": "nope", "address": 1}}})", "tags.T.source names no source 'nope'"},
      {"no address", "{\"sources\": [" + plc + R"(], "tags": {"T": {"source": "plc1"}}})", "tags.T.address is missing"},
      {"bad type", "{\"sources\": [" + plc + R"(], "tags": {"T": {"source": "plc1", "address": 1, "type": "int8"}}})",
       "tags.T.type 'int8' is not one of int16, uint16, int32, uint32, float32, float64"},
      {"bad table", "{\"sources\": [" + plc + R"(], "tags": {"T": {"source": "plc1", "address": 1, "table": "x"}}})",
       "tags.T.table 'x' is not one of holding, input, coil, discrete"},
      {"write input", "{\"sources\": [" + plc + R"(], "tags": {"T": {"source": "plc1", "address": 1, "table": "input", "writable": true}}})",
       "tags.T.writable: the input table cannot be written"},
      {"past the end", "{\"sources\": [" + plc + R"(], "tags": {"T": {"source": "plc1", "address": 65535, "type": "float32"}}})",
       "tags.T.address: the value runs past register 65535"},
      {"scale zero", "{\"sources\": [" + plc + R"(], "tags": {"T": {"source": "plc1", "address": 1, "scale": 0}}})",
       "tags.T.scale must be a number other than 0"},
      {"mqtt no topic", "{\"sources\": [" + bus + R"(], "tags": {"T": {"source": "bus"}}})", "tags.T needs a state or a command topic"},
      {"mqtt writable no command", "{\"sources\": [" + bus + R"(], "tags": {"T": {"source": "bus", "state": "s", "writable": true}}})",
       "tags.T.writable needs a command topic"},
      {"command wildcard", "{\"sources\": [" + bus + R"(], "tags": {"T": {"source": "bus", "command": "a/#", "writable": true}}})",
       "tags.T.command is not a valid topic"},
      {"address without source", R"({"tags": {"T": {"address": 1}}})", "tags.T.address needs a source"},
      {"quality of nothing", R"({"tags": {"F": {"quality_of": "plc9"}}})", "tags.F.quality_of names no source 'plc9'"},
      {"share on modbus", "{\"sources\": [" + plc + R"(], "share": {"source": "plc1"}})", "share.source must be an mqtt source"},
      {"share prefix", "{\"sources\": [" + bus + R"(], "share": {"source": "bus", "prefix": "a/+"}})", "share.prefix is not a valid topic"},
  };
  // The address row near the end of the table shows why type matters to the check: a float32 at
  // 65535 needs two registers, and the second would be 65536.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Result<SourcesConfig> c = ParseSources(Profile(row.profile));
    // A fatal check, because the next line reads the error, which exists only after a failure. It
    // also ends the test, so rows after a profile that wrongly parses are not run.
    ASSERT_FALSE(c.ok());
    EXPECT_NE(c.error().message.find(row.error), std::string::npos) << c.error().message;
  }
}

// The table above proves that the message names the password field; this proves that the message
// does not quote what was in it, since errors may end up on a screen or in a log.
TEST(SourcesConfig, PasswordIsNeverInTheError) {
  Result<SourcesConfig> c =
      ParseSources(Profile(R"({"sources": [{"name": "x", "kind": "mqtt", "user": "u", "password": "s3cret"}]})"));
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().message.find("s3cret"), std::string::npos);
}

// Encoding is compared with fixed words, and decoding starts from those same fixed words rather
// than from the encoder's output, so matching mistakes in the two directions cannot cancel out.
// For example, -70000 is 0xFFFEEE90 in 32 bits: high first gives FFFE, EE90 and low first gives
// EE90, FFFE.
TEST(Registers, RoundTripsEveryTypeAndWordOrder) {
  struct Row {
    const char* name;
    RegisterType type;
    WordOrder order;
    // The number as the register type holds it, before any scale or offset.
    double raw;
    std::vector<uint16_t> words;
  } rows[] = {
      {"int16 negative", RegisterType::Int16, WordOrder::HighFirst, -2, {0xFFFE}},
      {"uint16 top", RegisterType::UInt16, WordOrder::HighFirst, 65535, {0xFFFF}},
      {"int32 high first", RegisterType::Int32, WordOrder::HighFirst, -70000, {0xFFFE, 0xEE90}},
      {"int32 low first", RegisterType::Int32, WordOrder::LowFirst, -70000, {0xEE90, 0xFFFE}},
      {"uint32", RegisterType::UInt32, WordOrder::HighFirst, 4294967295.0, {0xFFFF, 0xFFFF}},
      {"float32 high first", RegisterType::Float32, WordOrder::HighFirst, 1.5, {0x3FC0, 0x0000}},
      {"float32 low first", RegisterType::Float32, WordOrder::LowFirst, 1.5, {0x0000, 0x3FC0}},
      {"float64 high first", RegisterType::Float64, WordOrder::HighFirst, 1.5, {0x3FF8, 0, 0, 0}},
      {"float64 low first", RegisterType::Float64, WordOrder::LowFirst, 1.5, {0, 0, 0, 0x3FF8}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Four words hold the widest type, float64; narrower types fill just the front.
    uint16_t words[4] = {};
    std::string why;
    ASSERT_TRUE(EncodeWords(row.raw, row.type, row.order, words, &why)) << why;
    // Compares as many words as the row lists, one, two or four by type; words beyond those are
    // not looked at.
    EXPECT_EQ(std::vector<uint16_t>(words, words + row.words.size()), row.words);
    std::optional<double> back = DecodeWords(row.words.data(), row.type, row.order);
    ASSERT_TRUE(back.has_value());
    // Exact equality is fair here, because each raw value, 1.5 included, has an exact form in its
    // type.
    EXPECT_EQ(*back, row.raw);
  }
}

// The 16-bit rows and the uint32 row sit one step outside the range, such as 32768 where int16
// ends at 32767, so a limit that is off by one is caught. Float32 ends near 3.4e38, which 1e39
// exceeds. NaN is refused even for float64, whose bits could carry it.
TEST(Registers, RefusesWhatTheTypeCannotHold) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    const char* name;
    RegisterType type;
    double raw;
  } rows[] = {
      {"int16 over", RegisterType::Int16, 32768},     {"int16 under", RegisterType::Int16, -32769},
      {"uint16 negative", RegisterType::UInt16, -1},  {"int32 huge", RegisterType::Int32, 1e300},
      {"uint32 over", RegisterType::UInt32, 4294967296.0}, {"float32 over", RegisterType::Float32, 1e39},
      {"nan", RegisterType::Float64, std::nan("")},   {"infinity", RegisterType::Int16, inf},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    uint16_t words[4] = {7, 7, 7, 7};
    std::string why;
    EXPECT_FALSE(EncodeWords(row.raw, row.type, WordOrder::HighFirst, words, &why));
    // A refusal must also give a reason, as callers have nothing else to report.
    EXPECT_FALSE(why.empty());
  }
  // A NaN in the registers is no value.
  const uint16_t nan32[2] = {0x7FC0, 0};
  // 0x7FC00000 has all exponent bits set and a nonzero fraction, which makes it a NaN in float32.
  EXPECT_FALSE(DecodeWords(nan32, RegisterType::Float32, WordOrder::HighFirst).has_value());
}

TEST(Registers, ScaleAndOffsetApplyBothWays) {
  TagBinding b;
  b.modbus.type = RegisterType::Int16;
  b.scale = 0.1;
  b.offset = -50;
  uint16_t words[4] = {};
  std::string why;
  ASSERT_TRUE(EncodeValue(b, 12.3, words, &why));
  // Words are unsigned, so the cast reads the register as the signed type the binding declares.
  EXPECT_EQ(int16_t(words[0]), 623);
  // A tolerance is needed because 0.1 has no exact binary form.
  EXPECT_NEAR(*DecodeValue(b, words), 12.3, 1e-9);
  EXPECT_FALSE(EncodeValue(b, 1e6, words, &why));  // (1e6 + 50) / 0.1 does not fit int16
}

// Text must be a number as a whole: blanks around 7 are ignored, but 42abc is refused rather than
// read as 42. Inside JSON, true counts as 1, while the string "3" is not converted.
TEST(MqttPayload, NumbersAsTextOrJsonFields) {
  struct Row {
    const char* name;
    const char* payload;
    const char* field;
    // No value is kept apart from zero, so an unreadable payload cannot pass for a reading of 0.
    std::optional<double> value;
  } rows[] = {
      {"text", "42.5", "", 42.5},
      {"spaces", " 7\n", "", 7},
      {"text with junk", "42abc", "", std::nullopt},
      {"empty", "", "", std::nullopt},
      {"nan text", "nan", "", std::nullopt},
      {"json field", R"({"v": 3.5, "unit": "C"})", "v", 3.5},
      {"json bool", R"({"v": true})", "v", 1},
      {"json missing field", R"({"w": 1})", "v", std::nullopt},
      {"json text field", R"({"v": "3"})", "v", std::nullopt},
      {"not json", "{v:", "v", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Compares optionals, so a row expecting nothing passes only when nothing was parsed.
    EXPECT_EQ(ParsePayload(row.payload, row.field), row.value);
  }
}

}  // namespace
}  // namespace orv
