// The XDG autostart entry's text: Exec quoting and the enabled test.
#include "platform/app/autostart_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vordan::platform {
namespace {

// An argument stays bare unless it is empty or holds a blank, double quote, single quote,
// backtick, dollar, backslash or semicolon. In those cases it is wrapped in double quotes, and a
// double quote, backtick, dollar or backslash inside gets a backslash before it. A percent is
// doubled whether or not quotes are added, so %u is never read as a field code.
TEST(AutostartEntry, ExecArgumentsAreQuotedOnlyWhenTheRulesWantIt) {
  struct Case {
    const char* label;
    std::string arg;
    std::string quoted;
  };
  const std::vector<Case> cases = {
      {"plain option", "--autostart", "--autostart"},
      {"plain path", "/usr/lib/vordan/vordan-4417", "/usr/lib/vordan/vordan-4417"},
      {"blank", "/opt/My App/vordan-4417", "\"/opt/My App/vordan-4417\""},
      {"empty", "", "\"\""},
      {"double quote", "a\"b", "\"a\\\"b\""},
      {"dollar", "$HOME", "\"\\$HOME\""},
      {"backtick", "`id`", "\"\\`id\\`\""},
      {"backslash", "a\\b", "\"a\\\\b\""},
      {"single quote", "it's", "\"it's\""},
      {"semicolon", "a;b", "\"a;b\""},
      {"percent is no field code", "50%", "50%%"},
      {"percent inside quotes", "%u x", "\"%%u x\""},
  };
  for (const Case& c : cases) EXPECT_EQ(quote_exec_argument(c.arg), c.quoted) << c.label;
}

TEST(AutostartEntry, TextHasTheFourKeysAndTheExactArguments) {
  // The program path needs quotes because of its blank. The given arguments follow it, each quoted
  // by the same rule.
  EXPECT_EQ(autostart_entry_text("Vordan-4417", "/opt/My App/vordan-4417", {"--autostart"}),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Vordan-4417\n"
            "Exec=\"/opt/My App/vordan-4417\" --autostart\n"
            "X-GNOME-Autostart-enabled=true\n");
  // The string escaping comes on top of the Exec quoting: a backslash ends up as four.
  EXPECT_EQ(autostart_entry_text("V", "/opt/a\\b", {}),
            "[Desktop Entry]\nType=Application\nName=V\nExec=\"/opt/a\\\\\\\\b\"\n"
            "X-GNOME-Autostart-enabled=true\n");
  // A line break in a path cannot break the entry's lines.
  std::string text = autostart_entry_text("V", "/opt/a\nb", {"--autostart"});
  // The newline is written as the two characters backslash and n inside the quoted path.
  EXPECT_NE(text.find("Exec=\"/opt/a\\nb\" --autostart\n"), std::string::npos) << text;
}

// Only Hidden=true or X-GNOME-Autostart-enabled=false inside [Desktop Entry] switch the entry off.
// Blanks around key and value and a trailing CR are ignored. Comment lines, localised keys and
// other groups never count, and an empty file is enabled.
TEST(AutostartEntry, EnabledUnlessHiddenOrSwitchedOffInItsGroup) {
  struct Case {
    const char* label;
    const char* text;
    bool enabled;
  };
  const std::vector<Case> cases = {
      {"written entry", "[Desktop Entry]\nType=Application\nX-GNOME-Autostart-enabled=true\n",
       true},
      {"empty file", "", true},
      {"hidden", "[Desktop Entry]\nHidden=true\n", false},
      {"hidden with blanks", "[Desktop Entry]\nHidden = true \n", false},
      {"hidden false", "[Desktop Entry]\nHidden=false\n", true},
      {"switched off", "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
      {"CR LF lines", "[Desktop Entry]\r\nHidden=true\r\n", false},
      {"other group", "[Desktop Entry]\nName=V\n[Desktop Action x]\nHidden=true\n", true},
      {"comment", "[Desktop Entry]\n# Hidden=true\n", true},
      {"localised key", "[Desktop Entry]\nHidden[fr]=true\n", true},
  };
  for (const Case& c : cases) EXPECT_EQ(autostart_entry_enabled(c.text), c.enabled) << c.label;
}

}  // namespace
}  // namespace vordan::platform
