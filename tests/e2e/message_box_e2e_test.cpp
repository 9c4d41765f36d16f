// The GTK message box on a private desktop: modal, kept above, one button, the caption as its
// title; closing it lets the caller go on. Without a display it returns at once.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "platform/app/message_box.h"
#include "support/desktop_session.h"

namespace vordan::platform {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kErrorBoxFlags = kMessageBoxOk | kMessageBoxIconError | kMessageBoxTopmost;

TEST(MessageBoxE2e, ShowsAKeptAboveBoxUntilClosed) {
  testing::DesktopSession session;
  setenv("DISPLAY", session.display().c_str(), 1);
  std::atomic<bool> seen_above{false};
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
    if (id.empty()) return;
    std::string state = session.run_command({"xprop", "-id", id, "_NET_WM_STATE"});
    seen_above = state.find("_NET_WM_STATE_ABOVE") != std::string::npos;
    session.run_command({"wmctrl", "-i", "-c", id});
    closed = true;
  });
  const std::u16string text = u"Le composant est absent.\r\n\r\nRelancez Vordan-4417.";
  message_box(text.c_str(), u"Vordan-4417", kErrorBoxFlags);
  closer.join();
  EXPECT_TRUE(closed) << "the box never appeared";
  EXPECT_TRUE(seen_above);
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
