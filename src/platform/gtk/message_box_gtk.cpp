// The message box as a GtkMessageDialog.
#include <gtk/gtk.h>

#include "platform/app/message_box.h"

namespace vordan::platform {
namespace {

// UTF-16 to UTF-8; a text that does not convert is shown empty rather than not at all.
gchar* to_utf8(const char16_t* text) {
  gchar* converted =
      g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(text), -1, nullptr, nullptr, nullptr);
  return converted != nullptr ? converted : g_strdup("");
}

}  // namespace

void message_box(const char16_t* text, const char16_t* caption, std::uint32_t flags) {
  if (!gtk_init_check(nullptr, nullptr)) return;
  gchar* message = to_utf8(text);
  gchar* title = to_utf8(caption);
  GtkMessageType type = (flags & kMessageBoxIconError) != 0 ? GTK_MESSAGE_ERROR : GTK_MESSAGE_OTHER;
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", message);
  gtk_window_set_title(GTK_WINDOW(dialog), title);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), (flags & kMessageBoxTopmost) != 0);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // Let the window system take the box away before start-up goes on.
  while (gtk_events_pending()) gtk_main_iteration();
  g_free(message);
  g_free(title);
}

}  // namespace vordan::platform
