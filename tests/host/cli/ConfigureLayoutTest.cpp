// configure --list places every control where its page's template puts it, in pixels.
#include <gtest/gtest.h>

#include <string>

#include "CliFixture.h"

namespace {

using namespace orv_cli_test;

class ConfigureLayout : public CliFixture {
 protected:
  ConfigureLayout() : CliFixture("layout") {}
};

TEST_F(ConfigureLayout, ControlsAreAtTheirTemplatePositionsInPixels) {
  ASSERT_EQ(RunCli("new d.orvd").code, 0);
  CliRun list = RunCli("configure d.orvd --list");
  ASSERT_EQ(list.code, 0) << list.err;
  // Dialog units of 宋体 9 pt: 6 x 12 pixels per 4 x 8 units, halves rounded away from zero.
  struct Row {
    const char* id;
    const char* rect;
  } rows[] = {
      {"\"id\":3074,", "\"rect\":[81,20,162,40]"},    // 54, 13, 54, 13
      {"\"id\":3075,", "\"rect\":[189,18,264,39]"},   // 126, 12, 50, 14
      {"\"id\":3082,", "\"rect\":[101,261,221,306]"},  // 67, 174, 80, 30
      {"\"id\":3024,", "\"rect\":[92,39,188,59]"},    // 61, 26, 64, 13 on the basic page
  };
  for (const Row& row : rows) {
    const size_t at = list.out.find(row.id);
    ASSERT_NE(at, std::string::npos) << row.id;
    const std::string line = list.out.substr(at, list.out.find('\n', at) - at);
    EXPECT_NE(line.find(row.rect), std::string::npos) << line;
  }
}

}  // namespace
