// The program built with the test web client (web/client/) on a private desktop, with what the
// scenarios of its start page reach: a page server of another origin on the local API port (so
// the program skips its own local API server), a notification server on the session bus, and a
// stub opener that records every argument it gets, so that no real browser is started. Each
// scenario (assets, the command channel, the service commands) saves its own report in the
// Downloads folder.
#pragma once

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "support/desktop_session.h"

namespace vordan::testing {

class TestClientRun {
 public:
  // The notification server announces `notification_capabilities` (comma-separated).
  explicit TestClientRun(std::string notification_capabilities = "body");

  DesktopSession& session() { return session_; }
  // Every argument the stub opener got, a line each, "--" after each call; calls in the order
  // they ended, which need not be the order they were made in.
  std::string opened() const { return read_file(opened_path_); }
  // The notification server's log: "ready", then a JSON line for each notification.
  std::string notified() const { return read_file(notified_path_); }

  // Starts the program once the helpers are up, with `env` added to the session's environment;
  // false (and a trace of why) when a helper did not come up.
  bool start(std::map<std::string, std::string> env = {});
  // The report NAME from the Downloads folder once written; nothing after `timeout` or when the
  // program ended first.
  std::optional<nlohmann::json> report(const std::string& name,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // The report NAME that a page posted to the loopback server, waited for as above.
  std::optional<nlohmann::json> loopback_report(
      const std::string& name, std::chrono::milliseconds timeout = std::chrono::seconds(60));
  std::string program_stderr() const { return program_.stderr_text(); }
  TestProcess& program() { return program_; }
  void stop() { program_.stop(); }

 private:
  std::optional<nlohmann::json> report_at(const std::string& path,
                                         std::chrono::milliseconds timeout);

  DesktopSession session_;
  std::string opened_path_;
  std::string notified_path_;
  std::string loopback_reports_;
  std::string notification_capabilities_;
  TestProcess loopback_;
  TestProcess notifications_;
  TestProcess program_;
};

}  // namespace vordan::testing
