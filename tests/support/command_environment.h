// A private environment for command tests: HOME and TMPDIR in a fresh folder, the variables the
// commands read unset, all restored afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <optional>
#include <string>

#include "process/scratch_folder.h"

namespace vordan::testing {

class CommandEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HOME", "TMPDIR", "APPDATA", "XDG_DATA_HOME", "USERPROFILE",
                             "COMPUTERNAME", "HOSTNAME"}) {
      const char* value = getenv(name);
      saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
      unsetenv(name);
    }
    set("HOME", home());
    set("TMPDIR", tmp());
    std::filesystem::create_directories(home());
    std::filesystem::create_directories(tmp());
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  static void set(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 1);
  }
  static void unset(const std::string& name) { unsetenv(name.c_str()); }

  std::string home() const { return scratch_ / "home"; }
  std::string tmp() const { return scratch_ / "tmp"; }
  std::string downloads() const { return home() + "/Downloads"; }

  ScratchFolder scratch_;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace vordan::testing
