#include "platform/gtk/gtk_shell.h"

#include <glib-unix.h>

#include <csignal>
#include <utility>

#include "platform/callback_guard.h"
#include "platform/gtk/display_lost.h"
#include "platform/gtk/startup_activation.h"
#include "platform/os/environment.h"
#include "platform/os/paths.h"

namespace vordan::platform::gtk {

// ---- windows ----

GtkAppWindow::GtkAppWindow(GtkShell& shell, WebEngine& engine, const context::WindowSpec& spec,
                           GdkPixbuf* icon)
    : shell_(shell),
      label_(spec.label),
      widget_(GTK_WIDGET(g_object_ref_sink(gtk_window_new(GTK_WINDOW_TOPLEVEL)))),
      web_view_(engine.create_view(spec)),
      always_on_top_(spec.always_on_top) {
  gtk_container_add(GTK_CONTAINER(widget_), GTK_WIDGET(web_view_));
  gtk_widget_show(GTK_WIDGET(web_view_));
  GtkWindow* window = gtk_window();
  gtk_window_set_title(window, spec.title.c_str());
  // Both windows carry the same title; the role tells them apart on the desktop.
  gtk_window_set_role(window, spec.label.c_str());
  if (icon != nullptr) gtk_window_set_icon(window, icon);
  gtk_window_set_default_size(window, static_cast<int>(spec.size.width),
                              static_cast<int>(spec.size.height));
  if (spec.min_size || spec.max_size) {
    GdkGeometry geometry{};
    int hints = 0;
    if (spec.min_size) {
      geometry.min_width = static_cast<int>(spec.min_size->width);
      geometry.min_height = static_cast<int>(spec.min_size->height);
      hints |= GDK_HINT_MIN_SIZE;
    }
    if (spec.max_size) {
      geometry.max_width = static_cast<int>(spec.max_size->width);
      geometry.max_height = static_cast<int>(spec.max_size->height);
      hints |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  }
  if (!spec.resizable) {
    // A fixed window keeps exactly its configured size.
    gtk_widget_set_size_request(widget_, static_cast<int>(spec.size.width),
                                static_cast<int>(spec.size.height));
  }
  gtk_window_set_resizable(window, spec.resizable);
  gtk_window_set_decorated(window, spec.decorations);
  gtk_window_set_keep_above(window, spec.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, spec.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, spec.skip_taskbar);
  gtk_window_set_accept_focus(window, spec.focusable);
  gtk_window_set_focus_on_map(window, spec.focus);
  gtk_window_set_deletable(window, spec.closable);
  if (spec.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (spec.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(widget_);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
      gtk_widget_set_visual(widget_, visual);
    }
    gtk_widget_set_app_paintable(widget_, TRUE);
  }
  // Realized now, so a hidden window exists on the display with all its hints from the start.
  gtk_widget_realize(widget_);
  g_signal_connect(widget_, "delete-event", G_CALLBACK(on_delete_event), this);
  g_signal_connect(widget_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(widget_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(widget_, "map-event", G_CALLBACK(on_map), this);
  g_signal_connect(widget_, "configure-event", G_CALLBACK(on_configure), this);
}

GtkAppWindow::~GtkAppWindow() {
  if (reveal_timeout_) g_source_remove(reveal_timeout_);
  g_signal_handlers_disconnect_by_data(widget_, this);
  if (!destroyed_) gtk_widget_destroy(widget_);
  g_object_unref(widget_);
}

ShellHandle GtkAppWindow::shell() const { return shell_.handle(); }

Result<void> GtkAppWindow::alive() const {
  if (destroyed_) return fail("window " + label_ + " is destroyed");
  return {};
}

Result<void> GtkAppWindow::show() {
  if (auto r = alive(); !r) return r;
  if (!gtk_widget_get_visible(widget_)) awaiting_map_ = true;
  prepare_window_for_relayed_start(gtk_window());
  gtk_widget_show(widget_);
  // The window manager drops "above" when a window is hidden; apply it again.
  if (always_on_top_) gtk_window_set_keep_above(gtk_window(), TRUE);
  return {};
}

Result<void> GtkAppWindow::hide() {
  if (auto r = alive(); !r) return r;
  gtk_widget_hide(widget_);
  return {};
}

Result<void> GtkAppWindow::unminimize() {
  if (auto r = alive(); !r) return r;
  gtk_window_deiconify(gtk_window());
  return {};
}

Result<void> GtkAppWindow::maximize() {
  if (auto r = alive(); !r) return r;
  if (awaiting_map_ && !maximized_) hold_content();
  gtk_window_maximize(gtk_window());
  return {};
}

Result<void> GtkAppWindow::set_focus() {
  if (auto r = alive(); !r) return r;
  // Never shows or restores: only a visible, restored window that is not in front is raised.
  if (!gtk_widget_get_visible(widget_) || minimized_ || gtk_window_is_active(gtk_window())) {
    return {};
  }
  gtk_window_present_with_time(gtk_window(), presentation_time());
  return {};
}

Result<void> GtkAppWindow::close() {
  if (auto r = alive(); !r) return r;
  // Always queued: the close takes effect after the running task has returned.
  std::weak_ptr<Window> weak;
  if (auto self = shell_.find_window(label_)) weak = *self;
  return shell_.post_to_main_thread([weak] {
    if (auto w = weak.lock()) {
      auto* window = static_cast<GtkAppWindow*>(w.get());
      if (!window->destroyed()) gtk_window_close(window->gtk_window());
    }
  });
}

WindowState GtkAppWindow::state() const {
  WindowState s;
  if (destroyed_) return s;
  GtkWindow* window = gtk_window();
  if (const char* title = gtk_window_get_title(window)) s.title = title;
  s.visible = gtk_widget_get_visible(widget_);
  s.focused = gtk_window_is_active(window);
  s.decorated = gtk_window_get_decorated(window);
  s.resizable = gtk_window_get_resizable(window);
  s.closable = gtk_window_get_deletable(window);
  s.always_on_top = always_on_top_;
  s.enabled = gtk_widget_get_sensitive(widget_);
  s.minimized = minimized_;
  const int scale = gtk_widget_get_scale_factor(widget_);
  s.scale_factor = scale;
  if (GdkWindow* gdk = gtk_widget_get_window(widget_)) {
    GdkWindowState flags = gdk_window_get_state(gdk);
    s.maximized = (flags & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    s.fullscreen = (flags & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    s.outer_x = frame.x * scale;
    s.outer_y = frame.y * scale;
    s.outer_width = frame.width * scale;
    s.outer_height = frame.height * scale;
    int x = 0, y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    s.inner_x = x * scale;
    s.inner_y = y * scale;
  }
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  s.inner_width = width * scale;
  s.inner_height = height * scale;
  return s;
}

void GtkAppWindow::destroy() {
  if (!destroyed_) gtk_widget_destroy(widget_);
}

gboolean GtkAppWindow::on_delete_event(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkAppWindow*>(self);
  CloseRequest request;
  // A handler that fails after keeping the window open has still kept it open.
  guard_callback("window close request failed",
                 [&] { window->shell_.window_close_requested(*window, request); });
  return request.kept_open() ? TRUE : FALSE;
}

void GtkAppWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkAppWindow*>(self);
  if (window->destroyed_) return;
  window->destroyed_ = true;
  guard_callback("window destroyed event failed",
                 [&] { window->shell_.window_destroyed(*window); });
}

gboolean GtkAppWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* window = static_cast<GtkAppWindow*>(self);
  window->minimized_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  window->maximized_ = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  return FALSE;
}

// A hidden window's page is laid out at the window's size, and a window maximized right after it
// is shown is first mapped at that size: its page would be painted for the old size inside the
// maximized window until the web process catches up. So the page stays out of the window until
// the window has its maximized size. Hidden in the same main-loop turn as it was shown, the page
// is never painted in between.
void GtkAppWindow::hold_content() {
  content_held_ = true;
  gtk_window_get_size(gtk_window(), &held_width_, &held_height_);
  gtk_widget_hide(GTK_WIDGET(web_view_));
  // Should the window manager never answer, the page comes anyway.
  if (reveal_timeout_) g_source_remove(reveal_timeout_);
  reveal_timeout_ = g_timeout_add(kRevealTimeoutMs, on_reveal_timeout, this);
}

void GtkAppWindow::reveal_content() {
  if (!content_held_) return;
  content_held_ = false;
  if (reveal_timeout_) g_source_remove(reveal_timeout_);
  reveal_timeout_ = 0;
  // A destroyed window's view went with it.
  if (!destroyed_) gtk_widget_show(GTK_WIDGET(web_view_));
}

gboolean GtkAppWindow::on_map(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkAppWindow*>(self)->awaiting_map_ = false;
  return FALSE;
}

gboolean GtkAppWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
  auto* window = static_cast<GtkAppWindow*>(self);
  if (window->content_held_ &&
      (event->width != window->held_width_ || event->height != window->held_height_)) {
    window->reveal_content();
  }
  return FALSE;
}

gboolean GtkAppWindow::on_reveal_timeout(gpointer self) {
  auto* window = static_cast<GtkAppWindow*>(self);
  window->reveal_timeout_ = 0;
  window->reveal_content();
  return G_SOURCE_REMOVE;
}

// ---- the shell ----

GtkShell::~GtkShell() {
  if (window_icon_ != nullptr) g_object_unref(window_icon_);
}

GdkPixbuf* GtkShell::window_icon() {
  if (window_icon_made_) return window_icon_;
  window_icon_made_ = true;
  const std::optional<context::IconBitmap>& icon = context().defaultWindowIcon;
  if (!icon || icon->width == 0 || icon->height == 0 ||
      icon->rgba.size() != std::size_t{icon->width} * icon->height * 4) {
    return nullptr;
  }
  g_autoptr(GBytes) pixels = g_bytes_new(icon->rgba.data(), icon->rgba.size());
  window_icon_ =
      gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
                                static_cast<int>(icon->height), static_cast<int>(icon->width * 4));
  // Every window without an icon of its own shows it too, whatever creates it.
  if (window_icon_ != nullptr) gtk_window_set_default_icon(window_icon_);
  return window_icon_;
}

WebEngine& GtkShell::web_engine() {
  if (!web_engine_) web_engine_ = std::make_unique<WebEngine>(*this);
  return *web_engine_;
}

std::optional<WindowRef> GtkShell::find_window(std::string_view label) {
  auto it = windows_.find(label);
  if (it == windows_.end() || it->second->destroyed()) return std::nullopt;
  return it->second;
}

Result<void> GtkShell::post_to_main_thread(MainThreadTask task) {
  std::lock_guard lock(mutex_);
  if (loop_ended_) return fail("the event loop has ended");
  tasks_.push_back(std::move(task));
  if (!drain_scheduled_) {
    drain_scheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, drain_tasks, this, nullptr);
  }
  return {};
}

// One idle source drains the whole queue, so tasks run strictly in posting order.
gboolean GtkShell::drain_tasks(gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  while (true) {
    MainThreadTask task;
    {
      std::lock_guard lock(shell->mutex_);
      if (shell->tasks_.empty()) {
        shell->drain_scheduled_ = false;
        return G_SOURCE_REMOVE;
      }
      task = std::move(shell->tasks_.front());
      shell->tasks_.pop_front();
    }
    run_task(task, "main-thread task failed");
  }
}

Result<std::string> GtkShell::resource_dir() const {
  Result<std::string> exe = os::current_exe_path();
  if (!exe) return std::unexpected(exe.error());
  std::optional<std::string> folder = os::parent_folder(*exe);
  if (!folder) return fail("the program file has no folder: " + *exe);
  return *folder;
}

Result<void> GtkShell::create_window(const context::WindowSpec& spec) {
  GdkPixbuf* icon = window_icon();
  auto window = std::make_shared<GtkAppWindow>(*this, web_engine(), spec, icon);
  windows_[spec.label] = window;
  if (spec.visible) {
    if (auto r = window->show(); !r) return r;
  }
  return {};
}

void GtkShell::window_close_requested(GtkAppWindow& window, CloseRequest& request) {
  WindowEvent event{WindowEventKind::window_close_requested, &request};
  deliver_window_event(window, event);
}

void GtkShell::window_destroyed(GtkAppWindow& window) {
  WindowEvent event{WindowEventKind::window_destroyed, nullptr};
  deliver_window_event(window, event);
}

void GtkShell::destroy_windows() {
  for (auto& [label, window] : windows_) window->destroy();
}

void GtkShell::mark_loop_ended() {
  std::lock_guard lock(mutex_);
  loop_ended_ = true;
}

gboolean GtkShell::on_exit_signal(gpointer self) {
  // Logout, a closed terminal and Ctrl+C: an orderly exit, so the exit run events are delivered.
  guard_callback("exit on signal failed", [self] { static_cast<GtkShell*>(self)->exit_app(0); });
  return G_SOURCE_CONTINUE;
}

void GtkShell::run(RunEventHandler run_event_handler) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    // Started with nohup: the hangup that the caller asked to ignore stays ignored.
    struct sigaction current {};
    if (signal == SIGHUP && sigaction(signal, nullptr, &current) == 0 &&
        current.sa_handler == SIG_IGN) {
      continue;
    }
    g_unix_signal_add(signal, on_exit_signal, this);
  }
  end_in_order_when_display_lost(*this);
  auto handler = std::make_shared<RunEventHandler>(std::move(run_event_handler));
  // The loop has not run yet, so it cannot have ended: the post does not fail.
  (void)post_to_main_thread([this, handler] { start(std::move(*handler)); });
  gtk_main();
  // Nothing quits the loop itself; if something did, the exit events still stop the server.
  end_process(0);
}

}  // namespace vordan::platform::gtk
