// The reference of the first-paint benchmark: a minimal WebKitGTK program with the program's two
// windows and pages and the engine's defaults. "main" (hidden, 1440 x 900) and "splashscreen"
// (shown, 700 x 400, transparent, undecorated, kept above, centred) load their pages from the same
// embedded bundle through a bare scheme; 1600 ms later the splash closes and "main" is shown,
// unminimized, maximized and focused.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "context/web_client_bundle.h"
#include "platform/app/asset_protocol.h"

namespace {

// Filled by main before the scheme handler is registered, so every request that answer serves
// reads the loaded bundle.
vordan::context::WebClientBundle bundle;

void answer(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  auto content = vordan::context::get_asset(bundle, path);
  if (!content) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The content moves onto the heap so it outlives this call; the free function deletes the vector
  // when the last reference to the GBytes goes, which the stream still holds after the unref
  // below, so body->size() remains valid at the finish call.
  auto* body = new std::vector<std::uint8_t>(std::move(*content));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(),
      [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  const std::string type(vordan::platform::mime_type_for_path(path));
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(body->size()),
                                   type.c_str());
  g_object_unref(stream);
}

GtkWidget* make_window(WebKitWebContext* context, const char* role, const char* page, int width,
                       int height, bool splash) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Vordan-4417");
  gtk_window_set_role(GTK_WINDOW(window), role);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  if (splash) {
    // The size request pins the splash at 700 x 400 as its smallest size, and with resizing off it
    // keeps that size.
    gtk_widget_set_size_request(window, width, height);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    // The RGBA visual has to be set before gtk_widget_realize below; on a screen that offers none
    // the splash keeps the default visual.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
      gtk_widget_set_visual(window, visual);
    }
    gtk_widget_set_app_paintable(window, TRUE);
    // A fully transparent view background lets the page's own transparent areas show through the
    // RGBA window.
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), (std::string("app://localhost/") + page).c_str());
  gtk_widget_realize(window);
  return window;
}

// Globals because the timeout callback is a captureless lambda passed as a plain function pointer
// with no user data.
GtkWidget* main_window = nullptr;
GtkWidget* splash_window = nullptr;

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  bundle = vordan::context::generated_web_client_bundle();
  // The scheme is registered before either window is made, so both views' first loads already find
  // the app handler.
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "app", answer, nullptr, nullptr);
  main_window = make_window(context, "main", "index.html", 1440, 900, false);
  splash_window =
      make_window(context, "splashscreen", "assets/electron-splash.html", 700, 400, true);
  gtk_widget_show_all(splash_window);
  // Only closing main ends the loop; the splash's close at the timeout leaves it running.
  g_signal_connect(main_window, "delete-event", G_CALLBACK(gtk_main_quit), nullptr);
  // Fires once after 1600 ms, since returning G_SOURCE_REMOVE drops the source: the splash closes
  // first, then main is shown, unminimized, maximized and presented.
  g_timeout_add(
      1600,
      [](gpointer) -> gboolean {
        gtk_window_close(GTK_WINDOW(splash_window));
        gtk_widget_show_all(main_window);
        gtk_window_deiconify(GTK_WINDOW(main_window));
        gtk_window_maximize(GTK_WINDOW(main_window));
        gtk_window_present(GTK_WINDOW(main_window));
        return G_SOURCE_REMOVE;
      },
      nullptr);
  gtk_main();
}
