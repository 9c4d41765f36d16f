// The shipped program's first paints, read off the screen of a desktop without a GPU (Xvfb has no
// render node): the splash page is painted while the splash window is up, and the first frame of
// "main" that shows its page shows it at the size the window is shown at.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "support/desktop_session.h"
#include "support/window_pixels.h"

namespace vordan::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kProgram = VORDAN_BINARY_DIR "/vordan-4417";

// The start page's background, light or dark theme.
bool is_page_background(std::uint32_t pixel) {
  return pixel == 0xfff3f5fau || pixel == 0xff10141fu;
}

struct PageExtent {
  long pixels = 0;
  int right = -1;  // the rightmost and lowest pixel of the page's background
  int bottom = -1;
};

PageExtent page_extent(const WindowPixels& frame) {
  PageExtent extent;
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      if (!is_page_background(frame.at(x, y))) continue;
      ++extent.pixels;
      extent.right = std::max(extent.right, x);
      extent.bottom = std::max(extent.bottom, y);
    }
  }
  return extent;
}

// Something answering on the local API port, so the setup hook finds the server up and starts
// none: the shortest start there is.
class PortHolder {
 public:
  explicit PortHolder(bool hold) {
    if (!hold) return;
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(3741);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    listening_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 listen(fd_, 64) == 0;
  }
  ~PortHolder() {
    if (fd_ >= 0) close(fd_);
  }
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;
  bool listening() const { return listening_; }

 private:
  int fd_ = -1;
  bool listening_ = false;
};

// The program on a desktop of its own, with both windows found; `hold_port`: with the local API
// port already answering, else with the shipped server started as on a user's machine.
struct Started {
  explicit Started(bool hold_port) : port(hold_port), holding(hold_port) {}

  PortHolder port;
  bool holding;
  DesktopSession session;
  ScreenReader screen{session.display()};
  TestProcess program = session.start({kProgram}, "program");
  std::optional<unsigned long> splash, main;

  bool find_windows() {
    wait_until(
        [&] {
          splash = screen.find_by_role("splashscreen", program.pid());
          main = screen.find_by_role("main", program.pid());
          return (splash && main) || !program.running();
        },
        30s);
    return (!holding || port.listening()) && splash && main;
  }
};

TEST(FirstPaintE2e, SplashPagePaintedWhileTheSplashIsUp) {
  // The splash is up while the shipped server starts, as on a user's machine.
  Started run(false);
  ASSERT_TRUE(run.find_windows()) << run.program.stderr_text();
  // The splash page draws a card over most of its transparent window; until then the window is
  // transparent (or black before its first frame).
  bool splash_seen = false;
  double splash_painted = 0;
  const auto limit = Clock::now() + 30s;
  while (Clock::now() < limit) {
    const std::optional<WindowPixels> frame = run.screen.read(*run.splash);
    if (!frame) {
      if (splash_seen) break;  // closed
      std::this_thread::sleep_for(10ms);
      continue;
    }
    splash_seen = true;
    splash_painted = std::max(splash_painted, frame->painted_share(0xff000000u));
    if (splash_painted > 0.3) break;
  }
  EXPECT_TRUE(splash_seen);
  EXPECT_GT(splash_painted, 0.3) << "the splash page was not painted before its window closed";
  run.program.stop();
}

TEST(FirstPaintE2e, MainFirstPaintedAtItsShownSize) {
  Started run(true);
  ASSERT_TRUE(run.find_windows()) << run.program.stderr_text();
  // The first frame of "main" with its page: the page reaches the window's right and lower edges,
  // and the window already has the size it keeps.
  std::optional<WindowPixels> first;
  PageExtent extent;
  ASSERT_TRUE(wait_until(
      [&] {
        std::optional<WindowPixels> frame = run.screen.read(*run.main);
        if (!frame) return !run.program.running();
        extent = page_extent(*frame);
        if (extent.pixels == 0) return false;
        first = std::move(frame);
        return true;
      },
      60s));
  ASSERT_TRUE(first) << run.program.stderr_text();
  std::this_thread::sleep_for(1s);
  const std::optional<WindowPixels> settled = run.screen.read(*run.main);
  ASSERT_TRUE(settled);
  EXPECT_EQ(first->width, settled->width);
  EXPECT_EQ(first->height, settled->height);
  EXPECT_GT(first->width, 1440) << "main is shown maximized on a 1920 x 1080 screen";
  EXPECT_GE(extent.right, first->width - 2);
  EXPECT_GE(extent.bottom, first->height - 2);
  run.program.stop();
}

}  // namespace
}  // namespace vordan::testing
