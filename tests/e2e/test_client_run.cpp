/*
 * Builds the test client's surroundings in a fixed order and reads back the reports its pages
 * produce. A stub xdg-open in a private bin folder, put first on PATH, appends each call's
 * arguments to opened.txt; then the loopback page server is started on port 3741 and probed, then
 * the notification server, and only after both answer is the test client started. Reports come
 * either from the session's Downloads folder or from the folder the loopback server writes to, and
 * both go through report_at, which waits for the file and then retries parsing until the JSON is
 * complete.
 */
#include "test_client_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <utility>

namespace vordan::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kTestClient = VORDAN_BINARY_DIR "/vordan-4417-test-client";
const std::string kNotificationServer = VORDAN_SOURCE_DIR "/tests/e2e/notification_server.py";
const std::string kLoopbackServer = VORDAN_SOURCE_DIR "/tests/e2e/loopback_server.py";
const std::string kLoopbackPages = VORDAN_SOURCE_DIR "/tests/e2e/web/loopback";
// The loopback origin also serves the test client's own hostile pages.
const std::string kClientPages = VORDAN_SOURCE_DIR "/tests/e2e/web/client";

}  // namespace

// These initializers read session_, which works because session_ is declared before every other
// member and so is constructed first.
TestClientRun::TestClientRun(std::string notification_capabilities)
    : opened_path_(session_.root() + "/opened.txt"),
      notified_path_(session_.root() + "/notified.txt"),
      loopback_reports_(session_.root() + "/loopback-reports"),
      notification_capabilities_(std::move(notification_capabilities)) {}

bool TestClientRun::start(std::map<std::string, std::string> env) {
  const std::string bin = session_.root() + "/bin";
  fs::create_directories(bin);
  {
    std::ofstream stub(bin + "/xdg-open");
    // Each call's record goes out in one write: calls are not waited for, so they may overlap.
    stub << "#!/bin/sh\nrecord=$(for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo --)\n"
         << "printf '%s\\n' \"$record\" >> '" << opened_path_ << "'\n";
  }
  // owner_all sets read, write and execute for the owner only; without the execute bit the lookup
  // through PATH would not run the stub.
  fs::permissions(bin + "/xdg-open", fs::perms::owner_all);

  fs::create_directories(loopback_reports_);
  loopback_ = session_.start(
      {"/usr/bin/python3", kLoopbackServer, "3741", loopback_reports_, kLoopbackPages, kClientPages},
      "loopback");
  // Bash's /dev/tcp redirection only succeeds once something accepts on the port, so "up" is
  // printed only when the page server listens.
  const bool loopback_up = wait_until(
      [&] {
        return session_.run_command({"bash", "-c", "exec 3<>/dev/tcp/127.0.0.1/3741 && echo up"})
                   .find("up") != std::string::npos;
      },
      10s);
  if (!loopback_up) {
    ADD_FAILURE() << "the loopback page server did not start: " << loopback_.stderr_text();
    return false;
  }
  notifications_ = session_.start(
      {"/usr/bin/python3", kNotificationServer, notified_path_, notification_capabilities_},
      "notify");
  // The notification server writes "ready" to its log once it is on the bus; the log is read
  // through notified().
  if (!wait_until([&] { return notified().find("ready") != std::string::npos; }, 20s)) {
    ADD_FAILURE() << "the notification server did not start: " << notifications_.stderr_text();
    return false;
  }
  // The stub folder goes before the session's own PATH so that the program's xdg-open calls reach
  // the stub, not the real opener.
  env["PATH"] = bin + ":" + session_.environment()["PATH"];
  program_ = session_.start({kTestClient}, "test-client", std::move(env));
  return true;
}

std::optional<nlohmann::json> TestClientRun::report(const std::string& name,
                                                    std::chrono::milliseconds timeout) {
  return report_at(session_.home_dir() + "/Downloads/" + name, timeout);
}

std::optional<nlohmann::json> TestClientRun::loopback_report(const std::string& name,
                                                             std::chrono::milliseconds timeout) {
  return report_at(loopback_reports_ + "/" + name, timeout);
}

std::optional<nlohmann::json> TestClientRun::report_at(const std::string& path,
                                                       std::chrono::milliseconds timeout) {
  // Stops waiting early when the program has ended; the check after it decides whether a report
  // exists at all.
  wait_until([&] { return fs::exists(path) || !program_.running(); }, timeout);
  if (!fs::exists(path)) return std::nullopt;
  // The export is written in one piece, but it may still be in progress when first seen.
  std::optional<nlohmann::json> report;
  wait_until(
      [&] {
        // With exceptions turned off, a half-written file parses to a discarded value instead of
        // throwing, and the loop tries again.
        report = nlohmann::json::parse(read_file(path), nullptr, false);
        return !report->is_discarded();
      },
      5s);
  // Still unparsable after 5 s: treated as no report.
  if (report->is_discarded()) return std::nullopt;
  return report;
}

}  // namespace vordan::testing
