// The two configured windows on a real desktop, and the pages they load through the asset scheme.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/desktop_session.h"
#include "test_client_run.h"

namespace vordan::testing {
namespace {

using namespace std::chrono_literals;

const std::string kProgram = VORDAN_BINARY_DIR "/vordan-4417";

// The text after "key" on the first line that holds it, trimmed; empty when absent.
std::string after(const std::string& text, const std::string& key) {
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return "";
  std::size_t start = at + key.size();
  const std::size_t end = text.find('\n', start);
  std::string value =
      text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  while (!value.empty() && value.front() == ' ') value.erase(value.begin());
  return value;
}

// The program's top-level windows by role (the window label), realized ones included.
std::map<std::string, std::string> windows_by_role(const DesktopSession& session, pid_t pid) {
  std::map<std::string, std::string> roles;
  std::istringstream ids(session.run_command({"xdotool", "search", "--pid", std::to_string(pid)}));
  std::string id;
  while (ids >> id) {
    const std::string role = after(session.run_command({"xprop", "-id", id, "WM_WINDOW_ROLE"}),
                                   "WM_WINDOW_ROLE(STRING) = ");
    if (role.size() >= 2) roles[role.substr(1, role.size() - 2)] = id;
  }
  return roles;
}

struct Geometry {
  std::string map_state;
  int x = 0, y = 0, width = 0, height = 0;
};

Geometry geometry(const DesktopSession& session, const std::string& id) {
  const std::string info = session.run_command({"xwininfo", "-id", id});
  auto number = [&](const std::string& key) {
    const std::string v = after(info, key);
    return v.empty() ? -1 : std::stoi(v);
  };
  return {after(info, "Map State:"), number("Absolute upper-left X:"),
          number("Absolute upper-left Y:"), number("Width:"), number("Height:")};
}

std::string property(const DesktopSession& session, const std::string& id, const char* name) {
  return session.run_command({"xprop", "-id", id, name});
}

TEST(WindowsE2e, BothWindowsExistAtStartWithTheirSettings) {
  DesktopSession session;
  TestProcess program = session.start({kProgram}, "program");
  std::map<std::string, std::string> windows;
  // The splash window is closed 1.6 s after the setup hook: look while it is there.
  ASSERT_TRUE(wait_until(
      [&] {
        windows = windows_by_role(session, program.pid());
        return (windows.contains("splashscreen") &&
                geometry(session, windows["splashscreen"]).map_state == "IsViewable") ||
               !program.running();
      },
      30s))
      << program.stderr_text();
  ASSERT_TRUE(windows.contains("main")) << "main is not created with the splash window";
  const std::string splash = windows["splashscreen"];
  const std::string main = windows["main"];

  EXPECT_EQ(geometry(session, main).map_state, "IsUnMapped");
  const Geometry g = geometry(session, splash);
  EXPECT_EQ(g.width, 700);
  EXPECT_EQ(g.height, 400);
  // Centred on the session's 1920 x 1080 screen.
  EXPECT_NEAR(g.x, (1920 - 700) / 2, 2);
  EXPECT_NEAR(g.y, (1080 - 400) / 2, 2);

  // Undecorated: Motif hints with the decorations flag and no decorations.
  EXPECT_NE(property(session, splash, "_MOTIF_WM_HINTS").find("= 0x2, 0x0, 0x0"), std::string::npos)
      << property(session, splash, "_MOTIF_WM_HINTS");
  std::string state;
  EXPECT_TRUE(wait_until(
      [&] {
        state = property(session, splash, "_NET_WM_STATE");
        return state.find("_NET_WM_STATE_ABOVE") != std::string::npos &&
               state.find("_NET_WM_STATE_SKIP_TASKBAR") != std::string::npos;
      },
      1s))
      << state;
  const std::string splash_hints = property(session, splash, "WM_NORMAL_HINTS");
  EXPECT_NE(splash_hints.find("program specified minimum size: 700 by 400"), std::string::npos)
      << splash_hints;
  EXPECT_NE(splash_hints.find("program specified maximum size: 700 by 400"), std::string::npos)
      << splash_hints;

  // "main" once the delayed start has shown it: a taskbar button, a minimum size the window
  // manager keeps when asked for a smaller window.
  ASSERT_TRUE(wait_until([&] { return geometry(session, main).map_state == "IsViewable"; }, 20s));
  const std::string main_hints = property(session, main, "WM_NORMAL_HINTS");
  EXPECT_NE(main_hints.find("program specified minimum size: 1200 by 720"), std::string::npos)
      << main_hints;
  EXPECT_EQ(main_hints.find("maximum size"), std::string::npos) << main_hints;
  EXPECT_EQ(property(session, main, "_MOTIF_WM_HINTS").find("= 0x2, 0x0, 0x0"), std::string::npos);
  EXPECT_EQ(property(session, main, "_NET_WM_STATE").find("SKIP_TASKBAR"), std::string::npos);
  session.run_command({"wmctrl", "-i", "-r", main, "-b", "remove,maximized_vert,maximized_horz"});
  session.run_command({"xdotool", "windowsize", main, "800", "500"});
  Geometry shrunk;
  wait_until(
      [&] {
        shrunk = geometry(session, main);
        return shrunk.width < 1440 && shrunk.width != 1920;
      },
      3s);
  EXPECT_EQ(shrunk.width, 1200);
  EXPECT_EQ(shrunk.height, 720);
  program.stop();
}

// The directives of a policy header by name, each with its sources.
std::map<std::string, std::vector<std::string>> directives(const std::string& policy) {
  std::map<std::string, std::vector<std::string>> result;
  std::istringstream parts(policy);
  std::string part;
  while (std::getline(parts, part, ';')) {
    std::istringstream words(part);
    std::string name, source;
    if (!(words >> name)) continue;
    auto& sources = result[name];
    while (words >> source) sources.push_back(source);
  }
  return result;
}

TEST(AssetSchemeE2e, PagesLoadFromTheBundleUnderThePolicy) {
  TestClientRun run;
  ASSERT_TRUE(run.start());
  const std::optional<nlohmann::json> found = run.report("asset-report.json");
  run.stop();
  ASSERT_TRUE(found) << run.program_stderr();
  const nlohmann::json& report = *found;
  SCOPED_TRACE(report.dump(2));

  EXPECT_EQ(report["location"], "vordan://localhost/index.html");
  EXPECT_TRUE(report["withNonce"]);
  EXPECT_FALSE(report["withoutNonce"]);
  EXPECT_TRUE(report["moduleRan"]);
  EXPECT_EQ(report["violations"], nlohmann::json::array({"script-src-elem"}));

  // The start page with the policy: twelve directives, script-src with 'self', one nonce for the
  // page's one placeholder and the digests of every script file of the client.
  const nlohmann::json& index = report["index"];
  EXPECT_EQ(index["status"], 200);
  EXPECT_EQ(index["type"], "text/html; charset=utf-8");
  ASSERT_TRUE(index["csp"].is_string());
  const auto policy = directives(index["csp"]);
  EXPECT_EQ(policy.size(), 12u);
  const std::vector<std::string> script_src = policy.at("script-src");
  std::size_t scripts = 0;
  for (const auto& file :
       std::filesystem::recursive_directory_iterator(VORDAN_SOURCE_DIR "/tests/e2e/web/client")) {
    scripts += file.path().extension() == ".js";
  }
  ASSERT_EQ(script_src.size(), 2 + scripts);
  EXPECT_EQ(script_src[0], "'self'");
  EXPECT_TRUE(script_src[1].starts_with("'nonce-")) << script_src[1];
  for (std::size_t i = 2; i < script_src.size(); ++i) {
    EXPECT_TRUE(script_src[i].starts_with("'sha256-"));
  }
  EXPECT_EQ(policy.at("object-src"), std::vector<std::string>{"'none'"});

  // Routes and bad paths get the start page, never a file from disk.
  for (const char* name : {"route", "dotdot", "invalid_utf8", "long"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(report[name]["status"], 200);
    EXPECT_TRUE(report[name]["index"]);
    EXPECT_TRUE(report[name]["csp"].is_string());
  }
  // Other files: their own type, no policy; query and fragment dropped, escapes decoded.
  EXPECT_EQ(report["script"]["type"], "text/javascript; charset=utf-8");
  EXPECT_TRUE(report["script"]["csp"].is_null());
  EXPECT_EQ(report["blank"]["text"], "fichier au nom avec un blanc\n");
  EXPECT_TRUE(report["blank"]["csp"].is_null());
  EXPECT_TRUE(report["splash_page"]["csp"].is_string());

  // The splash window loaded its own page, styled, with the nonce script only.
  const nlohmann::json& splash = report["splash"];
  ASSERT_TRUE(splash.is_object()) << "the splash page left no note";
  EXPECT_EQ(splash["location"], "vordan://localhost/assets/electron-splash.html");
  EXPECT_TRUE(splash["withNonce"]);
  EXPECT_FALSE(splash["withoutNonce"]);
  EXPECT_EQ(splash["styled"], "rgb(1, 2, 3)");

  // Window "splashscreen" reaches the program's own commands and none of the shell's.
  const nlohmann::json& commands = report["splash_commands"];
  ASSERT_TRUE(commands.is_object()) << "the splash page left no command note";
  EXPECT_EQ(commands["health_check"], (nlohmann::json{{"ok", true}, {"value", "ok"}}));
  for (const char* name : {"plugin:window|title", "plugin:app|version"}) {
    EXPECT_EQ(commands[name],
              (nlohmann::json{{"ok", false},
                              {"value", std::string("Command ") + name + " not allowed by ACL"}}));
  }

  // A loopback http page in a frame is refused even the program's own commands.
  EXPECT_EQ(report["foreign_frame"],
            (nlohmann::json{{"ok", false}, {"value", "Command health_check not allowed by ACL"}}));
}

}  // namespace
}  // namespace vordan::testing
