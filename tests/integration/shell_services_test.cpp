// The shell's own services answering granted "plugin:" calls, through the fake shell.
#include "platform/app/shell_services.h"

#include <gtest/gtest.h>

#include "support/call_probe.h"
#include "support/fake_shell.h"

namespace vordan::platform {
namespace {

using testing::CallAnswer;

// Calls answer_service_command directly, with no grant check, and returns a copy of the answer.
// Queries without a label act on make_call's default window, which the title query below shows to
// be "main".
CallAnswer call(testing::FakeShell& shell, const std::string& name,
                const std::string& body = "{}") {
  auto answer = std::make_shared<CallAnswer>();
  CommandCall c = testing::make_call(name, body, answer);
  answer_service_command(shell, c);
  return *answer;
}

// Each app query answers a fixed identity string; marlo_version answers the same string as
// version.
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
    CallAnswer a = call(*shell, c.name);
    EXPECT_TRUE(a.ok) << c.name;
    EXPECT_EQ(a.value, c.expected) << c.name;
  }
}

TEST(ShellServices, WindowQueriesActOnTheCallerOrTheNamedWindow) {
  auto shell = testing::make_fake_shell();
  shell->add_window("main", false);
  shell->add_window("splashscreen", true);
  // Without a label, a window query acts on the calling window. A label names another window,
  // matched case-sensitively, and an unknown label answers "window not found: <label>".
  EXPECT_EQ(call(*shell, "plugin:window|is_visible").value, false);
  EXPECT_EQ(call(*shell, "plugin:window|is_visible", R"({"label":"splashscreen"})").value, true);
  EXPECT_EQ(call(*shell, "plugin:window|title").value, "main");

  CallAnswer missing = call(*shell, "plugin:window|title", R"({"label":"Main"})");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value, "window not found: Main");

  CallAnswer focus = call(*shell, "plugin:window|set_focus");
  EXPECT_TRUE(focus.ok);
  // set_focus without a label focuses the calling window.
  EXPECT_EQ(shell->log.back(), "main focus");
}

// Commands that are granted but have no implementation fail with a fixed "is not available in this
// runtime" text rather than succeeding empty.
TEST(ShellServices, GrantedButUnimplementedCommandsSaySo) {
  auto shell = testing::make_fake_shell();
  shell->add_window("main", true);
  for (const char* name :
       {"plugin:menu|new", "plugin:window|current_monitor", "plugin:app|bundle_type"}) {
    CallAnswer a = call(*shell, name);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, std::string("Command ") + name + " is not available in this runtime");
  }
}

}  // namespace
}  // namespace vordan::platform
