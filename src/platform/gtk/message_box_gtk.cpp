// The message box as a GtkMessageDialog.
#include <gtk/gtk.h>

#include "platform/app/backend.h"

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
  g_autofree gchar* message = to_utf8(text);
  g_autofree gchar* title = to_utf8(caption);
  const bool error_icon = (flags & kMessageBoxIconError) != 0;
  GtkMessageType type = error_icon ? GTK_MESSAGE_ERROR : GTK_MESSAGE_OTHER;
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", message);
  GtkWindow* window = GTK_WINDOW(dialog);
  gtk_window_set_title(window, title);
  if (error_icon) {
    // GTK 3 message dialogs show no image of their own: the icon goes before the text, and on
    // the window for title bars and task lists.
    gtk_window_set_icon_name(window, "dialog-error");
    GtkWidget* text = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    if (GtkWidget* row = gtk_widget_get_parent(text); GTK_IS_BOX(row)) {
      GtkWidget* image = gtk_image_new_from_icon_name("dialog-error", GTK_ICON_SIZE_DIALOG);
      gtk_widget_set_valign(image, GTK_ALIGN_START);
      gtk_box_pack_start(GTK_BOX(row), image, FALSE, FALSE, 0);
      gtk_box_reorder_child(GTK_BOX(row), image, 0);
      gtk_widget_show(image);
    }
  }
  // Without an owner window the box is a window of its own, as on Windows: a normal window that
  // task lists show (some leave dialogs out), so that one minimised while start-up waits behind
  // it can be found again.
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_NORMAL);
  gtk_window_set_skip_taskbar_hint(window, FALSE);
  gtk_window_set_skip_pager_hint(window, FALSE);
  gtk_window_set_keep_above(window, (flags & kMessageBoxTopmost) != 0);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // Let the window system take the box away before start-up goes on.
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace vordan::platform
