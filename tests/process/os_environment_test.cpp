#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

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

TEST(TempFolder, IsTmpdirElseTheAccountsRuntimeFolderElseItsOwnInTheCacheFolder) {
  testing::ScratchFolder scratch;
  testing::SavedVariables saved{"TMPDIR", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"};
  const std::string run = scratch / "run";
  const std::string open_run = scratch / "run-open";
  const std::string foreign_run = scratch / "run-foreign";
  for (const std::string& folder : {run, open_run, foreign_run}) mkdir(folder.c_str(), 0700);
  chmod(open_run.c_str(), 0755);
  const bool root = geteuid() == 0 && chown(foreign_run.c_str(), 65534, 65534) == 0;
  testing::write_all(scratch / "run-file", "x");
  const std::string home = scratch / "home";
  mkdir(home.c_str(), 0755);

  struct Case {
    const char* label;
    const char* tmpdir;  // nullptr: unset
    std::string runtime;
    std::string cache;
    std::string expected;
  };
  const std::string in_home = home + "/.cache/vordan-4417";
  const std::string in_cache = scratch / "cache/vordan-4417";
  const std::vector<Case> cases = {
      {"TMPDIR first", "/var/tmp/user", run, "", "/var/tmp/user"},
      {"empty TMPDIR: the runtime folder", "", run, "", run},
      {"runtime folder", nullptr, run, scratch / "cache", run},
      {"runtime folder open to others", nullptr, open_run, scratch / "cache", in_cache},
      {"runtime folder of another user", nullptr, root ? foreign_run : open_run, "", in_home},
      {"runtime folder that is a file", nullptr, scratch / "run-file", "", in_home},
      {"runtime folder missing", nullptr, scratch / "run-missing", "", in_home},
      {"relative runtime folder", nullptr, "run", "", in_home},
      {"relative cache folder", nullptr, "", "cache", in_home},
  };
  for (const Case& c : cases) {
    auto put = [](const char* name, const std::string& value) {
      if (value.empty()) {
        unsetenv(name);
      } else {
        setenv(name, value.c_str(), 1);
      }
    };
    if (c.tmpdir) {
      setenv("TMPDIR", c.tmpdir, 1);
    } else {
      unsetenv("TMPDIR");
    }
    put("XDG_RUNTIME_DIR", c.runtime);
    put("XDG_CACHE_HOME", c.cache);
    setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(temp_folder(), c.expected) << c.label;
    if (c.expected == in_home || c.expected == in_cache) {
      EXPECT_EQ(testing::mode_of(c.expected), 0700u) << c.label;
    }
  }
  EXPECT_EQ(testing::mode_of(open_run), 0755u) << "a refused folder is left as it is";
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
