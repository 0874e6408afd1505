// A temporary folder per test and small file helpers for the store's tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace orv::store::test {

namespace fs = std::filesystem;

inline std::string ReadBytes(const fs::path& path) {
  // A file that cannot be opened yields no characters, so it reads as an empty string and no
  // exception is thrown.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    // Parameterized tests carry slashes in their names, which would turn the one folder into
    // nested ones.
    for (char& c : name)
      if (c == '/') c = '_';
    // The process id keeps parallel runs apart, the suite and test names keep tests of one process
    // apart.
    dir_ = fs::temp_directory_path() / ("orvstore-test-" + std::to_string(getpid()) + "-" + name);
    // Files left by a killed run with the same process id must not reach this test.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

}  // namespace orv::store::test
