// The program twice in one desktop session: the second start is relayed to the first and ends;
// closing "main" only hides it. Windows are observed with xprop/xwininfo, the bus with gdbus.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/desktop_session.h"

namespace vordan::testing {
namespace {

using namespace std::chrono_literals;

const std::string kProgram = VORDAN_BINARY_DIR "/vordan-4417";
const std::string kBusName = "vordan.qmv.start";

// GET /health on the local API endpoint; the whole answer, "" when nothing answers.
std::string local_api_health() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(3741);
  std::string answer;
  const std::string request = "GET /health HTTP/1.0\r\n\r\n";
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) > 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, n);
  }
  close(fd);
  return answer;
}

size_t count_lines(const std::string& text, const std::string& line) {
  size_t count = 0;
  for (size_t at = text.find(line + "\n"); at != std::string::npos;
       at = text.find(line + "\n", at + 1)) {
    if (at == 0 || text[at - 1] == '\n') ++count;
  }
  return count;
}

class SecondStart : public ::testing::Test {
 protected:
  explicit SecondStart(WindowManager window_manager = WindowManager::openbox)
      : session_(true, window_manager) {}

  bool name_owned() const {
    return session_
               .run_command({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                             "--object-path", "/org/freedesktop/DBus", "--method",
                             "org.freedesktop.DBus.NameHasOwner", kBusName})
               .find("true") != std::string::npos;
  }

  // Starts the first instance as at logon (so the delayed start never shows "main") and waits
  // until it owns the name and its delayed start is over: the splash has come and gone. (Its
  // 1.6 s on screen can fall between two looks on a loaded machine; the spy sees it all the same.)
  void start_first() {
    ShownWindowsLog shown(session_);
    first_ = session_.start({kProgram, "--autostart"}, "first");
    ASSERT_TRUE(wait_until([&] { return name_owned(); }, 30s)) << first_.stderr_text();
    std::size_t at = 0;
    ASSERT_TRUE(shown.wait_for(0, [](const auto& ids) { return !ids.empty(); }, 30s, &at))
        << "no splash";
    ASSERT_TRUE(shown.wait_for(at, [](const auto& ids) { return ids.empty(); }, 30s))
        << "the splash stays";
    std::this_thread::sleep_for(1s);  // past the focus request of the delayed start
  }

  // Runs a second start to its end; its wait status.
  int second_start(std::vector<std::string> argv, std::chrono::milliseconds limit = 20s,
                   std::map<std::string, std::string> env = {}) {
    static int counter = 0;
    TestProcess second = session_.start(argv, "second-" + std::to_string(++counter), env);
    std::optional<int> status = second.wait_for(limit);
    if (!status) {
      ADD_FAILURE() << "second start still running";
      second.stop();
      return -1;
    }
    last_stderr_ = second.stderr_text();
    return *status;
  }

  std::vector<std::string> visible_windows() const {
    std::istringstream out(
        session_.run_command({"xdotool", "search", "--onlyvisible", "--name", "^Vordan-4417$"}));
    std::vector<std::string> ids;
    for (std::string id; out >> id;) ids.push_back(id);
    return ids;
  }

  std::string active_window() const {
    std::string text = session_.run_command({"xdotool", "getactivewindow"});
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }

  bool maximized(const std::string& id) const {
    const std::string state = session_.run_command({"xprop", "-id", id, "_NET_WM_STATE"});
    return state.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
           state.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
  }

  bool mapped(const std::string& id) const {
    return session_.run_command({"xwininfo", "-id", id}).find("IsViewable") != std::string::npos;
  }

  // Shows "main" through a second start and gives its window id.
  std::string bring_main_forward() {
    EXPECT_EQ(second_start({kProgram}), 0) << last_stderr_;
    std::string id;
    EXPECT_TRUE(wait_until(
        [&] {
          id = active_window();
          return !id.empty() && maximized(id) && mapped(id);
        },
        10s))
        << "main not brought forward";
    return id;
  }

  void TearDown() override {
    if (first_.pid() > 0 && first_.running()) {
      first_.signal(SIGCONT);
      first_.stop();
    }
  }

  DesktopSession session_;
  TestProcess first_;
  std::string last_stderr_;
};

TEST_F(SecondStart, ExitsWithZeroAndBringsMainForwardMaximizedAndFocused) {
  start_first();
  ASSERT_TRUE(visible_windows().empty());  // "main" stays hidden after a start at logon
  const std::string main = bring_main_forward();
  EXPECT_EQ(visible_windows().size(), 1u);
  EXPECT_TRUE(first_.running());
  // Nothing of the second start reached the screen.
  EXPECT_TRUE(last_stderr_.empty()) << last_stderr_;
}

TEST_F(SecondStart, ClosingMainHidesItAndASecondStartShowsTheSameWindowAgain) {
  start_first();
  const std::string main = bring_main_forward();
  session_.run_command({"wmctrl", "-i", "-c", main});
  ASSERT_TRUE(wait_until([&] { return !mapped(main); }, 10s)) << "main still shown";
  EXPECT_FALSE(first_.wait_for(1s).has_value()) << "closing main ended the program";

  // A start at logon while the program runs changes nothing.
  EXPECT_EQ(second_start({kProgram, "--autostart"}), 0) << last_stderr_;
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(mapped(main));

  EXPECT_EQ(bring_main_forward(), main);
}

TEST_F(SecondStart, AnyArgumentListIsRelayedWithoutHarmingTheRunningInstance) {
  start_first();
  std::vector<std::string> argv = {kProgram, "with blanks  inside", std::string("\xff\xfe\x80", 3),
                                   "",       "--autostart\xff",     "\t\n"};
  for (int i = 0; i < 1000; ++i) argv.push_back("argument-" + std::to_string(i));
  argv.push_back(std::string(64 * 1024, 'x'));
  EXPECT_EQ(second_start(argv), 0) << last_stderr_;
  EXPECT_TRUE(first_.running());
  // The list carried no exact "--autostart", so the window came forward; later starts still work.
  bring_main_forward();
  EXPECT_TRUE(first_.running());
}

TEST_F(SecondStart, GivesUpAfterABoundedWaitWhenTheFirstInstanceIsFrozen) {
  start_first();
  first_.signal(SIGSTOP);
  const auto started = std::chrono::steady_clock::now();
  const int status = second_start({kProgram}, 40s);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(last_stderr_.find("the running instance did not answer"), std::string::npos)
      << last_stderr_;
  EXPECT_LT(took, 30s);
  first_.signal(SIGCONT);
  EXPECT_TRUE(first_.running());
  // Once it runs again, so do second starts.
  bring_main_forward();
}

// The shipped server, started by the program from its staged folder beside the binary.
TEST_F(SecondStart, ShippedServerAnswersAndOutlivesClosingMainUntilTheProgramEnds) {
  if (!local_api_health().empty()) GTEST_SKIP() << "port 3741 is taken on this machine";
  start_first();
  const std::string log_path = session_.tmp_dir() + "/vordan-marlo-sidecar.log";
  if (!wait_until([&] { return read_file(log_path).find("[startup] ") != std::string::npos; },
                  10s)) {
    GTEST_SKIP() << "this build's setup hook does not start the local API server";
  }
  ASSERT_TRUE(wait_until(
      [&] {
        return read_file(log_path).find("[startup] sidecar started and port 3741 is reachable\n") !=
               std::string::npos;
      },
      20s))
      << read_file(log_path);
  EXPECT_TRUE(local_api_health().starts_with("HTTP/1.1 200")) << local_api_health();
  const std::string data_dir = session_.home_dir() + "/.local/share/Vordan-4417";
  struct stat info {};
  ASSERT_EQ(stat((data_dir + "/local-api.token").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const std::string main = bring_main_forward();
  session_.run_command({"wmctrl", "-i", "-c", main});
  ASSERT_TRUE(wait_until([&] { return !mapped(main); }, 10s));
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(first_.running());
  EXPECT_TRUE(local_api_health().starts_with("HTTP/1.1 200"));

  first_.signal(SIGTERM);
  std::optional<int> status = first_.wait_for(15s);
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(count_lines(read_file(log_path), "[lifecycle] local server child stopped"), 1u)
      << read_file(log_path);
  EXPECT_EQ(local_api_health(), "");
}

// mutter refuses a window the focus for a time older than the user's last action, so only the
// time of the action that made the second start brings "main" forward there.
class SecondStartUnderMutter : public SecondStart {
 protected:
  SecondStartUnderMutter() : SecondStart(WindowManager::mutter) {}

  // A window of another program that the user has just clicked into (xmessage: on every desktop
  // the tests run on).
  void work_in_another_window() {
    other_ = session_.start({"xmessage", "-geometry", "400x200+40+40", "autre programme"},
                            "other");
    std::string id;
    ASSERT_TRUE(wait_until(
        [&] {
          id = session_.run_command({"xdotool", "search", "--onlyvisible", "--name", "^xmessage$"});
          return !id.empty();
        },
        20s));
    id.erase(id.find('\n'));
    other_id_ = id;
    session_.run_command({"xdotool", "mousemove", "200", "60", "click", "1"});
    ASSERT_TRUE(wait_until([&] { return active_window() == other_id_; }, 10s))
        << "the other window did not take the focus";
    // As a GTK or Qt program does, it notes the time of that last action where mutter reads it.
    session_.run_command({"xprop", "-id", other_id_, "-f", "_NET_WM_USER_TIME", "32c", "-set",
                          "_NET_WM_USER_TIME", std::to_string(session_.server_time())});
  }

  // A start as a launcher makes it, with the startup-notification id of the user's action.
  int launched_at(std::uint32_t time) {
    const std::string id = "vordan-e2e-launch_TIME" + std::to_string(time);
    return second_start({kProgram}, 20s, {{"DESKTOP_STARTUP_ID", id}});
  }

  std::string main_window() const {
    for (const std::string& id : visible_windows()) return id;
    return "";
  }

  TestProcess other_;
  std::string other_id_;
};

TEST_F(SecondStartUnderMutter, ALaunchAfterTheUsersLastActionBringsMainForward) {
  start_first();
  work_in_another_window();
  const std::uint32_t launched = session_.server_time();
  EXPECT_EQ(launched_at(launched), 0) << last_stderr_;
  std::string id;
  EXPECT_TRUE(wait_until(
      [&] {
        id = active_window();
        return !id.empty() && id != other_id_ && maximized(id) && mapped(id);
      },
      10s))
      << "main not brought forward";
  EXPECT_EQ(id, main_window());
}

TEST_F(SecondStartUnderMutter, MainIsPresentedWithTheLaunchTimeNotTheCurrentTime) {
  start_first();
  const std::uint32_t before_the_click = session_.server_time();
  work_in_another_window();
  // A launch older than the user's last action must not take the focus from that window.
  EXPECT_EQ(launched_at(before_the_click), 0) << last_stderr_;
  ASSERT_TRUE(wait_until([&] { return !main_window().empty(); }, 10s)) << "main not shown";
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(active_window(), other_id_);
  // A launch after it does.
  EXPECT_EQ(launched_at(session_.server_time()), 0) << last_stderr_;
  EXPECT_TRUE(wait_until([&] { return active_window() == main_window(); }, 10s));
}

TEST(SecondStartWithoutBus, EveryStartRunsAlone) {
  DesktopSession session(/*with_bus=*/false);
  TestProcess first = session.start({kProgram}, "first");
  TestProcess second = session.start({kProgram}, "second");
  EXPECT_FALSE(first.wait_for(3s).has_value()) << first.stderr_text();
  EXPECT_FALSE(second.wait_for(100ms).has_value()) << second.stderr_text();
  first.stop();
  second.stop();
}

}  // namespace
}  // namespace vordan::testing
