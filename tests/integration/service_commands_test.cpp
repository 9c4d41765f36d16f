// The notification and start-at-logon commands over the services the setup hook registers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "commands/dispatch.h"
#include "platform/app/services.h"
#include "support/call_probe.h"
#include "support/command_environment.h"
#include "support/fake_shell.h"

namespace vordan::commands {
namespace {

namespace fs = std::filesystem;
using testing::CallAnswer;

class ServiceCommands : public testing::CommandEnvironment {
 protected:
  void SetUp() override {
    CommandEnvironment::SetUp();
    testing::fake_backend().reset_services();
    set("XDG_CONFIG_HOME", home() + "/.config");
    platform::ShellHooks hooks;
    hooks.command_handler = dispatch_command_once;
    shell_ = testing::make_fake_shell(std::move(hooks));
    ASSERT_TRUE(platform::register_plugin(shell_->handle(), platform::notification_plugin()));
    ASSERT_TRUE(
        platform::register_plugin(shell_->handle(), platform::autostart_plugin({"--autostart"})));
  }
  void TearDown() override {
    testing::fake_backend().reset_services();
    CommandEnvironment::TearDown();
  }

  CallAnswer call(const std::string& name, const std::string& body = "{}") {
    auto answer = std::make_shared<CallAnswer>();
    platform::CommandCall c = testing::make_call(name, body, answer);
    c.shell = shell_->handle();
    c.from_local_origin = true;
    shell_->handle_command(std::move(c));
    return *answer;
  }

  std::string entry() const { return home() + "/.config/autostart/vordan.qmv.start.desktop"; }

  std::shared_ptr<testing::FakeShell> shell_;
};

TEST_F(ServiceCommands, NotificationPassesTitleAndBodyAsSent) {
  CallAnswer shown = call("show_desktop_notification", R"({"title":"Nouvelle école","body":""})");
  EXPECT_TRUE(shown.ok);
  EXPECT_TRUE(shown.value.is_null());
  ASSERT_EQ(testing::fake_backend().notifications.size(), 1u);
  EXPECT_EQ(testing::fake_backend().notifications[0].title, "Nouvelle école");
  EXPECT_EQ(testing::fake_backend().notifications[0].body, "");
}

TEST_F(ServiceCommands, NotificationThatCannotBePreparedAnswersTheServiceText) {
  testing::fake_backend().notification_show_error = "no session bus for notifications: gone";
  CallAnswer shown = call("show_desktop_notification", R"({"title":"t","body":"b"})");
  EXPECT_FALSE(shown.ok);
  EXPECT_EQ(shown.value, "no session bus for notifications: gone");
}

TEST_F(ServiceCommands, StartAtLogonSwitchesOnAndOff) {
  EXPECT_EQ(call("autostart_enabled").value, false);
  EXPECT_TRUE(call("autostart_enable").value.is_null());
  EXPECT_EQ(call("autostart_enabled").value, true);
  std::ifstream in(entry());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(" --autostart\n"), std::string::npos) << text;
  EXPECT_TRUE(call("autostart_disable").value.is_null());
  EXPECT_EQ(call("autostart_enabled").value, false);
}

TEST_F(ServiceCommands, UnreadableEntryReadsAsOffAndAFailedSwitchAnswersTheServiceText) {
  fs::create_directories(entry());  // a folder where the entry should be
  CallAnswer enabled = call("autostart_enabled");
  EXPECT_TRUE(enabled.ok);
  EXPECT_EQ(enabled.value, false);
  CallAnswer enable = call("autostart_enable");
  EXPECT_FALSE(enable.ok);
  EXPECT_FALSE(enable.value.get<std::string>().empty());
}

}  // namespace
}  // namespace vordan::commands
