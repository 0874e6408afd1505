// What the CLI tests share: a temporary folder per test, files read and written whole, and the
// real program run in that folder with its output captured.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace orv_cli_test {

namespace fs = std::filesystem;

struct CliRun {
  int code;
  std::string out;
  std::string err;
};

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Each test gets /tmp/orvantide-<tag>-<pid>-<test name>, emptied before and removed after.
class CliFixture : public ::testing::Test {
 protected:
  explicit CliFixture(std::string tag) : tag_(std::move(tag)) {}

  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("orvantide-" + tag_ + "-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs `<prefix>'<cli>' --module '<module>' <args> ><out> 2>stderr.txt<tail>` in the folder.
  // Standard output is read back only when it went to stdout.txt.
  CliRun RunCli(const std::string& args, const std::string& module = ORV_MODULE_PATH,
                const std::string& out = "stdout.txt", const std::string& prefix = "",
                const std::string& tail = "") {
    const std::string command = "cd '" + dir_.string() + "' && " + prefix + "'" ORV_CLI_PATH "' --module '" + module +
                                "' " + args + " >" + out + " 2>stderr.txt" + tail;
    const int status = std::system(command.c_str());
    return CliRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, out == "stdout.txt" ? ReadFile(dir_ / out) : "",
                  ReadFile(dir_ / "stderr.txt")};
  }

  fs::path Path(const std::string& name) const { return dir_ / name; }

  fs::path dir_;

 private:
  std::string tag_;
};

}  // namespace orv_cli_test
