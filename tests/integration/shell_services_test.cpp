// The shell's own services answering granted "plugin:" calls, through the fake shell.
#include "platform/app/shell_services.h"

#include <gtest/gtest.h>

#include "support/fake_shell.h"

namespace vordan::platform {
namespace {

struct Answer {
  bool ok = false;
  nlohmann::json value;
};

Answer call(testing::FakeShell& shell, const std::string& name, const std::string& body = "{}",
            const std::string& window = "main") {
  auto answer = std::make_shared<Answer>();
  CommandCall c;
  c.name = name;
  c.args.body = body;
  c.window_label = window;
  c.reply = Responder([answer](bool ok, const nlohmann::json& v) {
    answer->ok = ok;
    answer->value = v;
  });
  answer_service_command(shell, c);
  return *answer;
}

TEST(ShellServices, AppIdentity) {
  auto shell = testing::make_fake_shell();
  struct Case {
    const char* name;
    nlohmann::json expected;
  } cases[] = {
      {"plugin:app|version", "1.2.6"},
      {"plugin:app|name", "Vordan-4417"},
      {"plugin:app|identifier", "vordan.qmv.start"},
      {"plugin:app|marlo_version", "1.2.6"},
  };
  for (const Case& c : cases) {
    Answer a = call(*shell, c.name);
    EXPECT_TRUE(a.ok) << c.name;
    EXPECT_EQ(a.value, c.expected) << c.name;
  }
}

TEST(ShellServices, WindowQueriesActOnTheCallerOrTheNamedWindow) {
  auto shell = testing::make_fake_shell();
  shell->add_window("main", false);
  shell->add_window("splashscreen", true);
  EXPECT_EQ(call(*shell, "plugin:window|is_visible").value, false);
  EXPECT_EQ(call(*shell, "plugin:window|is_visible", R"({"label":"splashscreen"})").value, true);
  EXPECT_EQ(call(*shell, "plugin:window|title").value, "main");

  Answer missing = call(*shell, "plugin:window|title", R"({"label":"Main"})");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value, "window not found: Main");

  Answer focus = call(*shell, "plugin:window|set_focus");
  EXPECT_TRUE(focus.ok);
  EXPECT_EQ(shell->log.back(), "main focus");
}

TEST(ShellServices, GrantedButUnimplementedCommandsSaySo) {
  auto shell = testing::make_fake_shell();
  shell->add_window("main", true);
  for (const char* name :
       {"plugin:menu|new", "plugin:window|current_monitor", "plugin:app|bundle_type"}) {
    Answer a = call(*shell, name);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, std::string("Command ") + name + " is not available in this runtime");
  }
}

}  // namespace
}  // namespace vordan::platform
