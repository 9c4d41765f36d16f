/*
 * Tests how the environment helpers read variables, choose a temporary folder, find the running
 * program and report the host name. The first test sets one variable to an empty, an unset and a
 * non-UTF-8 value, and compares the raw reader with the checked reader. The temp-folder tests
 * point TMPDIR, XDG_CACHE_HOME and HOME at a scratch folder and capture standard error through
 * stderr_of. They check the returned path, the permission bits left on disk and whatever was
 * printed. The last two tests compare the answers with what the running system reports about
 * itself.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/os/environment.h"
#include "process/scratch_folder.h"
#include "support/saved_variables.h"

namespace vordan::platform::os {
namespace {

using testing::ScopedVariable;

// The raw reader returns an optional byte string. The checked reader returns a Result whose error
// message names the variable and gives the reason. Both treat an empty value as present, not as
// missing.
TEST(EnvVars, EmptyCountsAsSetAndNonUtf8OnlyReadsRaw) {
  {
    ScopedVariable empty("VORDAN_TEST_APPDATA", "");
    EXPECT_EQ(read_env_var_raw("VORDAN_TEST_APPDATA"), "");
    EXPECT_EQ(read_env_var("VORDAN_TEST_APPDATA"), "");
  }
  {
    // With nullptr, the variable is expected to be absent. The raw reader gives nullopt, and the
    // checked reader fails with "not present" rather than returning an empty string.
    ScopedVariable unset("VORDAN_TEST_APPDATA", nullptr);
    EXPECT_EQ(read_env_var_raw("VORDAN_TEST_APPDATA"), std::nullopt);
    Result<std::string> value = read_env_var("VORDAN_TEST_APPDATA");
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error().message, "environment variable VORDAN_TEST_APPDATA: not present");
  }
  {
    // The byte after "caf" is not valid UTF-8 on its own. The raw reader still hands back the
    // bytes unchanged, while the checked reader refuses them.
    ScopedVariable latin1("VORDAN_TEST_APPDATA", "/home/caf\xE9");
    EXPECT_EQ(read_env_var_raw("VORDAN_TEST_APPDATA"), "/home/caf\xE9");
    Result<std::string> value = read_env_var("VORDAN_TEST_APPDATA");
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error().message, "environment variable VORDAN_TEST_APPDATA: not valid unicode");
  }
}

// What `call` writes to standard error, caught in `file`.
std::string stderr_of(const std::string& file, const std::function<void()>& call) {
  // Flushes anything already buffered first, so output written before the call does not land in
  // the capture file.
  std::fflush(stderr);
  // Keeps a duplicate of the real stderr descriptor so that it can be put back after the call.
  const int saved = dup(STDERR_FILENO);
  // O_TRUNC empties a file left by an earlier capture. O_CLOEXEC keeps this descriptor out of any
  // program that the call starts.
  const int caught = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // Descriptor 2 now refers to the file, so the separate descriptor can be closed right after
  // without closing the file.
  dup2(caught, STDERR_FILENO);
  close(caught);
  call();
  // Flushes again so that stdio output from the call reaches the file before descriptor 2 is
  // switched back.
  std::fflush(stderr);
  // Restores the saved descriptor and then closes the duplicate, leaving the descriptor table as
  // it was before.
  dup2(saved, STDERR_FILENO);
  close(saved);
  return testing::read_all(file);
}

// Sets or unsets a variable, depending on whether value is null, so one table row can express both
// states. The final 1 passed to setenv overwrites an existing value.
void put(const char* name, const char* value) {
  if (value == nullptr) {
    unsetenv(name);
  } else {
    setenv(name, value, 1);
  }
}

// Only cases of accounts with a home: the machine's own /tmp is never tried here.
TEST(TempFolder, IsTmpdirElseALastingFolderOfItsOwnInTheCacheFolder) {
  testing::ScratchFolder scratch;
  // Lists every variable this test overwrites, including XDG_RUNTIME_DIR, which is set on each
  // pass of the loop.
  testing::SavedVariables saved{"TMPDIR", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"};
  const std::string run = scratch / "run";
  // A private runtime folder exists and is usable, so every case checks that the answer avoids it
  // anyway.
  mkdir(run.c_str(), 0700);
  const std::string home = scratch / "home";
  mkdir(home.c_str(), 0755);
  // WebKit's cache, named after the program, as it leaves it.
  const std::string webkit = home + "/.cache/vordan-4417";
  // The program's own cache-named folder is made with mode 0755. The temporary folder is a sibling
  // of it with a "-temp" suffix, and this folder must still be 0755 at the end.
  std::filesystem::create_directories(webkit);
  chmod(webkit.c_str(), 0755);
  const std::string foreign_cache = scratch / "foreign-cache";
  mkdir(foreign_cache.c_str(), 0777);
  // The folder is handed to another owner only when the test runs as root. Otherwise the
  // foreign-cache row below is never added.
  const bool root = geteuid() == 0 && chown(foreign_cache.c_str(), 65534, 65534) == 0;

  // For tmpdir, nullptr means unset while "" means set but empty. The cache field uses an empty
  // string for unset, because put then receives null.
  struct Case {
    const char* label;
    const char* tmpdir;  // nullptr: unset
    std::string cache;   // empty: unset
    std::string expected;
  };
  // in_home is the fallback under HOME/.cache. in_cache is the answer only when XDG_CACHE_HOME is
  // an absolute path.
  const std::string in_home = home + "/.cache/vordan-4417-temp";
  const std::string in_cache = scratch / "cache/vordan-4417-temp";
  // Rows run in order and share the disk. The "again" row expects the in_home folder made by an
  // earlier row to be accepted as it stands.
  std::vector<Case> cases = {
      {"TMPDIR first", "/var/tmp/user", scratch / "cache", "/var/tmp/user"},
      {"empty TMPDIR counts as unset", "", "", in_home},
      {"an absolute XDG_CACHE_HOME, made when missing", nullptr, scratch / "cache", in_cache},
      {"a relative XDG_CACHE_HOME is ignored", nullptr, "cache", in_home},
      {"again: the same folder", nullptr, "", in_home},
  };
  // A cache folder owned by another user is passed over, and the answer falls back to the home
  // cache. After the loop, the test also checks that nothing was made inside that folder.
  if (root) cases.push_back({"another user's cache folder", nullptr, foreign_cache, in_home});
  for (const Case& c : cases) {
    // Both variables are reset on every pass, so one row's settings never leak into the next.
    put("TMPDIR", c.tmpdir);
    put("XDG_CACHE_HOME", c.cache.empty() ? nullptr : c.cache.c_str());
    // The account's runtime folder is removed at logout: never the answer.
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    // HOME is set on every pass, so each fallback resolves under the scratch home.
    setenv("HOME", home.c_str(), 1);
    std::string answer;
    // The lambda stores the answer because stderr_of returns only the captured text. An empty
    // capture means no warning was printed in any of these cases.
    EXPECT_EQ(stderr_of(scratch / "stderr", [&] { answer = temp_folder(); }), "") << c.label;
    EXPECT_EQ(answer, c.expected) << c.label;
    // A folder named by TMPDIR is returned as it is, so the 0700 mode is checked only for folders
    // the function makes or claims.
    if (c.tmpdir == nullptr || *c.tmpdir == '\0') {
      EXPECT_EQ(testing::mode_of(c.expected), 0700u) << c.label;
    }
  }
  // The cache-named folder kept its 0755: only its "-temp" sibling was narrowed.
  EXPECT_EQ(testing::mode_of(webkit), 0755u) << "WebKit's folder is left as it is";
  if (root) {
    // Nothing was created inside the other user's folder.
    EXPECT_FALSE(std::filesystem::exists(foreign_cache + "/vordan-4417-temp"));
  }

  // Its own folder left open is closed, once it is used again.
  chmod(in_home.c_str(), 0777);
  // With XDG_CACHE_HOME unset, the lookup falls back to HOME, which still points at the scratch
  // home from the loop.
  unsetenv("XDG_CACHE_HOME");
  EXPECT_EQ(temp_folder(), in_home);
  EXPECT_EQ(testing::mode_of(in_home), 0700u);
}

TEST(TempFolder, AFolderThatCannotBeTheAccountsOwnIsNeverWrittenAndSaidSo) {
  testing::ScratchFolder scratch;
  testing::SavedVariables saved{"TMPDIR", "XDG_CACHE_HOME", "HOME"};
  // TMPDIR is unset so that the cache path is the one tried.
  unsetenv("TMPDIR");
  const std::string cache = scratch / "cache";
  const std::string elsewhere = scratch / "elsewhere";
  std::filesystem::create_directories(cache);
  mkdir(elsewhere.c_str(), 0777);
  chmod(elsewhere.c_str(), 0777);
  // The expected private folder name is a link to a world-writable folder. Following the link
  // would put files where others can write.
  ASSERT_EQ(symlink(elsewhere.c_str(), (cache + "/vordan-4417-temp").c_str()), 0);
  setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  setenv("HOME", scratch.path().c_str(), 1);
  std::string answer;
  const std::string told = stderr_of(scratch / "stderr", [&] { answer = temp_folder(); });
  // The warning starts with the program name and suggests TMPDIR as the way out. The trailing
  // newline is part of the expected text.
  EXPECT_EQ(told, "vordan-4417: private folder " + cache +
                      "/vordan-4417-temp: is a link; temporary files are not written (TMPDIR can "
                      "name a folder for them)\n");
  // A place where nothing can be made: no writer gets anywhere.
  EXPECT_EQ(answer, "/dev/null/vordan-4417");
  // /dev/null is not a folder, so nothing can be created under this path. Any later write
  // therefore fails instead of landing elsewhere.
  EXPECT_EQ(mkdir((answer + "/x").c_str(), 0700), -1);
  // The link's target keeps its 0777 mode and stays empty, so neither a chmod nor a write went
  // through the link.
  EXPECT_EQ(testing::mode_of(elsewhere), 0777u);
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

TEST(CurrentExePath, IsTheRunningTestProgram) {
  Result<std::string> path = current_exe_path();
  ASSERT_TRUE(path.has_value()) << path.error().message;
  // Only the leading '/' and the file name are checked, so the test passes wherever the build puts
  // the binary.
  EXPECT_EQ(path->front(), '/');
  EXPECT_TRUE(path->ends_with("/vordan_process_tests")) << *path;
}

TEST(HostName, IsTheKernelsNodeName) {
  // The kernel file ends with a newline, which is stripped before the comparison.
  std::string expected = vordan::testing::read_all("/proc/sys/kernel/hostname");
  if (!expected.empty() && expected.back() == '\n') expected.pop_back();
  EXPECT_EQ(host_name(), expected);
  EXPECT_FALSE(host_name().empty());
}

}  // namespace
}  // namespace vordan::platform::os
