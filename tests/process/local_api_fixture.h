// A private setting for the local API supervisor: its own temporary folder (so the diagnostic log
// is private), its own data folder, a resource folder and a build folder for the candidates, and a
// free loopback port. Fixture servers are tiny scripts written into the candidate folders.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "diagnostic_log/diagnostic_log.h"
#include "local_api/start.h"
#include "process/scratch_folder.h"
#include "support/fake_shell.h"
#include "support/saved_variables.h"

namespace vordan::testing {

namespace fs = std::filesystem;

// A listening IPv4 loopback socket; port 0 picks a free one.
class LoopbackListener {
 public:
  explicit LoopbackListener(std::uint16_t port = 0) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int reuse = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
          listen(fd_, 16) == 0;
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackListener() { close_now(); }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  void close_now() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  bool ok() const { return ok_; }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
  std::uint16_t port_ = 0;
};

inline std::uint16_t free_loopback_port() {
  LoopbackListener probe;
  return probe.port();
}

// One HTTP/1.0 exchange with 127.0.0.1; the whole answer, or "" when nothing answered.
inline std::string http_exchange(std::uint16_t port, const std::string& request) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    char buffer[4096];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, n);
  }
  close(fd);
  return answer;
}

// Puts back the variables and the working folder a test changes.
class SavedEnvironment {
 public:
  SavedEnvironment() : cwd_(fs::current_path()) {}
  ~SavedEnvironment() {
    std::error_code ignored;
    fs::current_path(cwd_, ignored);
  }
  SavedEnvironment(const SavedEnvironment&) = delete;
  SavedEnvironment& operator=(const SavedEnvironment&) = delete;

 private:
  fs::path cwd_;
  SavedVariables variables_{"TMPDIR", "APPDATA",         "XDG_DATA_HOME",
                            "HOME",   "vordan_data_dir", "Vordan_Local_Api_Log"};
};

enum class NodeKind {
  node_link,     // "node" links to the system's Node.js; server.js is the given script
  shell_script,  // "node" is a shell script with the given body; server.js is a placeholder
  folder,        // "node" is a folder
  missing,       // only server.js
};

class LocalApiFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp());
    setenv("TMPDIR", tmp().c_str(), 1);
    setenv("APPDATA", (scratch_.path() + "/appdata").c_str(), 1);
    fs::create_directories(resources());
    shell_ = make_fake_shell();
    shell_->resource_folder = resources();
    settings_.port = free_loopback_port();
    settings_.build_shell_folder = scratch_.path() + "/build-shell";
  }

  std::string tmp() const { return scratch_.path() + "/tmp"; }
  // Blanks in every candidate path: each must still reach the child as one argument.
  std::string resources() const { return scratch_.path() + "/app dir"; }
  std::string data_dir() const { return scratch_.path() + "/appdata/Vordan-4417"; }
  std::string path(std::string_view name) const { return scratch_ / name; }
  // The folder of candidate 1 to 6.
  std::string candidate_folder(int number) const {
    const std::string r = resources();
    switch (number) {
      case 1:
        return r + "/sidecar/local-api";
      case 2:
        return r + "/local-api";
      case 3:
        return r;
      case 4:
        return r + "/_up_/src-marlo/sidecar/local-api";
      case 5:
        return r + "/_up_/src-marlo/local-api";
      default:
        return settings_.build_shell_folder + "/sidecar/local-api";
    }
  }

  // Installs a fixture in `folder`; `text` is server.js (node_link) or the script's body.
  void install(const std::string& folder, NodeKind kind, const std::string& text = "") {
    fs::create_directories(folder);
    const std::string node = folder + "/node";
    const std::string server = folder + "/server.js";
    write_all(server, kind == NodeKind::node_link ? text : "// placeholder\n");
    switch (kind) {
      case NodeKind::node_link:
        fs::create_symlink(fs::canonical("/usr/bin/node"), node);
        break;
      case NodeKind::shell_script:
        write_all(node, "#!/bin/sh\n" + text);
        fs::permissions(node, fs::perms::owner_all);
        break;
      case NodeKind::folder:
        fs::create_directories(node);
        break;
      case NodeKind::missing:
        break;
    }
  }
  void install(int number, NodeKind kind, const std::string& text = "") {
    install(candidate_folder(number), kind, text);
  }

  // A Node.js fixture: opens the test port after `open_after_ms` (never when negative) and ends
  // by itself after `exit_after_ms` (never when negative).
  // `listening_marker`, when given, is a file the server writes "listening" to once its port is
  // open, so a test can time what follows from that moment rather than from the start.
  std::string node_server(int open_after_ms, int exit_after_ms,
                          const std::string& listening_marker = "") const {
    std::ostringstream js;
    js << "const net = require('net');\n";
    if (open_after_ms >= 0) {
      js << "setTimeout(() => net.createServer().listen(" << settings_.port << ", '127.0.0.1'";
      if (!listening_marker.empty()) {
        js << ", () => require('fs').writeFileSync('" << listening_marker << "', 'listening\\n')";
      }
      js << "), " << open_after_ms << ");\n";
    }
    if (exit_after_ms >= 0) js << "setTimeout(() => process.exit(4), " << exit_after_ms << ");\n";
    js << "setInterval(() => {}, 1000);\n";
    return js.str();
  }

  std::string candidate_line(int number) const {
    const std::string f = candidate_folder(number);
    return "[startup] sidecar candidate node=" + f + "/node server=" + f + "/server.js";
  }

  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(read_all(tmp() + "/" + std::string(diagnostic_log::SHELL_LOG_FILE)));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  local_api::LocalApiChild* held() {
    return platform::try_get_state<local_api::LocalApiChild>(shell_->handle());
  }

  SavedEnvironment saved_;  // put back after the scratch folder is gone
  ScratchFolder scratch_;
  std::shared_ptr<FakeShell> shell_;
  local_api::LocalApiStartSettings settings_;
};

// Notes when each line first appears in a log file, relative to the watcher's start.
class LogWatcher {
 public:
  explicit LogWatcher(std::string path)
      : path_(std::move(path)),
        start_(std::chrono::steady_clock::now()),
        thread_([this] { run(); }) {}
  ~LogWatcher() { stop(); }
  void stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Seconds after the start at which `line` was first seen; -1 when never.
  double seen_at(const std::string& line) {
    std::lock_guard lock(mutex_);
    for (const auto& [text, at] : seen_) {
      if (text == line) return at;
    }
    return -1;
  }

 private:
  void run() {
    while (!done_) {
      poll_once();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    poll_once();
  }
  void poll_once() {
    std::istringstream in(read_all(path_));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    const double now =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::lock_guard lock(mutex_);
    for (size_t i = seen_.size(); i < lines.size(); ++i) seen_.emplace_back(lines[i], now);
  }

  std::string path_;
  std::chrono::steady_clock::time_point start_;
  std::atomic<bool> done_ = false;
  std::mutex mutex_;
  std::vector<std::pair<std::string, double>> seen_;
  std::thread thread_;
};

}  // namespace vordan::testing
