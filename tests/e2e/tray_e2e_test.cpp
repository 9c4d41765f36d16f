// The tray over a private session bus, with a minimal watcher run by the test.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/desktop_session.h"

namespace vordan::testing {
namespace {

using namespace std::chrono_literals;

const std::string kProgram = VORDAN_BINARY_DIR "/vordan-4417";
const std::string kWatcher = VORDAN_SOURCE_DIR "/tests/e2e/status_notifier_watcher.py";
// The UTF-8 bytes are written as escapes; the literal is split after \xa9 because a hex escape
// would otherwise also take the following "c" as a digit.
const std::string kTooltip =
    "Vordan-4417 \xe2\x80\x94 actif en arri\xc3\xa8re-plan (notifications nouvelles "
    "\xc3\xa9"
    "coles)";

// One entry per line without its newline; a last line with no newline still counts.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  // The search resumes one past each match, so overlapping occurrences are each counted.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Processes whose environment names this session's private folder: the program's children.
int processes_of_session(const std::string& root) {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    // Only numeric entries of /proc are processes.
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string env = read_file(entry.path().string() + "/environ");
    std::string cmdline = read_file(entry.path().string() + "/cmdline");
    // The session root may appear anywhere in the environment, not only in VORDAN_DATA_DIR; the
    // command line must also name server.js.
    if (env.find("VORDAN_DATA_DIR=") != std::string::npos && env.find(root) != std::string::npos &&
        cmdline.find("server.js") != std::string::npos) {
      ++n;
    }
  }
  return n;
}

// A desktop with the watcher running, and the program started hidden (as at logon) so that
// only the tray brings window "main" forward.
class TrayOnTheBus : public ::testing::Test {
 protected:
  void SetUp() override {
    // The watcher writes "ready", then a line per registered item, so its second line is the
    // tray's bus name.
    report_ = session_.root() + "/watcher-report";
    watcher_ = session_.start({"/usr/bin/python3", kWatcher, report_}, "watcher");
    ASSERT_TRUE(
        wait_until([&] { return read_file(report_).find("ready") != std::string::npos; }, 10s))
        << watcher_.stderr_text();
    // --autostart keeps "main" hidden, so any shown main window can only come from the tray.
    program_ = session_.start({kProgram, "--autostart"}, "program");
    ASSERT_TRUE(wait_until([&] { return lines_of(read_file(report_)).size() >= 2; }, 60s))
        << "the tray did not register\n"
        << program_.stderr_text();
    item_ = lines_of(read_file(report_))[1];
  }
  void TearDown() override {
    program_.stop();
    watcher_.stop();
  }

  std::string call(const std::string& path, const std::string& method,
                   const std::vector<std::string>& args = {}) {
    // "--" ends gdbus's own options, so arguments such as "-1" reach the method as values.
    std::vector<std::string> argv = {"gdbus",         "call", "--session", "--dest", item_,
                                     "--object-path", path,   "--method",  method,   "--"};
    argv.insert(argv.end(), args.begin(), args.end());
    return session_.run_command(argv);
  }
  std::string item_property(const std::string& name) {
    return call("/StatusNotifierItem", "org.freedesktop.DBus.Properties.Get",
                {"org.kde.StatusNotifierItem", name});
  }
  std::string menu_layout() {
    // Parent id 0 with depth -1 asks for the whole menu tree; "@as []" is a typed empty list of
    // property names, meaning all properties.
    return call("/MenuBar", "com.canonical.dbusmenu.GetLayout", {"0", "-1", "@as []"});
  }
  // The dbusmenu identifier of the item with this label.
  std::optional<std::string> menu_id_of(const std::string& label) {
    // The label goes into the pattern unescaped; [^}]* keeps the match inside one item's property
    // dictionary, and the first group is that item's numeric id.
    std::regex item("\\((\\d+), \\{[^}]*'label': <'" + label + "'>");
    std::smatch m;
    std::string layout = menu_layout();
    if (!std::regex_search(layout, m, item)) return std::nullopt;
    return m[1].str();
  }
  // The active window's id when it is maximized both ways.
  bool main_window_maximized_and_active() {
    std::string active = session_.run_command({"xprop", "-root", "_NET_ACTIVE_WINDOW"});
    std::smatch m;
    // The first hex number of the root's _NET_ACTIVE_WINDOW; 0x0 means no window is active.
    if (!std::regex_search(active, m, std::regex("0x[0-9a-f]+")) || m[0] == "0x0") return false;
    std::string state = session_.run_command({"xprop", "-id", m[0], "_NET_WM_STATE", "WM_NAME"});
    return state.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
           state.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos &&
           state.find("\"Vordan-4417\"") != std::string::npos;
  }

  DesktopSession session_;
  std::string report_;
  TestProcess watcher_;
  TestProcess program_;
  std::string item_;
};

TEST_F(TrayOnTheBus, RegistersWithItsIdentifierTooltipAndMenu) {
  EXPECT_TRUE(item_.starts_with("org.kde.StatusNotifierItem-")) << item_;
  EXPECT_NE(item_property("Id").find("<'vordan-tray'>"), std::string::npos);
  EXPECT_NE(item_property("ToolTip").find("'" + kTooltip + "'"), std::string::npos)
      << item_property("ToolTip");
  EXPECT_NE(item_property("ItemIsMenu").find("<false>"), std::string::npos);
  EXPECT_NE(item_property("Menu").find("'/MenuBar'"), std::string::npos);
  // 32 x 32 pixels, ARGB32.
  EXPECT_NE(item_property("IconPixmap").find("[(32, 32, [byte"), std::string::npos);

  std::string layout = menu_layout();
  size_t show = layout.find("'Afficher Vordan-4417'");
  size_t quit = layout.find("'Quitter Vordan-4417'");
  ASSERT_NE(show, std::string::npos) << layout;
  ASSERT_NE(quit, std::string::npos) << layout;
  // "Afficher" must come before "Quitter" in the layout.
  EXPECT_LT(show, quit);
}

TEST_F(TrayOnTheBus, ActivateShowsTheHiddenMainWindowMaximizedAndFocused) {
  // Before activation no maximized Vordan-4417 window is active, since the start was hidden.
  EXPECT_FALSE(main_window_maximized_and_active());
  // Activate takes x and y screen coordinates.
  call("/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate", {"10", "10"});
  EXPECT_TRUE(wait_until([&] { return main_window_maximized_and_active(); }, 10s));
  EXPECT_TRUE(program_.running());
}

TEST_F(TrayOnTheBus, MenuQuitEndsTheProgramWithExitCodeZero) {
  std::optional<std::string> quit = menu_id_of("Quitter Vordan-4417");
  ASSERT_TRUE(quit.has_value()) << menu_layout();
  std::string reply =
      call("/MenuBar", "com.canonical.dbusmenu.Event", {*quit, "clicked", "<0>", "0"});
  // The event's reply reaches the caller before the program ends.
  EXPECT_EQ(reply, "()\n");
  std::optional<int> status = program_.wait_for(15s);
  ASSERT_TRUE(status.has_value()) << "still running after quit";
  // The message names the signal when the program was killed rather than exiting.
  ASSERT_TRUE(WIFEXITED(*status)) << "signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

TEST_F(TrayOnTheBus, MenuQuitStopsTheLocalApiServerOnce) {
  std::optional<std::string> quit = menu_id_of("Quitter Vordan-4417");
  ASSERT_TRUE(quit.has_value()) << menu_layout();
  // The local API server runs beside the program until the quit.
  EXPECT_EQ(processes_of_session(session_.root()), 1);
  call("/MenuBar", "com.canonical.dbusmenu.Event", {*quit, "clicked", "<0>", "0"});
  std::optional<int> status = program_.wait_for(15s);
  ASSERT_TRUE(status.has_value()) << "still running after quit";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  // The program writes its log in the session's temporary folder.
  std::string log = read_file(session_.tmp_dir() + "/vordan-marlo-sidecar.log");
  EXPECT_EQ(count_of(log, "[lifecycle] local server child stopped"), 1u) << log;
  // After the quit no server.js process with this session's environment is left.
  EXPECT_EQ(processes_of_session(session_.root()), 0);
}

TEST(TrayWithoutBus, TheProgramStartsWithoutATrayAndWithoutATrace) {
  DesktopSession session(false);
  TestProcess program = session.start({kProgram}, "program");
  // Still running after 4 s means the missing bus did not end the program.
  EXPECT_FALSE(program.wait_for(4s).has_value()) << program.stderr_text();
  std::string err = program.stderr_text();
  // No tray-related word may appear in stderr, so a missing bus leaves no visible complaint.
  for (const char* word : {"tray", "Tray", "StatusNotifier", "dbusmenu", "icone"}) {
    EXPECT_EQ(err.find(word), std::string::npos) << err;
  }
  std::string log = read_file(session.tmp_dir() + "/vordan-marlo-sidecar.log");
  EXPECT_EQ(log.find("tray"), std::string::npos) << log;
  program.stop();
}

}  // namespace
}  // namespace vordan::testing
