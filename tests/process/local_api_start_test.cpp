// The start sequence against real fixture servers: the exact log lines in order, the timing of
// the port wait and what the child is given.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "local_api/data_dir.h"
#include "local_api/local_api_child.h"
#include "local_api/stop.h"
#include "process/local_api_fixture.h"

namespace vordan::testing {
namespace {

using local_api::collect_local_api_candidates;
using local_api::LocalApiCandidate;
using local_api::start_local_api;
using Lines = std::vector<std::string>;

// The tests compare whole logs against these exact texts, so any change in wording fails them.
const std::string kSkip = "[startup] sidecar skip (debug or already running)";
const std::string kSpawnFailed = "[startup] spawn failed for candidate";
const std::string kExitedAtOnce = "[startup] sidecar exited immediately";
const std::string kStillRunning =
    "[startup] sidecar still running after timeout, keeping process alive";
const std::string kNoCandidate = "[startup] no valid sidecar candidate found";
const std::string kFallbackOff = "[startup] release mode: fallback launcher disabled";
const std::string kStopped = "[lifecycle] local server child stopped";

// Adds the lines that name the fixture's port, and the path of the shell's diagnostic log that
// LogWatcher follows.
class LocalApiStart : public LocalApiFixture {
 protected:
  std::string reachable() const {
    return "[startup] sidecar started and port " + std::to_string(settings_.port) + " is reachable";
  }
  std::string exited_before_port() const {
    return "[startup] sidecar exited before opening port " + std::to_string(settings_.port);
  }
  std::string log_path() const { return tmp() + "/" + std::string(diagnostic_log::SHELL_LOG_FILE); }
};

// A listener already on the port makes the start skip everything: no candidate line, no held
// child, and not even the data folder is created.
TEST_F(LocalApiStart, PortAlreadyOpenLogsOnlyTheSkipLine) {
  LoopbackListener busy(settings_.port);
  ASSERT_TRUE(busy.ok());
  install(1, NodeKind::shell_script, "exit 0\n");
  start_local_api(shell_->handle(), settings_);
  EXPECT_EQ(log_lines(), Lines{kSkip});
  EXPECT_EQ(held(), nullptr);
  EXPECT_FALSE(fs::exists(data_dir()));
}

// With none of the six places installed, nothing is spawned and only the two closing lines appear.
TEST_F(LocalApiStart, NoInstallationLogsTheTwoClosingLinesOnly) {
  start_local_api(shell_->handle(), settings_);
  EXPECT_EQ(log_lines(), (Lines{kNoCandidate, kFallbackOff}));
  EXPECT_EQ(held(), nullptr);
}

TEST_F(LocalApiStart, CandidatesAreTriedInOrderAfterServersThatExitAtOnce) {
  // A folder with server.js but no node is not listed as a candidate, so it gets no candidate line
  // at all.
  install(1, NodeKind::missing);  // server.js without node: not a candidate
  // Candidates 2 to 6 each exit at once with code 3, so each is logged and then passed over in
  // turn.
  for (int n = 2; n <= 6; ++n) install(n, NodeKind::shell_script, "exit 3\n");
  start_local_api(shell_->handle(), settings_);
  Lines expected;
  for (int n = 2; n <= 6; ++n) {
    expected.push_back(candidate_line(n));
    expected.push_back(kExitedAtOnce);
  }
  expected.push_back(kNoCandidate);
  expected.push_back(kFallbackOff);
  EXPECT_EQ(log_lines(), expected);
  EXPECT_EQ(held(), nullptr);
}

TEST_F(LocalApiStart, ANodeThatIsAFolderFailsToSpawnAndTheNextIsTried) {
  // A folder named node exists, which makes it a candidate, but it cannot be run, so the spawn
  // fails and candidate 2 follows.
  install(1, NodeKind::folder);
  install(2, NodeKind::shell_script, "exit 0\n");
  start_local_api(shell_->handle(), settings_);
  EXPECT_EQ(log_lines(), (Lines{candidate_line(1), kSpawnFailed, candidate_line(2), kExitedAtOnce,
                                kNoCandidate, kFallbackOff}));
}

TEST_F(LocalApiStart, HeldChildEndsTheSequence) {
  // Candidate 1 opens the port at once and is held. Candidate 2 is installed but never logged,
  // because holding a child ends the sequence.
  install(1, NodeKind::node_link, node_server(0, -1));
  install(2, NodeKind::shell_script, "exit 0\n");
  start_local_api(shell_->handle(), settings_);
  EXPECT_EQ(log_lines(), (Lines{candidate_line(1), reachable()}));
  ASSERT_NE(held(), nullptr);
  // Stopping the held child appends the stop line as the log's last.
  local_api::stop_local_api(*held());
  EXPECT_EQ(log_lines().back(), kStopped);
}

TEST_F(LocalApiStart, PortOpenedAfterTwoSecondsIsSeenWithinAboutOneProbeInterval) {
  const std::string marker = path("listening");
  // The server waits 2000 ms, then listens and writes the marker, so the test measures from when
  // the port really opened.
  install(1, NodeKind::node_link, node_server(2000, -1, marker));
  // Both watchers are built just before the start, so their times share nearly the same origin and
  // can be compared.
  LogWatcher port(marker);
  LogWatcher watcher(log_path());
  start_local_api(shell_->handle(), settings_);
  // A stopped watcher polls once more before its thread ends, so the start's last line is noted.
  watcher.stop();
  // The server notes that it listens just after the port opens, which a loaded machine can put
  // after the probe that saw it.
  for (int waited = 0; port.seen_at("listening") < 0 && waited < 2000; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  port.stop();
  EXPECT_EQ(log_lines(), (Lines{candidate_line(1), reachable()}));
  // The port opens 2 s after the spawn plus Node's own start, which a loaded machine stretches;
  // from the moment it is open, the next probe sees it.
  const double opened = port.seen_at("listening");
  const double seen = watcher.seen_at(reachable());
  // The port cannot open earlier than the 2000 ms the server waits before listening.
  ASSERT_GE(opened, 2.0);
  // The 0.05 s of slack covers a marker written just after the probe that already saw the port.
  EXPECT_GE(seen, opened - 0.05);
  // One probe interval of 0.15 s plus 0.5 s for a loaded machine.
  EXPECT_LE(seen, opened + 0.15 + 0.5);
  ASSERT_NE(held(), nullptr);
}

TEST_F(LocalApiStart, ServerThatNeverOpensThePortIsHeldAfterTheHundredthProbe) {
  // Never opens the port and never ends, so the start runs every probe and then keeps the child.
  install(1, NodeKind::node_link, node_server(-1, -1));
  LogWatcher watcher(log_path());
  start_local_api(shell_->handle(), settings_);
  watcher.stop();
  EXPECT_EQ(log_lines(), (Lines{candidate_line(1), kStillRunning}));
  // 600 ms of settling, then 100 probes with 150 ms after each.
  EXPECT_GE(watcher.seen_at(kStillRunning), 15.6);
  EXPECT_LE(watcher.seen_at(kStillRunning), 18.0);
  ASSERT_NE(held(), nullptr);
  local_api::stop_local_api(*held());
  EXPECT_EQ(log_lines().back(), kStopped);
}

TEST_F(LocalApiStart, ServerThatEndsAfterFiveSecondsIsReportedOnlyAfterTheHundredthProbe) {
  // Ends after 5 s without ever opening the port; its end is reported only once the probes run
  // out.
  install(1, NodeKind::node_link, node_server(-1, 5000));
  LogWatcher watcher(log_path());
  start_local_api(shell_->handle(), settings_);
  watcher.stop();
  EXPECT_EQ(log_lines(),
            (Lines{candidate_line(1), exited_before_port(), kNoCandidate, kFallbackOff}));
  // Reported at 15.6 s or later rather than at 5 s, so an ended child does not cut the probe run
  // short.
  EXPECT_GE(watcher.seen_at(exited_before_port()), 15.6);
  EXPECT_EQ(held(), nullptr);
}

TEST_F(LocalApiStart, AnotherListenerOnThePortCountsEvenWhenTheChildHasEnded) {
  // The child ends after the settle time, but someone else holds the port by then.
  install(1, NodeKind::shell_script, "sleep 0.8\n");
  // From 1.2 s another listener holds the port for 1 s, long after the child has ended. The probe
  // still finds the port open, and the start logs it as reachable and holds the child.
  std::thread other([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    LoopbackListener late(settings_.port);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  });
  start_local_api(shell_->handle(), settings_);
  other.join();
  EXPECT_EQ(log_lines(), (Lines{candidate_line(1), reachable()}));
  ASSERT_NE(held(), nullptr);
  local_api::stop_local_api(*held());
  EXPECT_EQ(log_lines().back(), kStopped);
}

// What the child is given: one script argument, the working folder, the two variables as
// absolute paths (inherited names replaced whatever their case) and null standard streams.
TEST_F(LocalApiStart, ChildGetsItsFolderVariablesAndNullStreams) {
  const std::string report = path("report");
  const std::string folder = candidate_folder(1);
  // readlink on /proc/$$/fd/0 to 2 shows what each standard stream is open to, and env dumps the
  // whole environment. Writing to a .part file and renaming it means a reader polling for the
  // report never sees half of it.
  install(1, NodeKind::shell_script,
          "f0=$(readlink /proc/$$/fd/0); f1=$(readlink /proc/$$/fd/1); "
          "f2=$(readlink /proc/$$/fd/2)\n"
          "{ echo \"arg=$1\"; echo \"argc=$#\"; echo \"cwd=$(pwd -P)\"; env;\n"
          "  echo \"fd0=$f0\"; echo \"fd1=$f1\"; echo \"fd2=$f2\"; } > '" +
              report + ".part' && mv '" + report + ".part' '" + report + "'\nexec sleep 30\n");
  // A relative APPDATA still reaches the child as an absolute path.
  fs::current_path(scratch_.path());
  // A relative APPDATA with the working folder at the scratch folder must resolve to
  // scratch/relative-appdata.
  setenv("APPDATA", "relative-appdata", 1);
  // These case variants of the two variables must not reach the child in any form.
  setenv("vordan_data_dir", "stale", 1);
  setenv("Vordan_Local_Api_Log", "stale", 1);
  // Cuts the probe wait to 300 ms, so the start soon ends with the child logged as still running.
  settings_.wait_limit_ms = 300;

  start_local_api(shell_->handle(), settings_);
  EXPECT_EQ(log_lines(), (Lines{candidate_line(1), kStillRunning}));
  // The start's own wait is short; a loaded machine may not have run the script by its end.
  for (int i = 0; i < 1000 && !fs::exists(report); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::string text = read_all(report);
  const std::string data = scratch_.path() + "/relative-appdata/Vordan-4417";
  EXPECT_NE(text.find("\nVORDAN_DATA_DIR=" + data + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nVORDAN_LOCAL_API_LOG=" + tmp() + "/vordan-local-api.log\n"),
            std::string::npos)
      << text;
  // No "stale" anywhere shows that the inherited names were dropped, not just joined by the new
  // ones.
  EXPECT_EQ(text.find("stale"), std::string::npos) << text;
  EXPECT_NE(text.find("arg=" + candidate_folder(1) + "/server.js\nargc=1\n"), std::string::npos)
      << text;
  // pwd -P resolves links, so it is compared with the canonical folder.
  EXPECT_NE(text.find("cwd=" + fs::canonical(folder).string() + "\n"), std::string::npos) << text;
  for (int fd = 0; fd <= 2; ++fd) {
    EXPECT_NE(text.find("fd" + std::to_string(fd) + "=/dev/null\n"), std::string::npos) << text;
  }
  struct stat info {};
  ASSERT_EQ(stat(data.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // The data folder is created before the spawn, with no group or other permission bits.
  EXPECT_EQ(info.st_mode & 077, 0u);

  ASSERT_NE(held(), nullptr);
  local_api::stop_local_api(*held());
}

TEST_F(LocalApiStart, ADataFolderThatCannotBeCreatedDoesNotStopTheStart) {
  // A regular file at APPDATA makes creating the data folder beneath it fail; the start must still
  // spawn and hold the child.
  write_all(path("appdata-file"), "not a folder");
  setenv("APPDATA", path("appdata-file").c_str(), 1);
  install(1, NodeKind::node_link, node_server(0, -1));
  start_local_api(shell_->handle(), settings_);
  EXPECT_EQ(log_lines(), (Lines{candidate_line(1), reachable()}));
  ASSERT_NE(held(), nullptr);
  local_api::stop_local_api(*held());
}

// An exit can come at any moment of the start, which runs away from the main thread: the child
// being launched is stopped at once with the one stop line, and the start says nothing more.
TEST_F(LocalApiStart, AnExitDuringTheStartStopsTheChildBeingLaunchedAndEndsTheStart) {
  struct Case {
    const char* label;
    // Measured from the launch of the start thread.
    int exit_after_ms;  // from the start; -1: before it
  } cases[] = {{"before the start", -1}, {"while it settles", 300}, {"during the probes", 1500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh shell, log, data folder and candidates.
    for (const std::string& folder : {tmp(), resources(), scratch_.path() + "/appdata"}) {
      fs::remove_all(folder);
    }
    // Calling SetUp again makes a new fake shell and picks a new free port, so no exit state from
    // the previous case carries over.
    SetUp();
    const std::string pid_file = path(std::string("pid-") + std::to_string(c.exit_after_ms));
    // Candidate 1 records its pid and then sleeps, neither opening the port nor ending. Candidate
    // 2 would open the port at once, but must never be reached.
    install(1, NodeKind::shell_script, "echo $$ > '" + pid_file + "'\nexec sleep 60\n");
    install(2, NodeKind::node_link, node_server(0, -1));
    const auto exit_now = [this] {
      // The exit request is handed to handle_run_event, as the application's run loop would do.
      platform::RunEvent event{platform::RunEventKind::run_event_exit_requested, 0};
      local_api::handle_run_event(shell_->handle(), event);
    };
    // Requested before the start: the start must do nothing at all.
    if (c.exit_after_ms < 0) exit_now();
    const auto started = std::chrono::steady_clock::now();
    std::thread start([this] { start_local_api(shell_->handle(), settings_); });
    if (c.exit_after_ms >= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(c.exit_after_ms));
      exit_now();
    }
    start.join();
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    if (c.exit_after_ms < 0) {
      EXPECT_EQ(log_lines(), Lines{});
      EXPECT_FALSE(fs::exists(data_dir()));
      // An empty log, no data folder and a quick return show that no candidate was even looked at.
      EXPECT_LT(took, 0.5);
    } else {
      EXPECT_EQ(log_lines(), (Lines{candidate_line(1), kStopped}));
      // The start returns within 0.5 s of the exit, far short of the probe wait.
      EXPECT_LT(took, c.exit_after_ms / 1000.0 + 0.5);
      // The pid file holds the number the script echoed, followed by a newline that is cut before
      // looking in /proc.
      const std::string pid = read_all(pid_file);
      ASSERT_FALSE(pid.empty());
      // Stopped and reaped by the exit itself.
      EXPECT_FALSE(fs::exists("/proc/" + pid.substr(0, pid.find('\n'))));
    }
    // In every case the exit leaves nothing held.
    EXPECT_EQ(held(), nullptr);
  }
}

// The shipped server, staged beside the program, on the product's own port.
TEST_F(LocalApiStart, ShippedServerAnswersHealthAndGuardsTheRestWithItsToken) {
  if (local_api::local_api_port_open()) GTEST_SKIP() << "port 3741 is taken on this machine";
  // The build output holds the staged sidecar/local-api folder, which therefore becomes candidate
  // 1.
  shell_->resource_folder = VORDAN_BINARY_DIR;
  // Default settings apart from the build folder, so the server runs on the product's port with
  // the default wait.
  local_api::LocalApiStartSettings product;
  product.build_shell_folder = settings_.build_shell_folder;
  start_local_api(shell_->handle(), product);
  const std::string staged = std::string(VORDAN_BINARY_DIR) + "/sidecar/local-api";
  EXPECT_EQ(log_lines(), (Lines{"[startup] sidecar candidate node=" + staged +
                                    "/node server=" + staged + "/server.js",
                                "[startup] sidecar started and port 3741 is reachable"}));
  ASSERT_NE(held(), nullptr);

  const std::string health = http_exchange(3741, "GET /health HTTP/1.0\r\n\r\n");
  EXPECT_TRUE(health.starts_with("HTTP/1.1 200")) << health;
  EXPECT_NE(health.find("{\"status\":\"ok\"}"), std::string::npos) << health;

  const std::string token_path = data_dir() + "/local-api.token";
  struct stat info {};
  ASSERT_EQ(stat(token_path.c_str(), &info), 0);
  // The token file is private to its owner, and so is its folder below.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(data_dir().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  const std::string token = read_all(token_path);
  // The token file holds exactly 64 characters.
  EXPECT_EQ(token.size(), 64u);

  // Refused with 401: no header, the token with one extra character, an empty bearer, and a POST
  // to a longer path under health. Being open for GET /health does not extend beyond it.
  const Lines refused = {
      "GET /version HTTP/1.0\r\n\r\n",
      "GET /version HTTP/1.0\r\nAuthorization: Bearer " + token + "x\r\n\r\n",
      "GET /version HTTP/1.0\r\nAuthorization: Bearer \r\n\r\n",
      "POST /health/x HTTP/1.0\r\n\r\n",
  };
  for (const std::string& request : refused) {
    EXPECT_TRUE(http_exchange(3741, request).starts_with("HTTP/1.1 401")) << request;
  }
  const std::string version =
      http_exchange(3741, "GET /version HTTP/1.0\r\nAuthorization: Bearer " + token + "\r\n\r\n");
  EXPECT_TRUE(version.starts_with("HTTP/1.1 200")) << version;
  EXPECT_NE(read_all(tmp() + "/vordan-local-api.log").find("listening on 127.0.0.1:3741"),
            std::string::npos);

  local_api::stop_local_api(*held());
  EXPECT_EQ(log_lines().back(), kStopped);
  // After the stop the port is closed, so the child really ended.
  EXPECT_FALSE(local_api::local_api_port_open());
}

// Places 1 and 2 lack one file each, and place 5's node is a folder. Only existence is checked, so
// places 3, 4 and 5 are the candidates.
TEST(LocalApiCandidates, OrderExistenceAndTheDuplicateRule) {
  ScratchFolder scratch;
  const std::string r = scratch.path() + "/app";
  auto put = [](const std::string& folder, bool node, bool server) {
    fs::create_directories(folder);
    if (node) write_all(folder + "/node", "");
    if (server) write_all(folder + "/server.js", "");
  };
  put(r + "/sidecar/local-api", true, false);  // no server.js
  put(r + "/local-api", false, true);          // no node
  put(r, true, true);
  put(r + "/_up_/src-marlo/sidecar/local-api", true, true);
  fs::create_directories(r + "/_up_/src-marlo/local-api/node");  // a folder still exists
  write_all(r + "/_up_/src-marlo/local-api/server.js", "");

  // Each candidate is reduced to "node server", so the lists compare as plain text.
  auto paths = [](const std::vector<LocalApiCandidate>& list) {
    Lines out;
    for (const auto& c : list) out.push_back(c.node_path + " " + c.server_path);
    return out;
  };
  // The build folder given here holds nothing, so no sixth candidate is added.
  EXPECT_EQ(
      paths(collect_local_api_candidates(r, scratch.path() + "/elsewhere")),
      (Lines{r + "/node " + r + "/server.js",
             r + "/_up_/src-marlo/sidecar/local-api/node " + r +
                 "/_up_/src-marlo/sidecar/local-api/server.js",
             r + "/_up_/src-marlo/local-api/node " + r + "/_up_/src-marlo/local-api/server.js"}));

  // The build folder's candidate names the same files as candidate 4: dropped.
  EXPECT_EQ(collect_local_api_candidates(r, r + "/_up_/src-marlo").size(), 3u);
  // The same folder written differently is still the same folder.
  EXPECT_EQ(collect_local_api_candidates(r + "/./", r + "//_up_/./src-marlo/").size(), 3u);
  // Without a resource folder only the build folder's candidate remains.
  EXPECT_EQ(paths(collect_local_api_candidates(std::nullopt, r + "/_up_/src-marlo")),
            (Lines{r + "/_up_/src-marlo/sidecar/local-api/node " + r +
                   "/_up_/src-marlo/sidecar/local-api/server.js"}));
}

// In a developer's build the sixth candidate is the server the build staged, whatever the
// resource folder.
TEST(LocalApiCandidates, TheSixthIsTheServerTheBuildStaged) {
  const std::string staged = std::string(VORDAN_BINARY_DIR) + "/sidecar/local-api";
  const std::vector<LocalApiCandidate> sixth{{staged + "/node", staged + "/server.js"}};
  // The default settings use the build shell folder, which is why the product test above finds the
  // staged server.
  EXPECT_EQ(local_api::LocalApiStartSettings{}.build_shell_folder, local_api::BUILD_SHELL_FOLDER());
  EXPECT_EQ(collect_local_api_candidates(std::nullopt, local_api::BUILD_SHELL_FOLDER()), sixth);
  ScratchFolder elsewhere;
  // An empty resource folder adds nothing, so the staged server is still the only candidate.
  EXPECT_EQ(collect_local_api_candidates(elsewhere.path(), local_api::BUILD_SHELL_FOLDER()), sixth);
}

// All six places installed: every one is a candidate, in the fixed order.
TEST(LocalApiCandidates, AllSixInTheirFixedOrder) {
  ScratchFolder scratch;
  const std::string r = scratch.path() + "/app";
  const std::string build = scratch.path() + "/checkout";
  // The expected order runs candidate 1 to 6, as in the fixture's candidate_folder.
  const Lines folders = {r + "/sidecar/local-api",
                         r + "/local-api",
                         r,
                         r + "/_up_/src-marlo/sidecar/local-api",
                         r + "/_up_/src-marlo/local-api",
                         build + "/sidecar/local-api"};
  Lines expected;
  for (const std::string& folder : folders) {
    fs::create_directories(folder);
    write_all(folder + "/node", "");
    write_all(folder + "/server.js", "");
    expected.push_back(folder + "/node " + folder + "/server.js");
  }
  Lines found;
  for (const auto& c : collect_local_api_candidates(r, build)) {
    found.push_back(c.node_path + " " + c.server_path);
  }
  EXPECT_EQ(found, expected);
}

// APPDATA wins whenever it is set, even when empty, and empty gives the bare relative name. An
// empty XDG_DATA_HOME or HOME is skipped, and TMPDIR comes last.
TEST(LocalApiDataDir, FollowsTheApplicationDataFolderElseTheTemporaryFolder) {
  struct Case {
    const char* label;
    const char* appdata;  // nullptr: unset
    const char* data_home;
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {"APPDATA wins", "/roam", "/xdg", "/home/u", "/roam/Vordan-4417"},
      {"APPDATA that does not exist", "/no/such", nullptr, nullptr, "/no/such/Vordan-4417"},
      {"empty APPDATA gives the bare name", "", "/xdg", "/home/u", "Vordan-4417"},
      {"XDG_DATA_HOME next", nullptr, "/xdg", "/home/u", "/xdg/Vordan-4417"},
      {"empty XDG_DATA_HOME is skipped", nullptr, "", "/home/u",
       "/home/u/.local/share/Vordan-4417"},
      {"HOME last", nullptr, nullptr, "/home/u", "/home/u/.local/share/Vordan-4417"},
      {"none: the temporary folder", nullptr, nullptr, nullptr, "/tmp-x/Vordan-4417"},
      {"empty HOME counts as none", nullptr, "", "", "/tmp-x/Vordan-4417"},
  };
  // Restores the changed variables and the working folder when the test ends.
  SavedEnvironment saved;
  setenv("TMPDIR", "/tmp-x", 1);
  // A nullptr unsets the variable rather than emptying it, because unset and empty are different
  // cases above.
  auto put = [](const char* name, const char* value) {
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  };
  for (const Case& c : cases) {
    put("APPDATA", c.appdata);
    put("XDG_DATA_HOME", c.data_home);
    put("HOME", c.home);
    EXPECT_EQ(local_api::local_api_data_dir(), c.expected) << c.label;
  }
}

TEST(LocalApiPortProbe, OpenOnlyWhileSomethingListensOnIpv4Loopback) {
  LoopbackListener listener;
  ASSERT_TRUE(listener.ok());
  const std::uint16_t port = listener.port();
  EXPECT_TRUE(local_api::local_api_port_open(port));
  // Closing the listener and probing the same port again shows the probe reports closed once
  // nothing listens.
  listener.close_now();
  EXPECT_FALSE(local_api::local_api_port_open(port));
}

}  // namespace
}  // namespace vordan::testing
