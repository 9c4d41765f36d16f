// Where the real program writes when TMPDIR does not say: a lasting folder of the account's own
// in its cache folder, beside (never inside) the folders WebKit makes, whatever else a start
// comes with.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "support/desktop_session.h"

namespace vordan::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kProgram = VORDAN_BINARY_DIR "/vordan-4417";
const std::string kReachable = "[startup] sidecar started and port 3741 is reachable";

std::size_t count_lines(const std::string& text, const std::string& line) {
  std::size_t count = 0;
  std::istringstream in(text);
  for (std::string each; std::getline(in, each);) count += each == line;
  return count;
}

std::string mode_text(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return "missing";
  std::ostringstream text;
  text << std::oct << (status.st_mode & 07777);
  return text.str();
}

TEST(TempFolderE2e, WithoutTmpdirTheLogsLastInTheCacheFolderBesideWebKitsOwn) {
  DesktopSession session;
  const std::string ours = session.home_dir() + "/.cache/vordan-4417-temp";
  const std::string log = ours + "/vordan-marlo-sidecar.log";
  const std::string webkit_cache = session.home_dir() + "/.cache/vordan-4417";
  const std::string webkit_data = session.home_dir() + "/.local/share/vordan-4417";
  const std::string runtime_folder = session.environment()["XDG_RUNTIME_DIR"];

  // Each start runs until the local API server answered and WebKit has made its folders, then
  // ends by SIGTERM.
  const auto run_once = [&](const std::map<std::string, std::string>& env, std::size_t starts) {
    TestProcess program = session.start({kProgram}, "program-" + std::to_string(starts), env);
    const bool ready = wait_until(
        [&] {
          return (count_lines(read_file(log), kReachable) == starts && fs::exists(webkit_cache) &&
                  fs::exists(webkit_data)) ||
                 !program.running();
        },
        60s);
    program.signal(SIGTERM);
    EXPECT_TRUE(program.wait_for(20s).has_value()) << "still running after SIGTERM";
    EXPECT_TRUE(ready) << "start " << starts << ": log\n"
                       << read_file(log) << "stderr:\n"
                       << program.stderr_text();
    // No folder was refused, so nothing says where else it writes.
    EXPECT_EQ(program.stderr_text().find("vordan-4417: private folder"), std::string::npos)
        << program.stderr_text();
  };

  // A desktop session: its runtime folder is removed at logout, so it holds nothing of ours.
  run_once({{"TMPDIR", ""}}, 1);
  EXPECT_EQ(mode_text(ours), "700");
  EXPECT_TRUE(fs::is_regular_file(ours + "/vordan-local-api.log"));
  for (const char* name : {"vordan-marlo-sidecar.log", "vordan-local-api.log", "Vordan-4417"}) {
    EXPECT_FALSE(fs::exists(runtime_folder + "/" + name)) << name;
  }
  EXPECT_FALSE(fs::exists(webkit_cache + "/vordan-marlo-sidecar.log"));

  // su, ssh or cron: neither variable, after WebKit made its own folders. The same folder.
  run_once({{"TMPDIR", ""}, {"XDG_RUNTIME_DIR", ""}}, 2);
  EXPECT_EQ(mode_text(ours), "700");
  EXPECT_EQ(count_lines(read_file(log), kReachable), 2u) << read_file(log);
}

}  // namespace
}  // namespace vordan::testing
