// A window whose web process ends gets a new one and its page again, in the program built with
// the test web client: its start page saves a channel report each time it loads, which shows
// that the page is back and answers commands.
#include <dirent.h>
#include <signal.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/desktop_session.h"
#include "test_client_run.h"

namespace vordan::testing {
namespace {

using namespace std::chrono_literals;

// The parent and command name of a process; false when it is gone.
bool read_stat(pid_t pid, pid_t& parent, std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(in, text)) return false;
  const auto open = text.find('(');
  const auto close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return false;
  name = text.substr(open + 1, close - open - 1);
  std::istringstream rest(text.substr(close + 2));
  char state = 0;
  return static_cast<bool>(rest >> state >> parent);
}

// The web processes below `root` (the engine starts them inside its sandbox, a few levels down).
std::vector<pid_t> web_processes_below(pid_t root) {
  std::vector<pid_t> pids, parents;
  std::vector<std::string> names;
  if (DIR* dir = opendir("/proc")) {
    while (dirent* entry = readdir(dir)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
      pid_t parent = 0;
      std::string name;
      if (pid > 0 && read_stat(pid, parent, name)) {
        pids.push_back(pid);
        parents.push_back(parent);
        names.push_back(name);
      }
    }
    closedir(dir);
  }
  std::set<pid_t> below = {root};
  for (bool grew = true; grew;) {
    grew = false;
    for (std::size_t i = 0; i < pids.size(); ++i) {
      if (below.count(parents[i]) && below.insert(pids[i]).second) grew = true;
    }
  }
  std::vector<pid_t> found;
  for (std::size_t i = 0; i < pids.size(); ++i) {
    if (pids[i] != root && below.count(pids[i]) && names[i].starts_with("WebKitWebProces")) {
      found.push_back(pids[i]);
    }
  }
  return found;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(WebProcessEnd, MainGetsItsPageBackTwiceThenStopsAtTheThirdEndWithinAMinute) {
  TestClientRun run;
  ASSERT_TRUE(run.start());
  ASSERT_TRUE(run.report("channel-report.json")) << run.program_stderr();
  // The splash window has gone by the time "main" has saved its report; its process with it.
  const std::string log_path = run.session().tmp_dir() + "/vordan-marlo-sidecar.log";
  const std::string reloaded = "[webview] web process of window main crashed; page reloaded\n";
  const std::string given_up =
      "[webview] web process of window main crashed; 3 ends within a minute, page not reloaded "
      "again\n";

  for (int end = 1; end <= 3; ++end) {
    SCOPED_TRACE("end " + std::to_string(end));
    std::vector<pid_t> web = web_processes_below(run.program().pid());
    ASSERT_FALSE(web.empty());
    for (pid_t pid : web) kill(pid, SIGKILL);
    const std::string line = end < 3 ? reloaded : given_up;
    const std::size_t expected = end < 3 ? static_cast<std::size_t>(end) : 1;
    EXPECT_TRUE(wait_until([&] { return count_of(read_file(log_path), line) == expected; }, 10s))
        << read_file(log_path);
    if (end < 3) {
      // The reloaded page runs its scenarios again and saves the next report of the series.
      const std::string again = "channel-report (" + std::to_string(end) + ").json";
      EXPECT_TRUE(run.report(again, 30s)) << again << "\n" << run.program_stderr();
    }
  }
  // Given up, not ended: the program and "main" stay, with no further page.
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(run.program().running());
  EXPECT_FALSE(
      std::filesystem::exists(run.session().home_dir() + "/Downloads/channel-report (3).json"));
  EXPECT_EQ(count_of(read_file(log_path), reloaded), 2u);
}

}  // namespace
}  // namespace vordan::testing
