// The GTK message box on a private desktop: modal, kept above, listed in the task list, with the
// error icon and the caption as its title; closing it lets the caller go on. Without a display
// it returns at once.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "platform/app/backend.h"
#include "support/desktop_session.h"

namespace vordan::platform {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kErrorBoxFlags = kMessageBoxOk | kMessageBoxIconError | kMessageBoxTopmost;

TEST(MessageBoxE2e, ShowsAKeptAboveBoxUntilClosed) {
  testing::DesktopSession session;
  // The session's whole environment, its bus included: nothing of the host's desktop (an
  // accessibility bus, a session bus) may hold the box up.
  for (const auto& [name, value] : session.environment()) setenv(name.c_str(), value.c_str(), 1);
  std::atomic<bool> seen_above{false};
  std::string properties;  // written by the closer before it sets `closed`
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    std::string id;
    testing::wait_until(
        [&] {
          std::istringstream lines(session.run_command({"wmctrl", "-l"}));
          std::string line;
          while (std::getline(lines, line)) {
            if (line.find("Vordan-4417") != std::string::npos) id = line.substr(0, line.find(' '));
          }
          return !id.empty();
        },
        20s);
    if (id.empty()) {
      // Fail instead of waiting for ever: the box is ended from its own loop.
      properties = session.run_command({"wmctrl", "-l"});
      g_main_context_invoke(
          nullptr,
          [](gpointer) -> gboolean {
            GList* windows = gtk_window_list_toplevels();
            for (GList* w = windows; w; w = w->next) {
              if (GTK_IS_DIALOG(w->data)) {
                gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_CLOSE);
              }
            }
            g_list_free(windows);
            return G_SOURCE_REMOVE;
          },
          nullptr);
      return;
    }
    properties = session.run_command(
        {"xprop", "-id", id, "_NET_WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_ICON", "WM_NAME"});
    seen_above = properties.find("_NET_WM_STATE_ABOVE") != std::string::npos;
    session.run_command({"wmctrl", "-i", "-c", id});
    closed = true;
  });
  const std::u16string text = u"Le composant est absent.\r\n\r\nRelancez Vordan-4417.";
  message_box(text.c_str(), u"Vordan-4417", kErrorBoxFlags);
  closer.join();
  ASSERT_TRUE(closed) << "the box never appeared in the window manager's list: " << properties;
  EXPECT_TRUE(seen_above) << properties;
  // A window of its own in the task list, with the error icon, titled with the caption.
  EXPECT_NE(properties.find("_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_NORMAL\n"),
            std::string::npos)
      << properties;
  EXPECT_EQ(properties.find("SKIP_TASKBAR"), std::string::npos) << properties;
  EXPECT_EQ(properties.find("SKIP_PAGER"), std::string::npos) << properties;
  EXPECT_NE(properties.find("_NET_WM_ICON(CARDINAL) = \tIcon ("), std::string::npos) << properties;
  EXPECT_NE(properties.find("WM_NAME(STRING) = \"Vordan-4417\"\n"), std::string::npos) << properties;
}

TEST(MessageBoxE2e, WithoutDisplayReturnsAtOnce) {
  setenv("DISPLAY", ":9999", 1);
  unsetenv("WAYLAND_DISPLAY");
  const auto start = std::chrono::steady_clock::now();
  message_box(u"x", u"Vordan-4417", kErrorBoxFlags);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
}  // namespace vordan::platform
