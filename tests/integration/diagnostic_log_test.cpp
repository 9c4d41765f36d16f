/*
 * Tests for log_line, which appends each message and a newline to a log file in the temporary
 * folder. The file is created with mode 0600 on first use and is appended to by later processes.
 * Messages are written unchanged. An unusable temporary folder makes the call do nothing, and a
 * planted link or another user's file is left as it is. The fixture's tmp() is the folder the log
 * path is built from, and some tests point TMPDIR elsewhere to make that folder unusable.
 */
#include "diagnostic_log/diagnostic_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/command_environment.h"

namespace vordan::diagnostic_log {
namespace {

namespace fs = std::filesystem;
using testing::read_all;

class DiagnosticLog : public testing::CommandEnvironment {
 protected:
  fs::path log_path() const { return fs::path(tmp()) / "vordan-marlo-sidecar.log"; }
  std::string read_log() const { return read_all(log_path()); }
};

TEST_F(DiagnosticLog, FirstCallCreatesPrivateFileLaterCallsAndRunsAppend) {
  log_line("[startup] one");
  struct stat st {};
  ASSERT_EQ(stat(log_path().c_str(), &st), 0);
  // Only the permission bits are compared, and they must be exactly 0600.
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
  // The expected text spells the non-ASCII letter as escaped bytes, so the message must pass
  // through byte for byte. An embedded newline is kept as is, and the empty message still yields a
  // line holding only its newline.
  EXPECT_EQ(read_log(),
            "[webview2] runtime WebView2 install\xC3\xA9 automatiquement\nfirst\nsecond\n\n");
}

// Neither a missing folder nor a regular file used as TMPDIR makes log_line fail visibly. The
// missing folder is not created.
TEST_F(DiagnosticLog, UnusableTemporaryFolderIsSilent) {
  setenv("TMPDIR", (tmp() + "/missing/folder").c_str(), 1);
  log_line("[startup] lost");
  EXPECT_FALSE(fs::exists(tmp() + "/missing"));
  std::ofstream(tmp() + "/file") << "x";
  setenv("TMPDIR", (tmp() + "/file").c_str(), 1);
  log_line("[startup] lost");
}

TEST_F(DiagnosticLog, PlantedLinkIsNotFollowed) {
  const std::string target = tmp() + "/target";
  std::ofstream(target) << "keep";
  // The log path is a link to an existing file, and the target's content must stay "keep".
  fs::create_symlink(target, log_path());
  log_line("[startup] redirected");
  EXPECT_EQ(read_all(target), "keep");
}

TEST_F(DiagnosticLog, FileOfAnotherUserIsLeftAlone) {
  // Handing the file to another user's id with chown needs root.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file to another user";
  std::ofstream(log_path()) << "theirs\n";
  ASSERT_EQ(chown(log_path().c_str(), 65534, 65534), 0);
  log_line("[startup] mine");
  EXPECT_EQ(read_log(), "theirs\n");
}

}  // namespace
}  // namespace vordan::diagnostic_log
