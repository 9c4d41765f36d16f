// The shipped stand-in server, run directly with node, against files another account could have
// planted: its log and its data folder. It must judge a data folder as the runtime does.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "local_api/data_dir.h"
#include "local_api/port_probe.h"
#include "platform/os/process.h"
#include "process/scratch_folder.h"
#include "support/saved_variables.h"

namespace vordan::testing {
namespace {

namespace fs = std::filesystem;
namespace os = platform::os;

// Only root can hand a path to another owner; for other users this returns false and the case is
// reported as skipped. lchown changes a link itself, not its target.
bool give_away(const std::string& path) {
  return geteuid() == 0 && lchown(path.c_str(), 65534, 65534) == 0;
}

class LocalApiServer : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp());
    // The sticky, world-writable mode makes the folder shared, which is where another account
    // could already have put a file at the log path.
    chmod(tmp().c_str(), 01777);  // shared, as /tmp is
  }
  void TearDown() override { stop(); }

  std::string tmp() const { return scratch_ / "tmp"; }
  std::string log_path() const { return tmp() + "/vordan-local-api.log"; }

  // Runs the repository's server.js under the system's node, passing the data folder and the log
  // path through the environment, with all three standard streams null. The child is kept for stop
  // and runs_until.
  void start(const std::string& data_dir) {
    os::Command command = os::new_command(fs::canonical("/usr/bin/node").string());
    os::add_command_arg(command, std::string(VORDAN_SOURCE_DIR) + "/local-api/server.js");
    os::set_command_env(command, "VORDAN_DATA_DIR", data_dir);
    os::set_command_env(command, "VORDAN_LOCAL_API_LOG", log_path());
    os::set_child_stdin(command, os::Stdio::null);
    os::set_child_stdout(command, os::Stdio::null);
    os::set_child_stderr(command, os::Stdio::null);
    platform::Result<os::Child> child = os::spawn_process(command);
    ASSERT_TRUE(child.has_value()) << child.error().message;
    child_ = std::move(*child);
  }
  // Does nothing when no child is held, so TearDown after the test's own stop, or after runs_until
  // saw the end, adds nothing.
  void stop() {
    if (!child_) return;
    (void)os::kill_process(*child_, 1);
    (void)os::wait_process(*child_);
    child_.reset();
  }
  // Waits until `ready` holds while the server runs (true), or the server has ended (false).
  bool runs_until(const std::function<bool()>& ready) {
    // Each 10 ms pass checks `ready` before looking for an end. An ended child records its exit
    // code and clears child_, so a later stop does nothing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (ready()) return true;
      platform::Result<std::optional<os::ExitStatus>> ended = os::try_wait_process(*child_);
      if (ended && *ended) {
        exit_code_ = (*ended)->code();
        child_.reset();
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Running for the full 10 s with neither outcome counts as a failure of its own.
    ADD_FAILURE() << "the server neither got ready nor ended";
    return false;
  }

  SavedVariables saved_{"TMPDIR"};
  ScratchFolder scratch_;
  std::optional<os::Child> child_;
  std::optional<int> exit_code_;
};

TEST_F(LocalApiServer, APlantedLogIsLeftAloneAndNeverHoldsTheServerUp) {
  // The server listens on this fixed port, so a listener already there would make the readiness
  // checks below answer for the wrong process.
  if (local_api::local_api_port_open()) GTEST_SKIP() << "port 3741 is taken on this machine";
  const std::string victim = scratch_ / "victim";
  write_all(victim, "keep\n");
  struct Case {
    const char* label;
    std::function<bool()> plant;  // false: cannot be set up here
  };
  // The planted log is either a symlink to victim, a FIFO that would block a writer, or a file
  // owned by another account; the last one can be set up only as root.
  const std::vector<Case> cases = {
      {"a link to another file", [&] { return symlink(victim.c_str(), log_path().c_str()) == 0; }},
      {"a FIFO nobody reads", [&] { return mkfifo(log_path().c_str(), 0600) == 0; }},
      {"a file of another account",
       [&] {
         write_all(log_path(), "theirs\n");
         return give_away(log_path());
       }},
  };
  for (const Case& c : cases) {
    // Each case starts with nothing at the log path, so one plant does not carry into the next
    // case.
    fs::remove(log_path());
    if (!c.plant()) {
      std::cout << "skipped, needs root: " << c.label << "\n";
      continue;
    }
    start(scratch_ / "data/Vordan-4417");
    // Readiness is the open port, so a server that stalls on the planted log or ends because of it
    // fails here.
    EXPECT_TRUE(runs_until([] { return local_api::local_api_port_open(); })) << c.label;
    stop();
    EXPECT_EQ(read_all(victim), "keep\n") << c.label;
    // symlink_status does not follow links, so only the planted foreign file is checked for
    // untouched content; the link and the FIFO are not regular files.
    if (fs::is_regular_file(fs::symlink_status(log_path()))) {
      EXPECT_EQ(read_all(log_path()), "theirs\n") << c.label;
    }
  }

  // Its own log: created private, one line per event.
  fs::remove(log_path());
  start(scratch_ / "data/Vordan-4417");
  EXPECT_TRUE(runs_until([&] {
    return read_all(log_path()).find("listening on 127.0.0.1:3741") != std::string::npos;
  }));
  stop();
  // A log the server creates itself must be readable and writable by its owner only.
  EXPECT_EQ(mode_of(log_path()), 0600u);
}

// For each way a data folder can be found, the runtime's verdict and the server's agree: the
// server writes its token there exactly when the runtime would read it.
TEST_F(LocalApiServer, JudgesADataFolderAsTheRuntimeDoes) {
  // The runtime's own verdict, taken in this process, must look in the same sticky temporary
  // folder the server gets.
  ScopedVariable tmpdir("TMPDIR", tmp());
  const std::string in_tmp = tmp() + "/Vordan-4417";
  const std::string roaming = scratch_ / "roaming/Vordan-4417";
  const std::string elsewhere = scratch_ / "elsewhere";
  fs::create_directories(scratch_ / "roaming");
  struct Case {
    const char* label;
    std::string folder;
    std::function<bool()> plant;  // false: cannot be set up here
    bool accepted;
  };
  // Returns a plant step that creates elsewhere with the given mode; it captures elsewhere by
  // reference, which outlives the whole loop.
  auto own_folder = [&](mode_t mode) {
    return [&elsewhere, mode] {
      fs::create_directories(elsewhere);
      return chmod(elsewhere.c_str(), mode) == 0;
    };
  };
  // The plant step puts a directory symlink at `at` pointing to elsewhere. When `foreign`, it then
  // gives elsewhere to another account, which needs root.
  auto link_to_elsewhere = [&](const std::string& at, mode_t mode, bool foreign) {
    return [&elsewhere, at, mode, foreign, own = own_folder(mode)] {
      if (!own()) return false;
      fs::create_directory_symlink(elsewhere, at);
      return !foreign || give_away(elsewhere);
    };
  };
  // The plant step moves elsewhere itself to `at`, so a real folder with that mode, and with
  // another owner when `foreign`, sits there.
  auto renamed_elsewhere = [&](const std::string& at, mode_t mode, bool foreign) {
    return [&elsewhere, at, mode, foreign, own = own_folder(mode)] {
      if (!own()) return false;
      fs::rename(elsewhere, at);
      return !foreign || give_away(at);
    };
  };
  // In the sticky temporary folder, only a missing folder or a private folder of one's own is
  // accepted. Under the application-data folder, a link to one's own 0755 folder is also accepted,
  // and anything owned by another account is refused.
  const std::vector<Case> cases = {
      {"missing in the temporary folder", in_tmp, [] { return true; }, true},
      {"private in the temporary folder", in_tmp, renamed_elsewhere(in_tmp, 0700, false), true},
      {"a link in the temporary folder", in_tmp, link_to_elsewhere(in_tmp, 0700, false), false},
      {"open in the temporary folder", in_tmp, renamed_elsewhere(in_tmp, 0777, false), false},
      {"another account's in the temporary folder", in_tmp, renamed_elsewhere(in_tmp, 0700, true),
       false},
      {"missing in the application-data folder", roaming, [] { return true; }, true},
      {"a link of the account's own elsewhere", roaming, link_to_elsewhere(roaming, 0755, false),
       true},
      {"a link to another account's folder", roaming, link_to_elsewhere(roaming, 0700, true),
       false},
      {"another account's in the application-data folder", roaming,
       renamed_elsewhere(roaming, 0700, true), false},
  };
  for (const Case& c : cases) {
    // remove_all on a symlink removes the link and not its target, so each case starts with none
    // of the three paths present.
    for (const std::string& path : {in_tmp, roaming, elsewhere}) fs::remove_all(path);
    if (!c.plant()) {
      std::cout << "skipped, needs root: " << c.label << "\n";
      continue;
    }
    // The runtime accepts when create_data_folder succeeds at the path; the server accepts when
    // its token file appears there.
    const bool runtime = local_api::create_data_folder(c.folder).has_value();
    EXPECT_EQ(runtime, c.accepted) << c.label;
    const std::string token = c.folder + "/local-api.token";
    start(c.folder);
    const bool written = runs_until([&] { return fs::exists(token); });
    stop();
    EXPECT_EQ(written, c.accepted) << c.label;
    if (!written) {
      // A refused folder makes the server end with code 3, and no token may have been written
      // through a link into elsewhere.
      EXPECT_EQ(exit_code_, 3) << c.label;
      EXPECT_FALSE(fs::exists(elsewhere + "/local-api.token")) << c.label;
    } else {
      // canonical follows an accepted link, so the mode checked is that of the real folder, and it
      // must be 0700 even for the folder planted as 0755.
      EXPECT_EQ(mode_of(fs::canonical(c.folder).string()), 0700u) << c.label;
    }
  }
}

}  // namespace
}  // namespace vordan::testing
