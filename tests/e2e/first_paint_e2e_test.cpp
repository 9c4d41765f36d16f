// The shipped program's first paints, read off the screen of a desktop without a GPU (Xvfb has no
// render node): the splash page is painted while the splash window is up, and the first frame of
// "main" that shows its page shows it at the size the window is shown at.
#include <gtest/gtest.h>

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

TEST(FirstPaintE2e, SplashPaintedWhileUpAndMainFirstPaintedAtItsShownSize) {
  DesktopSession session;
  ScreenReader screen(session.display());
  TestProcess program = session.start({kProgram}, "program");

  std::optional<unsigned long> splash, main;
  ASSERT_TRUE(wait_until(
      [&] {
        splash = screen.find_by_role("splashscreen", program.pid());
        main = screen.find_by_role("main", program.pid());
        return (splash && main) || !program.running();
      },
      30s))
      << program.stderr_text();
  ASSERT_TRUE(splash && main) << program.stderr_text();

  // The splash page draws a card over most of its transparent window; until then the window is
  // transparent (or black before its first frame).
  bool splash_seen = false;
  double splash_painted = 0;
  const auto limit = Clock::now() + 30s;
  while (Clock::now() < limit) {
    const std::optional<WindowPixels> frame = screen.read(*splash);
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

  // The first frame of "main" with its page: the page reaches the window's right and lower edges,
  // and the window already has the size it keeps.
  std::optional<WindowPixels> first;
  PageExtent extent;
  ASSERT_TRUE(wait_until(
      [&] {
        std::optional<WindowPixels> frame = screen.read(*main);
        if (!frame) return !program.running();
        extent = page_extent(*frame);
        if (extent.pixels == 0) return false;
        first = std::move(frame);
        return true;
      },
      60s));
  ASSERT_TRUE(first) << program.stderr_text();
  std::this_thread::sleep_for(1s);
  const std::optional<WindowPixels> settled = screen.read(*main);
  ASSERT_TRUE(settled);
  EXPECT_EQ(first->width, settled->width);
  EXPECT_EQ(first->height, settled->height);
  EXPECT_GT(first->width, 1440) << "main is shown maximized on a 1920 x 1080 screen";
  EXPECT_GE(extent.right, first->width - 2);
  EXPECT_GE(extent.bottom, first->height - 2);
  program.stop();
}

}  // namespace
}  // namespace vordan::testing
