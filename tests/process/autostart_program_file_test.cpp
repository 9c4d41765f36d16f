// The start-at-logon entry names the program file as installed, also when that file was replaced
// (an upgrade) or removed while the program runs.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/app/autostart_entry.h"
#include "process/scratch_folder.h"

namespace vordan::platform {
namespace {

namespace fs = std::filesystem;
using testing::read_all;

// Each case copies the helper to a private program path and starts it with fork and execl, so the
// running image is that path. It then changes the file and lets the helper enable start at logon,
// and finally checks what the helper wrote and whether the entry exists.
TEST(AutostartProgramFile, IsThePathAsInstalledNeverADeletedOne) {
  struct Case {
    const char* label;
    std::function<void(const std::string& program)> change;
    // True when the change leaves a file at the program path, so an entry and "enabled" are
    // expected; false expects the helper's error text and no entry.
    bool entry_written;
  };
  const std::vector<Case> cases = {
      {"replaced while running",
       [](const std::string& program) {
         // Copying beside the program and renaming over it replaces the directory entry in one
         // step: the path names the new file while the running process keeps its old image.
         fs::copy_file(VORDAN_FILES_HELPER, program + ".new");
         fs::rename(program + ".new", program);
       },
       true},
      {"removed while running", [](const std::string& program) { fs::remove(program); }, false},
  };
  for (const Case& c : cases) {
    testing::ScratchFolder scratch;
    const std::string program = scratch / "vordan-4417";
    fs::copy_file(VORDAN_FILES_HELPER, program);
    const std::string entry = scratch / "config/autostart/vordan.qmv.start.desktop";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
      execl(program.c_str(), program.c_str(), "autostart-when", (scratch / "go").c_str(),
            (scratch / "out").c_str(), static_cast<char*>(nullptr));
      // Reached only when execl fails; the exit-status assertion below then fails and shows status
      // 127.
      _exit(127);
    }
    // Change the file only once the child runs it.
    const std::string exe = "/proc/" + std::to_string(child) + "/exe";
    std::error_code error;
    // Polls every 5 ms, up to 2000 times (about 10 s), until the kernel reports the child
    // executing the program path, so the change cannot land before the exec.
    for (int i = 0; i < 2000 && fs::read_symlink(exe, error) != program; ++i) usleep(5000);
    ASSERT_EQ(fs::read_symlink(exe, error), program) << c.label;
    c.change(program);
    // The helper waits for this file before it calls enable, so enable runs after the change.
    testing::write_all(scratch / "go", "");
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.label << ": " << status;
    const std::string out = read_all(scratch / "out");
    if (c.entry_written) {
      EXPECT_EQ(out, "enabled") << c.label;
      // The expected entry names the program path as installed, not the replaced image the process
      // is still running.
      EXPECT_EQ(read_all(entry), autostart_entry_text("Vordan-4417", program, {"--autostart"}))
          << c.label;
    } else {
      EXPECT_EQ(out, "cannot find the program file: " + program + " is no longer installed")
          << c.label;
      EXPECT_FALSE(fs::exists(entry)) << c.label;
    }
  }
}

}  // namespace
}  // namespace vordan::platform
