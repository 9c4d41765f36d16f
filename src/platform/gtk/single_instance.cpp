#include "platform/gtk/single_instance.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/app/shell.h"
#include "platform/callback_guard.h"
#include "platform/gtk/startup_activation.h"
#include "platform/os/this_process.h"

namespace vordan::platform::gtk {
namespace {

constexpr const char* kInterface = "org.gtk.Application";
// Only a name for the call; the running instance never calls back, as nothing is printed.
constexpr const char* kCommandLinePath = "/org/gtk/Application/CommandLine";

using Clock = std::chrono::steady_clock;

// Cancels `cancellable` when the deadline passes before disarm() is called.
class CancelAtDeadline {
 public:
  CancelAtDeadline(GCancellable* cancellable, Clock::time_point deadline)
      : thread_([this, cancellable, deadline] {
          std::unique_lock lock(mutex_);
          if (!cv_.wait_until(lock, deadline, [this] { return disarmed_; })) {
            g_cancellable_cancel(cancellable);
          }
        }) {}
  ~CancelAtDeadline() { disarm(); }
  CancelAtDeadline(const CancelAtDeadline&) = delete;
  CancelAtDeadline& operator=(const CancelAtDeadline&) = delete;

  void disarm() {
    {
      std::lock_guard lock(mutex_);
      disarmed_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool disarmed_ = false;
  std::thread thread_;
};

std::string object_path_for(const std::string& id) {
  std::string path = "/" + id;
  for (char& c : path) {
    if (c == '.') c = '/';
    if (c == '-') c = '_';
  }
  return path;
}

[[noreturn]] void give_up(const std::string& why) {
  std::fprintf(stderr, "vordan-4417: the running instance did not answer (%s); this start ends\n",
               why.c_str());
  os::exit_process(RELAY_GAVE_UP_EXIT_CODE);
}

// Sends this start's arguments and working folder to the running instance, then ends this
// process: with 0 once the running instance has taken them.
[[noreturn]] void relay_and_exit(GApplication* app, const std::string& id,
                                 const std::vector<std::string>& args, Clock::time_point deadline) {
  GDBusConnection* bus = g_application_get_dbus_connection(app);
  if (bus == nullptr) give_up("no session bus connection");
  const char* registered_path = g_application_get_dbus_object_path(app);
  const std::string path = registered_path ? registered_path : object_path_for(id);

  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("aay"));
  for (const std::string& arg : args) {
    g_variant_builder_add_value(&arguments, g_variant_new_bytestring(arg.c_str()));
  }
  GVariantBuilder platform_data;
  g_variant_builder_init(&platform_data, G_VARIANT_TYPE("a{sv}"));
  g_autofree gchar* cwd = g_get_current_dir();
  g_variant_builder_add(&platform_data, "{sv}", "cwd", g_variant_new_bytestring(cwd));
  // The user's action that made this start, for the window manager's focus-stealing prevention.
  if (const std::string startup_id = startup_id_of_this_start(); !startup_id.empty()) {
    g_variant_builder_add(&platform_data, "{sv}", kStartupIdKey,
                          g_variant_new_string(startup_id.c_str()));
  }

  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  const int timeout_ms = static_cast<int>(std::max<std::int64_t>(left.count(), 1));
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, id.c_str(), path.c_str(), kInterface, "CommandLine",
      g_variant_new("(o@aay@a{sv})", kCommandLinePath, g_variant_builder_end(&arguments),
                    g_variant_builder_end(&platform_data)),
      G_VARIANT_TYPE("(i)"), G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, &error);
  if (reply == nullptr) give_up(error ? error->message : "no reply");
  os::exit_process(0);
}

}  // namespace

std::string application_id_for(std::string_view identifier) {
  std::vector<std::string> elements(1);
  for (char c : identifier) {
    if (c == '.') {
      elements.emplace_back();
      continue;
    }
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         (c >= '0' && c <= '9') || c == '_' || c == '-';
    elements.back().push_back(allowed ? c : '_');
  }
  std::string id = elements.size() < 2 ? "app" : "";
  for (std::string& element : elements) {
    if (element.empty() || (element[0] >= '0' && element[0] <= '9')) element = "_" + element;
    if (!id.empty()) id.push_back('.');
    id += element;
  }
  if (id.size() > 255) id.resize(255);
  return id;
}

SingleInstance::SingleInstance(SecondInstanceCallback callback) : callback_(std::move(callback)) {}

SingleInstance::~SingleInstance() {
  if (app_ != nullptr) {
    g_signal_handlers_disconnect_by_data(app_, this);
    g_object_unref(app_);
  }
}

Result<void> SingleInstance::initialize(const ShellHandle& shell) {
  shell_ = &shell.shell();
  const std::string id = application_id_for(shell_->context().configuration.identifier);
  if (!g_application_id_is_valid(id.c_str())) return {};  // cannot happen; run alone

  app_ = g_application_new(id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(app_, "command-line", G_CALLBACK(on_command_line), this);

  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(RELAY_DEADLINE_MS);
  g_autoptr(GCancellable) cancellable = g_cancellable_new();
  g_autoptr(GError) error = nullptr;
  gboolean registered;
  {
    // Registering asks the bus for the name and, in a second start, the running instance for its
    // actions: both bounded by the deadline.
    CancelAtDeadline timer(cancellable, deadline);
    registered = g_application_register(app_, cancellable, &error);
  }
  if (!registered) give_up(error ? error->message : "registration failed");
  if (g_application_get_is_remote(app_)) {
    relay_and_exit(app_, id, shell_->command_line_args(), deadline);
  }
  // The first instance (or one without a session bus): the shell's own loop serves the calls.
  return {};
}

int SingleInstance::on_command_line(GApplication*, GApplicationCommandLine* command_line,
                                    gpointer self) {
  auto* plugin = static_cast<SingleInstance*>(self);
  guard_callback("second start not handled", [&] {
    gint argc = 0;
    g_auto(GStrv) argv = g_application_command_line_get_arguments(command_line, &argc);
    std::vector<std::string> args;
    args.reserve(static_cast<size_t>(argc));
    for (gint i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    const gchar* cwd = g_application_command_line_get_cwd(command_line);
    std::string working_folder = cwd ? cwd : "";
    std::string startup_id;
    g_autoptr(GVariant) data = g_application_command_line_get_platform_data(command_line);
    const gchar* id = nullptr;
    if (data && g_variant_lookup(data, kStartupIdKey, "&s", &id)) startup_id = id;
    // Queued behind whatever is pending, so it runs after the start has created the windows.
    ShellHandle shell = plugin->shell_->handle();
    SecondInstanceCallback callback = plugin->callback_;
    // Dropped only once the loop has ended: the program is ending and has no window to show.
    (void)shell->post_to_main_thread([shell, callback, args = std::move(args),
                                      working_folder = std::move(working_folder),
                                      startup_id = std::move(startup_id)] {
      RelayedStart relayed(startup_id);
      callback(shell, args, working_folder);
    });
  });
  return 0;
}

}  // namespace vordan::platform::gtk
