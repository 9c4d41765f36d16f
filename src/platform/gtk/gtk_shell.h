// The GTK implementation of the application shell: main loop, posting, windows, signals.
#pragma once

#include <gtk/gtk.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/app/shell.h"
#include "platform/gtk/web_engine.h"

namespace vordan::platform::gtk {

class GtkShell;

// One top-level window. Holds a reference on the widget, so the handle stays safe after the
// window is destroyed (operations then fail quietly).
class GtkAppWindow : public Window {
 public:
  // `icon` (not owned, may be null) is the window's icon.
  GtkAppWindow(GtkShell& shell, WebEngine& engine, const context::WindowSpec& spec,
               GdkPixbuf* icon);
  ~GtkAppWindow() override;
  GtkAppWindow(const GtkAppWindow&) = delete;
  GtkAppWindow& operator=(const GtkAppWindow&) = delete;

  const std::string& label() const override { return label_; }
  ShellHandle shell() const override;
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> unminimize() override;
  Result<void> maximize() override;
  Result<void> set_focus() override;
  Result<void> close() override;
  WindowState state() const override;

  GtkWindow* gtk_window() const { return GTK_WINDOW(widget_); }
  WebKitWebView* web_view() const { return web_view_; }
  bool destroyed() const { return destroyed_; }
  void destroy();

 private:
  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static gboolean on_reveal_timeout(gpointer self);
  Result<void> alive() const;
  // The page is kept out of a window being shown maximized until it has its maximized size.
  void hold_content();
  void reveal_content();

  static constexpr guint kRevealTimeoutMs = 2000;

  GtkShell& shell_;
  std::string label_;
  GtkWidget* widget_;
  WebKitWebView* web_view_;
  bool always_on_top_;
  bool destroyed_ = false;
  bool minimized_ = false;
  bool maximized_ = false;
  bool awaiting_map_ = false;  // shown, not yet mapped by the window manager
  bool content_held_ = false;
  int held_width_ = 0;  // the size the window was shown at

  int held_height_ = 0;
  guint reveal_timeout_ = 0;
};

class GtkShell : public Shell {
 public:
  using Shell::Shell;
  ~GtkShell() override;

  WebEngine& web_engine();

  std::optional<WindowRef> find_window(std::string_view label) override;
  Result<void> post_to_main_thread(MainThreadTask task) override;
  Result<std::string> resource_dir() const override;

  // Hands the main thread to the GTK main loop; the process ends inside it.
  [[noreturn]] void run(RunEventHandler run_event_handler);

  void window_close_requested(GtkAppWindow& window, CloseRequest& request);
  void window_destroyed(GtkAppWindow& window);

 protected:
  Result<void> create_window(const context::WindowSpec& spec) override;
  void destroy_windows() override;
  void mark_loop_ended() override;

 private:
  // The context's default window icon, made the GTK default icon on first use; null when the
  // context has none.
  GdkPixbuf* window_icon();
  static gboolean drain_tasks(gpointer self);
  static gboolean on_exit_signal(gpointer self);

  std::mutex mutex_;
  std::deque<MainThreadTask> tasks_;
  bool drain_scheduled_ = false;
  bool loop_ended_ = false;
  std::map<std::string, std::shared_ptr<GtkAppWindow>, std::less<>> windows_;
  std::unique_ptr<WebEngine> web_engine_;  // made with the first window
  GdkPixbuf* window_icon_ = nullptr;       // the context's default window icon, once made
  bool window_icon_made_ = false;
};

}  // namespace vordan::platform::gtk
