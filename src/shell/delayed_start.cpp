#include "shell/delayed_start.h"

#include <cstdio>
#include <utility>

#include "context/window_set.h"
#include "platform/app/shell.h"
#include "platform/os/clock.h"
#include "platform/os/threads.h"
#include "shell/main_window.h"

namespace vordan::shell {

void delayed_start(DelayedStartTask task) {
  platform::os::sleep_for_ms(task.delay_ms);
  const bool started_hidden = task.started_hidden;
  // Both posts fail only once the loop has ended: the program is ending, nothing is left to show.
  (void)task.app->post_to_main_thread(
      [app = task.app, started_hidden] { close_splash_and_show_main(app, started_hidden); });
  platform::os::sleep_for_ms(task.focus_delay_ms);
  (void)task.app->post_to_main_thread([app = task.app] { focus_main_window(app); });
}

void close_splash_and_show_main(const platform::ShellHandle& app, bool started_hidden) {
  if (auto splash = app->find_window(context::SPLASH_WINDOW_LABEL)) {
    // Queued: the splash goes only after this task has returned, with "main" already shown.
    (void)(*splash)->close();
    splash->reset();
  }
  if (!started_hidden) show_main_window(app);
}

void focus_main_window(const platform::ShellHandle& app) {
  if (auto main = app->find_window(context::MAIN_WINDOW_LABEL)) {
    // Fails only for a window destroyed meanwhile, which needs no focus.
    (void)(*main)->set_focus();
    main->reset();
  }
}

void spawn_delayed_start(DelayedStartTask task) {
  const platform::ShellHandle app = task.app;
  auto started = platform::os::spawn_detached_thread(
      DELAYED_START_STACK_SIZE,
      [task = std::move(task)]() mutable { delayed_start(std::move(task)); });
  if (!started) {
    std::fprintf(stderr, "failed to spawn thread: %s\n", started.error().message.c_str());
    // The local API server runs by now; the exit events stop it.
    app->end_process(platform::FATAL_EXIT_CODE);
  }
}

}  // namespace vordan::shell
