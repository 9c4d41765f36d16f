// Starting the local API server beside the shell.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "local_api/port_probe.h"
#include "platform/app/shell.h"

namespace vordan::local_api {

inline constexpr std::uint64_t SPAWN_SETTLE_MS = 600;
inline constexpr std::uint64_t PORT_POLL_INTERVAL_MS = 150;
inline constexpr std::uint64_t PORT_WAIT_LIMIT_MS = 15000;
inline constexpr std::string_view LOCAL_API_LOG_FILE = "vordan-local-api.log";
inline constexpr std::string_view NODE_PROGRAM = "node";
inline constexpr std::string_view SERVER_SCRIPT = "server.js";

// The folder below which the build stages the server (a build setting): the last candidate.
std::string BUILD_SHELL_FOLDER();

// One possible installation of the server: the program and the script in one folder.
struct LocalApiCandidate {
  std::string node_path;
  std::string server_path;

  bool operator==(const LocalApiCandidate&) const = default;
};

// What the sequence uses; the defaults are the product's. Tests change them to use another port,
// another build folder or shorter waits.
struct LocalApiStartSettings {
  std::uint16_t port = LOCAL_API_PORT;
  std::uint64_t settle_ms = SPAWN_SETTLE_MS;
  std::uint64_t poll_interval_ms = PORT_POLL_INTERVAL_MS;
  std::uint64_t wait_limit_ms = PORT_WAIT_LIMIT_MS;
  std::string build_shell_folder = BUILD_SHELL_FOLDER();
};

// Finds, starts and awaits the server; reports every outcome only through the diagnostic log and
// never fails. Takes up to about 15.6 s per launched candidate, so the program runs it away from
// the main thread; an exit meanwhile cancels it (LocalApiStart), and it then returns at once,
// having started, logged and held nothing more. Does nothing when the start is already cancelled.
void start_local_api(const platform::ShellHandle& shell,
                     const LocalApiStartSettings& settings = {});

// The accepted candidates in their fixed order: below the resource folder "sidecar/local-api",
// "local-api", the folder itself, "_up_/src-marlo/sidecar/local-api", "_up_/src-marlo/local-api",
// then the build folder's "sidecar/local-api". A candidate counts when both files exist and no
// earlier accepted one names the same two paths. Without a resource folder only the last remains.
std::vector<LocalApiCandidate> collect_local_api_candidates(
    const std::optional<std::string>& resource_folder, std::string_view build_shell_folder);

enum class LaunchOutcome { held, given_up, cancelled };

// Starts one candidate and waits for its port. `held`: the child went into the managed
// LocalApiChild (or, when one was already managed, was stopped with the surplus value).
// `cancelled`: the start was cancelled meanwhile, and the child with it.
LaunchOutcome launch_local_api_candidate(const platform::ShellHandle& shell,
                                         const LocalApiCandidate& candidate,
                                         const LocalApiStartSettings& settings = {});

}  // namespace vordan::local_api
