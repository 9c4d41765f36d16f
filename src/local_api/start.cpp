/*
 * Finds installed copies of the local API server, starts them one at a time as a hidden child
 * process, and waits for the server's port to open. start_local_api first probes the port and does
 * nothing more if something already answers. Otherwise collect_local_api_candidates builds a fixed
 * list of folders, removes duplicates, and keeps only folders that hold both files.
 * launch_local_api_candidate is then run on each candidate until one returns something other than
 * given_up. Every step goes through the one LocalApiStart from local_api_start(shell); a false log
 * or pause, or a cancelled step, ends the whole sequence as cancelled.
 */
#include "local_api/start.h"

#include <memory>
#include <utility>

#include "local_api/data_dir.h"
#include "local_api/local_api_child.h"
#include "local_api/local_api_start.h"
#include "platform/os/environment.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/os/unicode.h"

namespace vordan::local_api {
namespace {

namespace os = platform::os;

// Appends the components in order, so "R" with {"sidecar", "local-api"} becomes
// R/sidecar/local-api after two join_path calls. An empty list returns the folder unchanged.
std::string join_all(std::string folder, std::initializer_list<std::string_view> components) {
  for (std::string_view component : components) folder = os::join_path(folder, component);
  return folder;
}

// Both files are named inside the same folder; whether they exist is checked by the caller.
LocalApiCandidate candidate_in(const std::string& folder) {
  return {os::join_path(folder, NODE_PROGRAM), os::join_path(folder, SERVER_SCRIPT)};
}

// The paths handed to the child must not depend on its working folder.
std::string absolute(std::string_view path) { return os::absolute_path(path); }

// The error from resource_dir is dropped, so a shell without a resource folder leaves only the
// build-folder candidate.
std::optional<std::string> resource_folder(const platform::ShellHandle& shell) {
  platform::Result<std::string> resources = shell->resource_dir();
  if (!resources) return std::nullopt;
  return std::move(*resources);
}

// How a launch ends at a step of LocalApiStart: not at all when the step went well.
std::optional<LaunchOutcome> ends_at(LocalApiStart::Step step) {
  switch (step) {
    case LocalApiStart::Step::ok:
      return std::nullopt;
    case LocalApiStart::Step::failed:
      return LaunchOutcome::given_up;
    case LocalApiStart::Step::cancelled:
      return LaunchOutcome::cancelled;
  }
  // Reached only for a Step value outside the three named ones; it is treated as cancellation, so
  // the caller stops.
  return LaunchOutcome::cancelled;
}

}  // namespace

// The value is the build-time definition VORDAN_BUILD_SHELL_FOLDER, fixed when this file is
// compiled.
std::string BUILD_SHELL_FOLDER() { return VORDAN_BUILD_SHELL_FOLDER; }

std::vector<LocalApiCandidate> collect_local_api_candidates(
    const std::optional<std::string>& resource_folder, std::string_view build_shell_folder) {
  std::vector<std::string> folders;
  if (resource_folder) {
    const std::string& r = *resource_folder;
    folders.push_back(join_all(r, {"sidecar", "local-api"}));
    folders.push_back(join_all(r, {"local-api"}));
    folders.push_back(r);
    folders.push_back(join_all(r, {"_up_", "src-marlo", "sidecar", "local-api"}));
    folders.push_back(join_all(r, {"_up_", "src-marlo", "local-api"}));
  }
  // Added whether or not a resource folder exists, so the build folder's copy is always the last
  // one tried.
  folders.push_back(join_all(std::string(build_shell_folder), {"sidecar", "local-api"}));

  std::vector<LocalApiCandidate> accepted;
  for (const std::string& folder : folders) {
    LocalApiCandidate candidate = candidate_in(folder);
    // A folder with only one of the two files is skipped silently.
    if (!os::path_exists(candidate.node_path) || !os::path_exists(candidate.server_path)) continue;
    bool seen = false;
    // Both paths are compared with os::paths_equal. The earlier of two equal candidates keeps its
    // place, so the fixed folder order decides which one survives.
    for (const LocalApiCandidate& earlier : accepted) {
      seen = seen || (os::paths_equal(earlier.node_path, candidate.node_path) &&
                      os::paths_equal(earlier.server_path, candidate.server_path));
    }
    if (!seen) accepted.push_back(std::move(candidate));
  }
  return accepted;
}

LaunchOutcome launch_local_api_candidate(const platform::ShellHandle& shell,
                                         const LocalApiCandidate& candidate,
                                         const LocalApiStartSettings& settings) {
  using Step = LocalApiStart::Step;
  // This is the same LocalApiStart that start_local_api uses and that the exit hook cancels. Each
  // false or non-ok result below is read as that cancellation.
  LocalApiStart& start = local_api_start(shell);
  if (!start.log("[startup] sidecar candidate node=" + os::lossy_text(candidate.node_path) +
                 " server=" + os::lossy_text(candidate.server_path))) {
    return LaunchOutcome::cancelled;
  }
  // Logs the line and reports given_up, so the caller moves on to the next candidate. If the log
  // call itself reports cancellation, cancelled wins.
  const auto give_up = [&start](const std::string& line) {
    return start.log(line) ? LaunchOutcome::given_up : LaunchOutcome::cancelled;
  };
  // The script's folder becomes the child's working folder. A path with no parent ends this
  // candidate the same way a failed spawn does.
  std::optional<std::string> working_folder = os::parent_folder(candidate.server_path);
  if (!working_folder) return give_up("[startup] spawn failed for candidate");

  const std::string data_dir = absolute(local_api_data_dir());
  // The log file has a fixed name in the temp folder, so every candidate launched is given the
  // same log path.
  const std::string log_path = absolute(os::join_path(os::temp_folder(), LOCAL_API_LOG_FILE));
  // Private from the start (the server keeps it so); the server gets the path even when the
  // folder cannot be made or fails the checks, and refuses it by the same rule itself.
  (void)create_data_folder(data_dir);

  // Absolute, or the program would be looked for below the child's working folder.
  os::Command command = os::new_command(absolute(candidate.node_path));
  // The script absolute too: read from the working folder, a relative path names something else.
  os::add_command_arg(command, absolute(candidate.server_path));
  os::set_command_dir(command, *working_folder);
  os::set_command_env(command, "VORDAN_DATA_DIR", data_dir);
  os::set_command_env(command, "VORDAN_LOCAL_API_LOG", log_path);
  // All three standard streams are null and no window is created. The only output channel handed
  // to the child is the log path in VORDAN_LOCAL_API_LOG.
  os::set_child_stdin(command, os::Stdio::null);
  os::set_child_stdout(command, os::Stdio::null);
  os::set_child_stderr(command, os::Stdio::null);
  os::set_creation_flags(command, os::CREATE_NO_WINDOW);
  // However the program ends, even by SIGKILL, the server must not stay behind.
  os::end_child_with_program(command);

  // A failed launch gives up on this candidate with a log line; any other non-ok step is a
  // cancellation.
  if (Step launched = start.launch(command); launched != Step::ok) {
    return launched == Step::failed ? give_up("[startup] spawn failed for candidate")
                                    : LaunchOutcome::cancelled;
  }

  // Waits settle_ms (600 by default) before the first check, so a child that exits at once is
  // caught here and the next candidate is tried.
  if (!start.pause(settings.settle_ms)) return LaunchOutcome::cancelled;
  if (auto end = ends_at(start.check_running("[startup] sidecar exited immediately"))) return *end;

  bool reachable = false;
  // Only the pauses count, so the wait ends after the same number of probes however slow they are.
  for (std::uint64_t waited = 0; waited < settings.wait_limit_ms;
       waited += settings.poll_interval_ms) {
    // With the defaults, 15000 / 150 gives 100 rounds of probe-then-pause. Each probe adds its own
    // connect time of up to 1000 ms on top of the pauses.
    if (local_api_port_open(settings.port)) {
      reachable = true;
      break;
    }
    if (!start.pause(settings.poll_interval_ms)) return LaunchOutcome::cancelled;
  }
  const std::string port = std::to_string(settings.port);
  if (reachable) {
    if (!start.log("[startup] sidecar started and port " + port + " is reachable")) {
      return LaunchOutcome::cancelled;
    }
  } else {
    // A port that never opened is not a failure while the child still runs: the child is kept and
    // held, and no further candidate is tried.
    if (auto end = ends_at(start.check_running("[startup] sidecar exited before opening port " +
                                                port))) {
      return *end;
    }
    if (!start.log("[startup] sidecar still running after timeout, keeping process alive")) {
      return LaunchOutcome::cancelled;
    }
  }
  // Whether or not the port opened, the child is handed over through hold; a non-ok hold counts as
  // cancelled.
  return start.hold(shell) == Step::ok ? LaunchOutcome::held : LaunchOutcome::cancelled;
}

void start_local_api(const platform::ShellHandle& shell, const LocalApiStartSettings& settings) {
  LocalApiStart& start = local_api_start(shell);
  if (start.cancelled()) return;
  // An open port before any launch means some server already answers, so nothing is started and no
  // candidate is collected.
  if (local_api_port_open(settings.port)) {
    (void)start.log("[startup] sidecar skip (debug or already running)");
    return;
  }
  std::vector<LocalApiCandidate> candidates =
      collect_local_api_candidates(resource_folder(shell), settings.build_shell_folder);
  // Stops at the first candidate that was held or cancelled; only given_up moves on to the next
  // one.
  for (const LocalApiCandidate& candidate : candidates) {
    if (launch_local_api_candidate(shell, candidate, settings) != LaunchOutcome::given_up) return;
  }
  // Reached when every candidate gave up or none existed. The second line is written only when the
  // first log call succeeded.
  if (start.log("[startup] no valid sidecar candidate found")) {
    (void)start.log("[startup] release mode: fallback launcher disabled");
  }
}

}  // namespace vordan::local_api
