// The notification and start-at-logon commands over the services the setup hook registers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "commands/dispatch.h"
#include "platform/app/backend.h"
#include "support/call_probe.h"
#include "support/command_environment.h"
#include "support/fake_shell.h"

namespace vordan::commands {
namespace {

namespace fs = std::filesystem;
using testing::CallAnswer;

// Each test gets a fake shell whose command handler is the real dispatch_command, with the
// notification and autostart services registered and XDG_CONFIG_HOME set inside the test home, so
// the autostart entry lands there.
class ServiceCommands : public testing::CommandEnvironment {
 protected:
  void SetUp() override {
    CommandEnvironment::SetUp();
    // The fake backend outlives each test, so it is reset before and after to keep recorded
    // notifications and injected errors out of the next test.
    testing::fake_backend().reset_services();
    set("XDG_CONFIG_HOME", home() + "/.config");
    platform::ShellHooks hooks;
    hooks.command_handler = dispatch_command;
    shell_ = testing::make_fake_shell(std::move(hooks));
    // A fatal failure here skips the test body, so no call runs against a shell that lacks a
    // service.
    ASSERT_TRUE(shell_->register_plugin(platform::notification_plugin()));
    // "--autostart" becomes the launch argument written into the entry, as
    // StartAtLogonSwitchesOnAndOff checks.
    ASSERT_TRUE(shell_->register_plugin(platform::autostart_plugin({"--autostart"})));
  }
  void TearDown() override {
    testing::fake_backend().reset_services();
    CommandEnvironment::TearDown();
  }

  // Sends one command as if from the given window, by default "main" from a local origin, and
  // returns a copy of the recorded answer. The copy is taken as soon as handle_command returns, so
  // only answers given by then show up in it.
  CallAnswer call(const std::string& name, const std::string& body = "{}",
                  const std::string& window = "main", bool local = true) {
    auto answer = std::make_shared<CallAnswer>();
    platform::CommandCall c = testing::make_call(name, body, answer);
    c.shell = shell_->handle();
    c.window_label = window;
    c.from_local_origin = local;
    shell_->handle_command(std::move(c));
    return *answer;
  }

  // Path of the desktop entry under the test's config folder; its file name carries the app
  // identifier.
  std::string entry() const { return home() + "/.config/autostart/vordan.qmv.start.desktop"; }

  std::shared_ptr<testing::FakeShell> shell_;
};

TEST_F(ServiceCommands, NotificationPassesTitleAndBodyAsSent) {
  // The title has non-ASCII text and the body is empty, to check that neither is altered or
  // dropped on the way to the backend.
  CallAnswer shown = call("show_desktop_notification", R"({"title":"Nouvelle école","body":""})");
  EXPECT_TRUE(shown.ok);
  // A notification that was shown answers success with a null value.
  EXPECT_TRUE(shown.value.is_null());
  ASSERT_EQ(testing::fake_backend().notifications.size(), 1u);
  EXPECT_EQ(testing::fake_backend().notifications[0].title, "Nouvelle école");
  EXPECT_EQ(testing::fake_backend().notifications[0].body, "");
}

TEST_F(ServiceCommands, NotificationThatCannotBePreparedAnswersTheServiceText) {
  // Injected show error: the failed answer carries exactly this text, with nothing added in front.
  testing::fake_backend().notification_show_error = "no session bus for notifications: gone";
  CallAnswer shown = call("show_desktop_notification", R"({"title":"t","body":"b"})");
  EXPECT_FALSE(shown.ok);
  EXPECT_EQ(shown.value, "no session bus for notifications: gone");
}

TEST_F(ServiceCommands, StartAtLogonSwitchesOnAndOff) {
  // No entry has been written yet, so the query answers false.
  EXPECT_EQ(call("autostart_enabled").value, false);
  EXPECT_TRUE(call("autostart_enable").value.is_null());
  EXPECT_EQ(call("autostart_enabled").value, true);
  // Reads the whole entry to check that the launch argument given in SetUp follows a space and
  // ends its line.
  std::ifstream in(entry());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(" --autostart\n"), std::string::npos) << text;
  EXPECT_TRUE(call("autostart_disable").value.is_null());
  EXPECT_EQ(call("autostart_enabled").value, false);
}

TEST_F(ServiceCommands, UnreadableEntryReadsAsOffAndAFailedSwitchAnswersTheServiceText) {
  // With a directory at the entry's path, the query still succeeds and reports off, while enabling
  // fails with a non-empty error text.
  fs::create_directories(entry());  // a folder where the entry should be
  CallAnswer enabled = call("autostart_enabled");
  EXPECT_TRUE(enabled.ok);
  EXPECT_EQ(enabled.value, false);
  CallAnswer enable = call("autostart_enable");
  EXPECT_FALSE(enable.ok);
  EXPECT_FALSE(enable.value.get<std::string>().empty());
}

// Only "main" from a local origin gets the listed plugin commands, and labels match
// case-sensitively. The app's own commands pass from any window but not from another origin. Every
// refusal answers "Command <name> not allowed by ACL".
TEST_F(ServiceCommands, ShellCheckGrantsOnlyTheAllowedCommandsToMain) {
  // Both windows are added so that calls naming either label have a window behind them.
  shell_->add_window("main", true);
  shell_->add_window("splashscreen", true);
  struct Case {
    const char* label;
    const char* name;
    const char* window;
    bool local;
    bool granted;
  } cases[] = {
      {"set_focus_outside_default_sets", "plugin:window|set_focus", "main", true, true},
      {"app_version", "plugin:app|version", "main", true, true},
      {"window_close_not_granted", "plugin:window|close", "main", true, false},
      {"log_manifest_not_granted", "plugin:log|log", "main", true, false},
      {"app_hide_not_in_default_set", "plugin:app|app_hide", "main", true, false},
      {"unknown_service", "plugin:nothing|x", "main", true, false},
      {"label_case_differs", "plugin:app|version", "Main", true, false},
      {"splash_gets_no_service", "plugin:window|title", "splashscreen", true, false},
      {"own_command_from_splash", "health_check", "splashscreen", true, true},
      {"own_command_from_another_origin", "health_check", "main", false, false},
  };
  for (const Case& c : cases) {
    // Each case overrides the window label and the origin of the call.
    CallAnswer a = call(c.name, "{}", c.window, c.local);
    if (c.granted) {
      EXPECT_TRUE(a.ok) << c.label << ": " << a.value;
    } else {
      EXPECT_FALSE(a.ok) << c.label;
      EXPECT_EQ(a.value, std::string("Command ") + c.name + " not allowed by ACL") << c.label;
    }
  }
  // The granted version query answers the app's version string.
  EXPECT_EQ(call("plugin:app|version").value, "1.2.6");
}

TEST_F(ServiceCommands, GrantedServiceCommandsReachTheServices) {
  // The plugin-named autostart commands reach the same service: enable creates the entry file, and
  // is_enabled follows enable and disable.
  EXPECT_TRUE(call("plugin:autostart|enable").ok);
  EXPECT_TRUE(fs::exists(entry()));
  EXPECT_EQ(call("plugin:autostart|is_enabled").value, true);
  EXPECT_TRUE(call("plugin:autostart|disable").ok);
  EXPECT_EQ(call("plugin:autostart|is_enabled").value, false);

  // notify nests the title and body under "options", unlike the flat body of
  // show_desktop_notification.
  EXPECT_TRUE(call("plugin:notification|notify", R"({"options":{"title":"T","body":"B"}})").ok);
  ASSERT_EQ(testing::fake_backend().notifications.size(), 1u);
  EXPECT_EQ(testing::fake_backend().notifications[0].title, "T");
  // The notification service reports the permission as granted.
  EXPECT_EQ(call("plugin:notification|is_permission_granted").value, true);
}

}  // namespace
}  // namespace vordan::commands
