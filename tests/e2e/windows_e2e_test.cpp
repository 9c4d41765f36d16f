// The two configured windows on a real desktop, and the pages they load through the asset scheme.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "context/application_context.h"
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
  int depth = 0;  // bits per pixel of the window's visual: 32 holds an alpha channel
};

Geometry geometry(const DesktopSession& session, const std::string& id) {
  const std::string info = session.run_command({"xwininfo", "-id", id});
  auto number = [&](const std::string& key) {
    const std::string v = after(info, key);
    return v.empty() ? -1 : std::stoi(v);
  };
  return {after(info, "Map State:"), number("Absolute upper-left X:"),
          number("Absolute upper-left Y:"), number("Width:"), number("Height:"), number("Depth:")};
}

std::string property(const DesktopSession& session, const std::string& id, const char* name) {
  return session.run_command({"xprop", "-id", id, name});
}

// _NET_WM_ICON as xprop prints it for the context's default window icon: width, height, then
// one ARGB number a pixel.
std::string expected_icon_property() {
  const platform::Result<context::ApplicationContext> ctx = context::build_application_context({});
  const context::IconBitmap& icon = *ctx->defaultWindowIcon;
  std::string text = "_NET_WM_ICON = " + std::to_string(icon.width) + ", " +
                     std::to_string(icon.height);
  for (std::size_t i = 0; i + 3 < icon.rgba.size(); i += 4) {
    const std::uint32_t argb = std::uint32_t{icon.rgba[i + 3]} << 24 |
                               std::uint32_t{icon.rgba[i]} << 16 |
                               std::uint32_t{icon.rgba[i + 1]} << 8 | icon.rgba[i + 2];
    text += ", " + std::to_string(argb);
  }
  return text + "\n";
}

std::string icon_property(const DesktopSession& session, const std::string& id) {
  return session.run_command({"xprop", "-id", id, "-notype", "-f", "_NET_WM_ICON", "32c",
                              "_NET_WM_ICON"});
}

TEST(WindowsE2e, BothWindowsExistAtStartWithTheirSettings) {
  DesktopSession session;
  TestProcess program = session.start({kProgram}, "program");
  std::map<std::string, std::string> windows;
  // The splash window is closed 1.6 s after the setup hook, too soon on a loaded machine to look
  // at it: as soon as the program has a window it is held still, and once both windows exist
  // the window manager maps the splash meanwhile and the test looks. A window the engine
  // destroys during a search can cut that search short, so what one search found is kept.
  ASSERT_TRUE(wait_until(
      [&] {
        if (!program.running()) return true;
        if (session.run_command({"xdotool", "search", "--pid", std::to_string(program.pid())})
                .empty()) {
          return false;
        }
        program.signal(SIGSTOP);
        windows.merge(windows_by_role(session, program.pid()));
        if (!windows.contains("splashscreen") || !windows.contains("main")) {
          program.signal(SIGCONT);
          return false;
        }
        const bool shown = wait_until(
            [&] { return geometry(session, windows["splashscreen"]).map_state == "IsViewable"; },
            3s);
        if (!shown) program.signal(SIGCONT);
        return shown;
      },
      60s))
      << program.stderr_text();
  ASSERT_TRUE(program.running()) << program.stderr_text();
  const std::string splash = windows["splashscreen"];
  const std::string main = windows["main"];
  // Both carry the context's default window icon, pixel for pixel.
  const std::string icon = expected_icon_property();
  EXPECT_EQ(icon_property(session, splash), icon);
  EXPECT_EQ(icon_property(session, main), icon);

  EXPECT_EQ(geometry(session, main).map_state, "IsUnMapped");
  const Geometry g = geometry(session, splash);
  EXPECT_EQ(g.width, 700);
  EXPECT_EQ(g.height, 400);
  // Centred on the session's 1920 x 1080 screen.
  EXPECT_NEAR(g.x, (1920 - 700) / 2, 2);
  EXPECT_NEAR(g.y, (1080 - 400) / 2, 2);
  // Transparent: the splash window has the screen's visual with alpha, "main" the plain one.
  EXPECT_EQ(g.depth, 32);
  EXPECT_EQ(geometry(session, main).depth, 24);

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

  program.signal(SIGCONT);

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

// The script elements of a page that carry no "src" (the test client's tags are plain).
std::size_t inline_script_count(const std::string& path) {
  std::ifstream in(path);
  const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t count = 0;
  for (std::size_t at = html.find("<script"); at != std::string::npos;
       at = html.find("<script", at + 1)) {
    if (html.substr(at, html.find('>', at) - at).find(" src=") == std::string::npos) ++count;
  }
  return count;
}

TEST(AssetSchemeE2e, PagesLoadFromTheBundleUnderThePolicy) {
  // The splash window lasts 1.6 s; a loaded machine can take longer to start the engine's process
  // for its page, which then never runs. A page that does not work fails every run, so a run
  // without the splash page's note is tried again, a few times at most.
  std::optional<nlohmann::json> found;
  std::string program_stderr;
  for (int attempt = 0; attempt < 3; ++attempt) {
    TestClientRun run;
    ASSERT_TRUE(run.start());
    found = run.report("asset-report.json");
    run.stop();
    program_stderr = run.program_stderr();
    if (!found) break;
    if ((*found)["splash"].is_object() && (*found)["splash_commands"].is_object()) break;
  }
  ASSERT_TRUE(found) << program_stderr;
  const nlohmann::json& report = *found;
  SCOPED_TRACE(report.dump(2));

  EXPECT_EQ(report["location"], "vordan://localhost/index.html");
  EXPECT_TRUE(report["withNonce"]);
  EXPECT_FALSE(report["withoutNonce"]);
  EXPECT_TRUE(report["byDigest"]);
  EXPECT_TRUE(report["moduleRan"]);
  EXPECT_EQ(report["violations"], nlohmann::json::array({"script-src-elem"}));

  // The start page with the policy: twelve directives, script-src with 'self', one nonce for the
  // page's one placeholder, the digests of the client's script files, then those of the page's
  // own inline scripts.
  const nlohmann::json& index = report["index"];
  EXPECT_EQ(index["status"], 200);
  EXPECT_EQ(index["type"], "text/html; charset=utf-8");
  ASSERT_TRUE(index["csp"].is_string());
  const auto policy = directives(index["csp"]);
  EXPECT_EQ(policy.size(), 12u);
  const std::vector<std::string> script_src = policy.at("script-src");
  std::size_t scripts = 0;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(VORDAN_SOURCE_DIR "/tests/e2e/web/client")) {
    if (entry.path().extension() == ".js") ++scripts;
  }
  const std::size_t inline_scripts =
      inline_script_count(VORDAN_SOURCE_DIR "/tests/e2e/web/client/index.html");
  ASSERT_EQ(script_src.size(), 2 + scripts + inline_scripts);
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
  EXPECT_EQ(report["semicolon"]["text"], "fichier au nom avec un point-virgule\n");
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
