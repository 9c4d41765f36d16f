// A private environment for command tests: HOME and TMPDIR in a fresh folder, the variables the
// commands read unset, all restored afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "process/scratch_folder.h"
#include "support/saved_variables.h"

namespace vordan::testing {

class CommandEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_.unset_all();
    set("HOME", home());
    set("TMPDIR", tmp());
    std::filesystem::create_directories(home());
    std::filesystem::create_directories(tmp());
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
  SavedVariables saved_{"HOME",        "TMPDIR",       "APPDATA", "XDG_DATA_HOME",
                        "USERPROFILE", "COMPUTERNAME", "HOSTNAME"};
};

}  // namespace vordan::testing
