#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/os/environment.h"
#include "process/scratch_folder.h"
#include "support/saved_variables.h"

namespace vordan::platform::os {
namespace {

using testing::ScopedVariable;

TEST(EnvVars, EmptyCountsAsSetAndNonUtf8OnlyReadsRaw) {
  {
    ScopedVariable empty("VORDAN_TEST_APPDATA", "");
    EXPECT_EQ(read_env_var_raw("VORDAN_TEST_APPDATA"), "");
    EXPECT_EQ(read_env_var("VORDAN_TEST_APPDATA"), "");
  }
  {
    ScopedVariable unset("VORDAN_TEST_APPDATA", nullptr);
    EXPECT_EQ(read_env_var_raw("VORDAN_TEST_APPDATA"), std::nullopt);
    Result<std::string> value = read_env_var("VORDAN_TEST_APPDATA");
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error().message, "environment variable VORDAN_TEST_APPDATA: not present");
  }
  {
    ScopedVariable latin1("VORDAN_TEST_APPDATA", "/home/caf\xE9");
    EXPECT_EQ(read_env_var_raw("VORDAN_TEST_APPDATA"), "/home/caf\xE9");
    Result<std::string> value = read_env_var("VORDAN_TEST_APPDATA");
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error().message, "environment variable VORDAN_TEST_APPDATA: not valid unicode");
  }
}

TEST(TempFolder, IsTmpdirWhenSetAndNotEmpty) {
  {
    ScopedVariable set("TMPDIR", "/var/tmp/user");
    EXPECT_EQ(temp_folder(), "/var/tmp/user");
  }
  {
    ScopedVariable empty("TMPDIR", "");
    EXPECT_EQ(temp_folder(), "/tmp");
  }
  {
    ScopedVariable unset("TMPDIR", nullptr);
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
