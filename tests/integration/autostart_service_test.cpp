// The start-at-logon service as the commands reach it: registered on a (fake) shell, found in
// managed state, with its entry in a private config folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/app/autostart_entry.h"
#include "platform/app/backend.h"
#include "platform/app/services.h"
#include "platform/os/environment.h"
#include "process/scratch_folder.h"
#include "support/fake_shell.h"
#include "support/saved_variables.h"

namespace vordan::platform {
namespace {

using testing::read_all;
using testing::ScratchFolder;
using testing::write_all;

// Fixture that points XDG_CONFIG_HOME and HOME into a private scratch folder, clears the fake
// backend's services, registers the autostart plugin with the launch argument "--autostart" on a
// new fake shell, and then looks the manager up through the shell's handle. The plugin is
// registered before the lookup, and the lookup must find a manager or the test stops there.
class AutostartServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    setenv("HOME", (dir_ / "home").c_str(), 1);
    // Each test starts from a backend with no services, so a registration left by an earlier test
    // cannot answer the lookup below.
    testing::fake_backend().reset_services();
    ASSERT_TRUE(shell_->register_plugin(autostart_plugin({"--autostart"})));
    manager_ = get_autostart_manager(shell_->handle());
    ASSERT_NE(manager_, nullptr);
  }
  // The path where the tests expect the entry under the private XDG_CONFIG_HOME; later tests place
  // files or folders at exactly this spot.
  std::string entry() const { return dir_ / "config/autostart/vordan.qmv.start.desktop"; }

  ScratchFolder dir_;
  // Names the two variables that SetUp and the folder test overwrite.
  testing::SavedVariables saved_{"XDG_CONFIG_HOME", "HOME"};
  std::shared_ptr<testing::FakeShell> shell_ = testing::make_fake_shell();
  AutostartManager* manager_ = nullptr;
};

TEST_F(AutostartServiceTest, EnableThenDisable) {
  // No entry exists yet, so the service reports off rather than an error.
  EXPECT_EQ(is_autostart_enabled(*manager_), false);
  ASSERT_TRUE(enable_autostart(*manager_));
  EXPECT_EQ(is_autostart_enabled(*manager_), true);
  // This program, with exactly the launch arguments; nothing else left in the folder.
  auto program = os::current_exe_path();
  ASSERT_TRUE(program);
  // The entry must match what autostart_entry_text builds from the app name, the running
  // executable and the same argument list given to autostart_plugin in SetUp.
  EXPECT_EQ(read_all(entry()), autostart_entry_text("Vordan-4417", *program, {"--autostart"}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ / "config/autostart"),
                          std::filesystem::directory_iterator()),
            1);
  // An existing entry does not make a second enable fail.
  ASSERT_TRUE(enable_autostart(*manager_)) << "enabling twice";

  ASSERT_TRUE(disable_autostart(*manager_));
  EXPECT_EQ(is_autostart_enabled(*manager_), false);
  EXPECT_FALSE(std::filesystem::exists(entry()));
  // Disable returns success when there is nothing left to remove.
  EXPECT_TRUE(disable_autostart(*manager_)) << "an absent entry is already off";
}

TEST_F(AutostartServiceTest, EntrySwitchedOffByTheDesktopCountsAsOff) {
  std::filesystem::create_directories(dir_ / "config/autostart");
  // An entry that is present still counts as off when it carries Hidden=true, or
  // X-GNOME-Autostart-enabled=false.
  write_all(entry(), "[Desktop Entry]\nType=Application\nHidden=true\n");
  EXPECT_EQ(is_autostart_enabled(*manager_), false);
  write_all(entry(), "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n");
  EXPECT_EQ(is_autostart_enabled(*manager_), false);
}

TEST_F(AutostartServiceTest, EntryThatCannotBeReadIsAnError) {
  // A folder at the entry path makes the read fail, and the result is an error rather than false.
  std::filesystem::create_directories(entry());  // a folder in the entry's place
  auto folder = is_autostart_enabled(*manager_);
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().message.starts_with("cannot read the autostart entry: "))
      << folder.error().message;

  std::filesystem::remove(entry());
  // A Name value holding byte 0xFF also makes the query fail instead of reporting off.
  write_all(entry(), "[Desktop Entry]\nName=\xFF\n");  // not UTF-8
  EXPECT_FALSE(is_autostart_enabled(*manager_));
}

TEST_F(AutostartServiceTest, EntryThatCannotBeRemovedIsAnError) {
  // A non-empty folder at the entry path cannot be removed; the error carries the path and the
  // system's text, and the folder's content stays.
  std::filesystem::create_directories(entry());  // a folder in the entry's place, not empty
  write_all(entry() + "/kept", "x");
  auto disabled = disable_autostart(*manager_);
  ASSERT_FALSE(disabled);
  EXPECT_EQ(disabled.error().message,
            "cannot remove the autostart entry " + entry() + ": Directory not empty");
  EXPECT_EQ(read_all(entry() + "/kept"), "x");
}

TEST_F(AutostartServiceTest, UnwritableFolderGivesAnErrorAndNoEntry) {
  std::filesystem::create_directories(dir_ / "config");
  // A plain file where the autostart folder belongs stops the folder from being created, so
  // enabling fails.
  write_all(dir_ / "config/autostart", "a file, not a folder");
  auto enabled = enable_autostart(*manager_);
  ASSERT_FALSE(enabled);
  EXPECT_TRUE(enabled.error().message.starts_with("cannot create the autostart folder: "))
      << enabled.error().message;
}

TEST_F(AutostartServiceTest, FolderFromXdgConfigHomeElseHome) {
  // XDG_CONFIG_HOME is used only when it is set, non-empty and absolute; otherwise the entry goes
  // under HOME/.config. For example "cfg" is relative, so the path becomes
  // root/h/.config/autostart/vordan.qmv.start.desktop. With neither variable set there is no path,
  // and enable and the query both fail.
  struct Case {
    const char* label;
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::optional<std::string> path;
  };
  const std::string root = dir_.path();
  const std::vector<Case> cases = {
      {"XDG_CONFIG_HOME", root + "/cfg", root + "/h",
       root + "/cfg/autostart/vordan.qmv.start.desktop"},
      {"empty XDG_CONFIG_HOME", "", root + "/h",
       root + "/h/.config/autostart/vordan.qmv.start.desktop"},
      {"relative XDG_CONFIG_HOME", "cfg", root + "/h",
       root + "/h/.config/autostart/vordan.qmv.start.desktop"},
      {"unset XDG_CONFIG_HOME", std::nullopt, root + "/h",
       root + "/h/.config/autostart/vordan.qmv.start.desktop"},
      {"no HOME either", std::nullopt, std::nullopt, std::nullopt},
  };
  // The single manager from SetUp serves every case, so entry_path reads the environment again on
  // each call.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.xdg)
      setenv("XDG_CONFIG_HOME", c.xdg->c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    if (c.home)
      setenv("HOME", c.home->c_str(), 1);
    else
      unsetenv("HOME");
    Result<std::string> path = manager_->entry_path();
    if (c.path) {
      EXPECT_EQ(path, *c.path);
    } else {
      ASSERT_FALSE(path);
      EXPECT_FALSE(enable_autostart(*manager_));
      EXPECT_FALSE(is_autostart_enabled(*manager_));
    }
  }
}

}  // namespace
}  // namespace vordan::platform
