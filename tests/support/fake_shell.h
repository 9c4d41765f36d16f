// A fake of the application shell for integration tests: records window operations in order,
// delivers events on request and runs posted tasks when told to.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/app/application.h"
#include "platform/app/shell.h"

namespace vordan::testing {

class FakeShell;

class FakeWindow : public platform::Window {
 public:
  FakeWindow(FakeShell& shell, std::string label, bool visible);

  const std::string& label() const override { return label_; }
  platform::ShellHandle shell() const override;
  platform::Result<void> show() override;
  platform::Result<void> hide() override;
  platform::Result<void> unminimize() override;
  platform::Result<void> maximize() override;
  platform::Result<void> set_focus() override;
  platform::Result<void> close() override;
  platform::WindowState state() const override;

  bool visible = false;
  bool minimized = false;
  bool maximized = false;
  bool focused = false;
  bool closed = false;

 private:
  platform::Result<void> record(const std::string& op);

  FakeShell& shell_;
  std::string label_;
};

class FakeShell : public platform::Shell {
 public:
  FakeShell(context::ApplicationContext context, platform::ShellHooks hooks,
            std::vector<std::string> args);

  std::optional<platform::WindowRef> find_window(std::string_view label) override;
  platform::Result<void> post_to_main_thread(platform::MainThreadTask task) override;
  platform::Result<std::string> resource_dir() const override;

  // Runs posted tasks, also those they post, until none is left. Returns how many ran.
  int run_posted_tasks();
  size_t pending_tasks() const;
  // Simulates the user or the window manager: a close request, then the close when not kept open.
  void request_close(const std::string& label);
  void add_window(const std::string& label, bool visible);
  std::shared_ptr<FakeWindow> window(const std::string& label) const;

  // Every window operation in order, as "label op" (e.g. "main show").
  std::vector<std::string> log;
  std::string resource_folder = "/nonexistent";
  bool loop_ended = false;

 protected:
  platform::Result<void> create_window(const context::WindowSpec& spec) override;
  void destroy_windows() override;
  void mark_loop_ended() override { loop_ended = true; }

 private:
  std::vector<std::shared_ptr<FakeWindow>> windows_;
  mutable std::mutex mutex_;
  std::deque<platform::MainThreadTask> tasks_;
};

// Makes a fake shell over the real compiled-in context (or a given one).
std::shared_ptr<FakeShell> make_fake_shell(platform::ShellHooks hooks = {},
                                           std::vector<std::string> args = {"vordan-4417"});

// What the fake backend's build_application and run_application saw and will do.
struct FakeBackend {
  std::vector<std::string> trace;  // calls into the backend, in order
  std::optional<std::string> build_error;
  std::vector<std::string> args = {"vordan-4417"};
  std::shared_ptr<FakeShell> built;
  size_t plugins_at_build = 0;
  size_t window_handlers_at_build = 0;

  // The shell services and the message box (backend.h). Registrations go into `service_trace` as
  // "register notification" and "register autostart <launch args>".
  std::vector<std::string> service_trace;
  std::optional<std::string> notification_error;  // the notification registration fails with it
  std::optional<std::string> autostart_error;     // the autostart registration fails with it
  std::optional<std::string> notification_show_error;  // show_notification fails with it
  struct ShownNotification {
    std::string title;
    std::string body;
  };
  std::vector<ShownNotification> notifications;
  struct MessageBox {
    std::string text;  // converted back to UTF-8
    std::string caption;
    std::uint32_t flags = 0;
  };
  std::vector<MessageBox> message_boxes;
  std::function<void()> on_message_box;  // runs while the box is "open"
  // Clears the service fields above (not the rest).
  void reset_services();
};
FakeBackend& fake_backend();

}  // namespace vordan::testing
