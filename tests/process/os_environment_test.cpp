#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/os/environment.h"
#include "process/scratch_folder.h"

namespace vordan::platform::os {
namespace {

// Sets or unsets a variable for one test and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(EnvVars, EmptyCountsAsSetAndNonUtf8OnlyReadsRaw) {
  {
    ScopedEnv empty("VORDAN_TEST_APPDATA", "");
    EXPECT_EQ(read_env_var_raw("VORDAN_TEST_APPDATA"), "");
    EXPECT_EQ(read_env_var("VORDAN_TEST_APPDATA"), "");
  }
  {
    ScopedEnv unset("VORDAN_TEST_APPDATA", nullptr);
    EXPECT_EQ(read_env_var_raw("VORDAN_TEST_APPDATA"), std::nullopt);
    Result<std::string> value = read_env_var("VORDAN_TEST_APPDATA");
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error().message, "environment variable VORDAN_TEST_APPDATA: not present");
  }
  {
    ScopedEnv latin1("VORDAN_TEST_APPDATA", "/home/caf\xE9");
    EXPECT_EQ(read_env_var_raw("VORDAN_TEST_APPDATA"), "/home/caf\xE9");
    Result<std::string> value = read_env_var("VORDAN_TEST_APPDATA");
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error().message, "environment variable VORDAN_TEST_APPDATA: not valid unicode");
  }
}

TEST(TempFolder, IsTmpdirWhenSetAndNotEmpty) {
  {
    ScopedEnv set("TMPDIR", "/var/tmp/user");
    EXPECT_EQ(temp_folder(), "/var/tmp/user");
  }
  {
    ScopedEnv empty("TMPDIR", "");
    EXPECT_EQ(temp_folder(), "/tmp");
  }
  {
    ScopedEnv unset("TMPDIR", nullptr);
    EXPECT_EQ(temp_folder(), "/tmp");
  }
}

TEST(CurrentExePath, IsTheRunningTestProgram) {
  Result<std::string> path = current_exe_path();
  ASSERT_TRUE(path.has_value()) << path.error().message;
  EXPECT_EQ(path->front(), '/');
  EXPECT_TRUE(path->ends_with("/vordan_process_tests")) << *path;
}

TEST(HostName, IsTheKernelsNodeName) {
  std::string expected = vordan::testing::read_all("/proc/sys/kernel/hostname");
  if (!expected.empty() && expected.back() == '\n') expected.pop_back();
  EXPECT_EQ(host_name(), expected);
  EXPECT_FALSE(host_name().empty());
}

}  // namespace
}  // namespace vordan::platform::os
