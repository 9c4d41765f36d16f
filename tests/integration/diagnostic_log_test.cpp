#include "shell/diagnostic_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vordan::shell {
namespace {

namespace fs = std::filesystem;

class DiagnosticLog : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vordan-log-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    old_tmpdir_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (old_tmpdir_.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    }
    fs::remove_all(dir_);
  }
  fs::path log_path() const { return fs::path(dir_) / "vordan-marlo-sidecar.log"; }
  std::string read_log() const {
    std::ifstream in(log_path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  std::string dir_;
  std::string old_tmpdir_;
};

TEST_F(DiagnosticLog, FirstCallCreatesPrivateFileLaterCallsAndRunsAppend) {
  log_line("[startup] one");
  struct stat st {};
  ASSERT_EQ(stat(log_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  log_line("[startup] two");

  // A later run of the program: another process appends to the same file.
  pid_t pid = fork();
  if (pid == 0) {
    log_line("[lifecycle] three");
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(read_log(), "[startup] one\n[startup] two\n[lifecycle] three\n");
}

TEST_F(DiagnosticLog, WritesMessagesUnchanged) {
  log_line("[webview2] runtime WebView2 installé automatiquement");
  log_line("first\nsecond");
  log_line("");
  EXPECT_EQ(read_log(),
            "[webview2] runtime WebView2 install\xC3\xA9 automatiquement\nfirst\nsecond\n\n");
}

TEST_F(DiagnosticLog, UnusableTemporaryFolderIsSilent) {
  setenv("TMPDIR", (dir_ + "/missing/folder").c_str(), 1);
  log_line("[startup] lost");
  EXPECT_FALSE(fs::exists(dir_ + "/missing"));
  std::ofstream(dir_ + "/file") << "x";
  setenv("TMPDIR", (dir_ + "/file").c_str(), 1);
  log_line("[startup] lost");
}

TEST_F(DiagnosticLog, PlantedLinkIsNotFollowed) {
  const std::string target = dir_ + "/target";
  std::ofstream(target) << "keep";
  fs::create_symlink(target, log_path());
  log_line("[startup] redirected");
  std::ifstream in(target);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "keep");
}

TEST_F(DiagnosticLog, FileOfAnotherUserIsLeftAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file to another user";
  std::ofstream(log_path()) << "theirs\n";
  ASSERT_EQ(chown(log_path().c_str(), 65534, 65534), 0);
  log_line("[startup] mine");
  EXPECT_EQ(read_log(), "theirs\n");
}

}  // namespace
}  // namespace vordan::shell
