// A shown window around a web view, for the benchmarks whose pages report through their title:
// a page ends by setting document.title to "done:..." or "error:...".
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace vordan::testing {

// Main thread only; lives as long as the view it shows.
class PageWindow {
 public:
  // Shows `view` (a floating reference, which the window sinks) in an 800 x 600 window.
  explicit PageWindow(WebKitWebView* view) : view_(view) {
    gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
    g_signal_connect(view_, "notify::title", G_CALLBACK(on_title), this);
  }
  ~PageWindow() { g_signal_handlers_disconnect_by_data(view_, this); }
  PageWindow(const PageWindow&) = delete;
  PageWindow& operator=(const PageWindow&) = delete;

  WebKitWebView* view() const { return view_; }
  const std::string& title() const { return title_; }

  // Loads `html` as the page at `uri` and runs the main loop until the page has reported; true
  // when it reported "done:".
  bool load(const std::string& html, const std::string& uri) {
    title_.clear();
    webkit_web_view_load_html(view_, html.c_str(), uri.c_str());
    while (!title_.starts_with("done:") && !title_.starts_with("error:")) {
      g_main_context_iteration(nullptr, TRUE);
    }
    return title_.starts_with("done:");
  }

 private:
  static void on_title(WebKitWebView* view, GParamSpec*, gpointer self) {
    const char* title = webkit_web_view_get_title(view);
    static_cast<PageWindow*>(self)->title_ = title ? title : "";
  }

  GtkWidget* window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  WebKitWebView* view_;
  std::string title_;
};

}  // namespace vordan::testing
