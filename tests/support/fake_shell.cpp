/*
 * A fake window and shell record each window operation as a "label op" string in the shell's log.
 * Posted tasks wait in a mutex-guarded queue until a test calls run_posted_tasks. A process-wide
 * FakeBackend, reached through fake_backend(), holds failures a test configures beforehand and
 * collects what the replaced backend functions saw: plugin registrations, notifications, message
 * boxes and the build and run calls. build_application makes a FakeShell and keeps it in
 * backend.built. run_application starts that shell, drains its tasks, prints the trace and window
 * log to standard error and ends the process with status 0, so a test has to watch it from a child
 * process.
 */
#include "support/fake_shell.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "platform/app/autostart_entry.h"
#include "platform/app/backend.h"
#include "platform/app/services.h"
#include "platform/os/unicode.h"

namespace vordan::testing {

FakeWindow::FakeWindow(FakeShell& shell, std::string label, bool visible)
    : visible(visible), shell_(shell), label_(std::move(label)) {}

platform::ShellHandle FakeWindow::shell() const { return shell_.handle(); }

platform::Result<void> FakeWindow::record(const std::string& op) {
  shell_.log.push_back(label_ + " " + op);
  return {};
}

platform::Result<void> FakeWindow::show() {
  visible = true;
  return record("show");
}
platform::Result<void> FakeWindow::hide() {
  visible = false;
  return record("hide");
}
platform::Result<void> FakeWindow::unminimize() {
  minimized = false;
  return record("unminimize");
}
platform::Result<void> FakeWindow::maximize() {
  maximized = true;
  return record("maximize");
}
platform::Result<void> FakeWindow::set_focus() {
  // Focus only takes on a shown, unminimized window, but the request is logged either way, so the
  // log can hold a "focus" that changed nothing.
  if (visible && !minimized) focused = true;
  return record("focus");
}
platform::Result<void> FakeWindow::close() {
  // Closing is always queued, as in the real shell.
  std::string label = label_;
  // The task captures the label and a shell pointer rather than this, and finds the window again
  // by label (the first with that label) when it runs. The close shows only after
  // run_posted_tasks; once the loop has ended, posting fails and only "close-requested" is logged.
  FakeShell* shell = &shell_;
  shell_.log.push_back(label_ + " close-requested");
  return shell_.post_to_main_thread([shell, label] {
    if (auto w = shell->window(label)) {
      w->closed = true;
      w->visible = false;
      shell->log.push_back(label + " closed");
    }
  });
}

platform::WindowState FakeWindow::state() const {
  platform::WindowState s;
  s.title = label_;
  s.visible = visible;
  s.maximized = maximized;
  s.minimized = minimized;
  s.focused = focused;
  return s;
}

FakeShell::FakeShell(context::ApplicationContext context, platform::ShellHooks hooks,
                     std::vector<std::string> args)
    : Shell(std::move(context), std::move(hooks), std::move(args)) {}

// Closed windows are skipped here, unlike window(), which returns them too; with a repeated label
// the earliest open window wins.
std::optional<platform::WindowRef> FakeShell::find_window(std::string_view label) {
  for (const auto& w : windows_) {
    if (w->label() == label && !w->closed) return w;
  }
  return std::nullopt;
}

platform::Result<void> FakeShell::post_to_main_thread(platform::MainThreadTask task) {
  std::lock_guard lock(mutex_);
  // Once mark_loop_ended has run, every post fails and the task is dropped.
  if (loop_ended) return platform::fail("the event loop has ended");
  tasks_.push_back(std::move(task));
  return {};
}

platform::Result<std::string> FakeShell::resource_dir() const { return resource_folder; }

// Each task is taken under the lock but run unlocked, so a task may post further tasks without
// deadlock; those are run in the same call. Example: task A posts B, and the call returns 2.
int FakeShell::run_posted_tasks() {
  int ran = 0;
  while (true) {
    platform::MainThreadTask task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return ran;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    ++ran;
  }
}

size_t FakeShell::pending_tasks() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

// An unknown label does nothing. A handler can keep the window open through the CloseRequest;
// otherwise it is closed, hidden and logged at once, then sent window_destroyed. Unlike close(),
// nothing here is queued.
void FakeShell::request_close(const std::string& label) {
  auto w = window(label);
  if (!w) return;
  platform::CloseRequest request;
  platform::WindowEvent event{platform::WindowEventKind::window_close_requested, &request};
  deliver_window_event(*w, event);
  if (!request.kept_open()) {
    w->closed = true;
    w->visible = false;
    log.push_back(label + " closed");
    platform::WindowEvent destroyed{platform::WindowEventKind::window_destroyed, nullptr};
    deliver_window_event(*w, destroyed);
  }
}

void FakeShell::add_window(const std::string& label, bool visible) {
  // A repeated label adds a second window, but window() keeps returning the first.
  windows_.push_back(std::make_shared<FakeWindow>(*this, label, visible));
}

std::shared_ptr<FakeWindow> FakeShell::window(const std::string& label) const {
  for (const auto& w : windows_) {
    if (w->label() == label) return w;
  }
  return nullptr;
}

platform::Result<void> FakeShell::create_window(const context::WindowSpec& spec) {
  add_window(spec.label, spec.visible);
  log.push_back(spec.label + " created");
  return {};
}

// Windows already marked closed get no window_destroyed from here, including those closed by
// close() or request_close.
void FakeShell::destroy_windows() {
  for (const auto& w : windows_) {
    if (w->closed) continue;
    w->closed = true;
    log.push_back(w->label() + " destroyed");
    platform::WindowEvent destroyed{platform::WindowEventKind::window_destroyed, nullptr};
    deliver_window_event(*w, destroyed);
  }
}

std::shared_ptr<FakeShell> make_fake_shell(platform::ShellHooks hooks,
                                           std::vector<std::string> args) {
  // The context is built from an empty WebClientBundle; the process aborts if that fails.
  auto ctx = context::build_application_context(context::WebClientBundle{});
  if (!ctx) std::abort();
  return std::make_shared<FakeShell>(std::move(*ctx), std::move(hooks), std::move(args));
}

// The trace, build_error, args, built and the two counts are left as they are.
void FakeBackend::reset_services() {
  service_trace.clear();
  notification_error.reset();
  autostart_error.reset();
  notification_show_error.reset();
  notifications.clear();
  message_boxes.clear();
  on_message_box = nullptr;
}

FakeBackend& fake_backend() {
  // A function-local static: one instance per process, made on first use and shared by the tests
  // and every fake backend function.
  static FakeBackend backend;
  return backend;
}

}  // namespace vordan::testing

// --- the backend functions, as the program's GTK backend defines them ---

namespace vordan::platform {

namespace {
// Registers nothing; initialization always succeeds.
class FakeSingleInstancePlugin : public Plugin {
 public:
  std::string_view name() const override { return "single-instance"; }
  Result<void> initialize(const ShellHandle&) override { return {}; }
};
}  // namespace

namespace {

// Records what it is asked to show; fails as configured.
class FakeNotificationService : public NotificationService {
 public:
  Result<void> show(const std::string& title, const std::string& body) override {
    // The lock spans the error check and the push, so concurrent shows append one at a time. A set
    // notification_show_error fails every show and records nothing.
    std::lock_guard lock(mutex_);
    testing::FakeBackend& backend = testing::fake_backend();
    if (backend.notification_show_error) return fail(*backend.notification_show_error);
    backend.notifications.push_back({title, body});
    return {};
  }

 private:
  std::mutex mutex_;
};

class FakeNotificationPlugin : public Plugin {
 public:
  std::string_view name() const override { return "notification"; }
  Result<void> initialize(const ShellHandle& shell) override {
    testing::FakeBackend& backend = testing::fake_backend();
    // With notification_error set it fails before logging or handing any service to the shell.
    if (backend.notification_error) return fail(*backend.notification_error);
    backend.service_trace.push_back("register notification");
    std::unique_ptr<NotificationService> state = std::make_unique<FakeNotificationService>();
    manage_state(shell, std::move(state));
    return {};
  }
};

// The real XDG entry service (it needs no desktop), with a configurable registration failure.
class FakeAutostartPlugin : public Plugin {
 public:
  // launch_args_ is declared before real_, so the copy is made before the parameter is moved into
  // the real plugin; reversing the members would leave launch_args_ with a moved-from vector.
  explicit FakeAutostartPlugin(std::vector<std::string> launch_args)
      : launch_args_(launch_args), real_(autostart_entry_plugin(std::move(launch_args))) {}
  std::string_view name() const override { return "autostart"; }
  Result<void> initialize(const ShellHandle& shell) override {
    testing::FakeBackend& backend = testing::fake_backend();
    if (backend.autostart_error) return fail(*backend.autostart_error);
    std::string entry = "register autostart";
    // Example: launch args {"a", "b"} give "register autostart a b". The real entry plugin then
    // does the actual work.
    for (const std::string& arg : launch_args_) entry += " " + arg;
    backend.service_trace.push_back(entry);
    return real_->initialize(shell);
  }

 private:
  std::vector<std::string> launch_args_;
  PluginPtr real_;
};

// Decodes UTF-16 up to the first zero unit. A high unit followed by a low one combines, e.g.
// 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone surrogate goes to
// append_utf8 unchanged, and p[1] can at most be the terminator.
std::string from_wide(const char16_t* text) {
  std::string out;
  for (const char16_t* p = text; *p != 0; ++p) {
    char32_t c = *p;
    if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    }
    os::append_utf8(out, c);
  }
  return out;
}

}  // namespace

PluginPtr notification_plugin() { return std::make_unique<FakeNotificationPlugin>(); }

PluginPtr autostart_plugin(std::vector<std::string> launch_args) {
  return std::make_unique<FakeAutostartPlugin>(std::move(launch_args));
}

void message_box(const char16_t* text, const char16_t* caption, std::uint32_t flags) {
  testing::FakeBackend& backend = testing::fake_backend();
  backend.message_boxes.push_back({from_wide(text), from_wide(caption), flags});
  // The box is recorded before the callback runs, so the callback already finds it in
  // message_boxes.
  if (backend.on_message_box) backend.on_message_box();
}

// The second-instance callback is dropped, so these fakes never report a second instance.
PluginPtr single_instance_plugin(SecondInstanceCallback) {
  testing::fake_backend().trace.push_back("single_instance_plugin");
  return std::make_unique<FakeSingleInstancePlugin>();
}

Result<Application> build_application(ApplicationBuilder builder,
                                      context::ApplicationContext context) {
  testing::FakeBackend& backend = testing::fake_backend();
  // The counts are taken and traced before the build_error check, so a failing build still shows
  // them.
  backend.plugins_at_build = builder.plugins.size();
  backend.window_handlers_at_build = builder.hooks.window_event_handlers.size();
  backend.trace.push_back("build_application plugins=" + std::to_string(backend.plugins_at_build) +
                          " window_handlers=" + std::to_string(backend.window_handlers_at_build));
  if (backend.build_error) return fail(*backend.build_error);
  // The shell gets backend.args, not arguments from the builder.
  auto shell = std::make_shared<testing::FakeShell>(std::move(context), std::move(builder.hooks),
                                                    backend.args);
  backend.built = shell;
  return Application{shell};
}

void run_application(Application app, RunEventHandler run_event_handler) {
  testing::FakeBackend& backend = testing::fake_backend();
  backend.trace.push_back("run_application");
  // The cast holds only for an Application made by build_application above.
  auto* shell = static_cast<testing::FakeShell*>(app.shell.get());
  shell->start(std::move(run_event_handler));
  shell->run_posted_tasks();
  // The fake loop ends when nothing is left to do; the trace tells a death test what happened.
  for (const std::string& t : backend.trace) std::fprintf(stderr, "trace: %s\n", t.c_str());
  for (const std::string& l : shell->log) std::fprintf(stderr, "window: %s\n", l.c_str());
  std::fflush(nullptr);
  // _Exit runs no atexit handlers or static destructors, which is why every stream is flushed
  // first.
  std::_Exit(0);
}

}  // namespace vordan::platform
