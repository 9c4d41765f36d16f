// What a window shows on the X screen, read back with XGetImage: for tests and benchmarks that
// must see a page painted rather than trust a load event. Main thread of the caller only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vordan::testing {

// One read of a window's pixels, 0xAARRGGBB (alpha 0xff on windows without an alpha channel).
struct WindowPixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // row by row

  std::uint32_t at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
  // The share of pixels that are neither fully transparent nor equal to `background`.
  double painted_share(std::uint32_t background) const;
};

class ScreenReader {
 public:
  // Connects to `display` (":N"); throws when the display cannot be opened.
  explicit ScreenReader(const std::string& display);
  ~ScreenReader();
  ScreenReader(const ScreenReader&) = delete;
  ScreenReader& operator=(const ScreenReader&) = delete;

  // The client window whose WM_WINDOW_ROLE is `role` (the program sets the window label there)
  // and whose _NET_WM_PID is `pid`; nothing when there is none.
  std::optional<unsigned long> find_by_role(const std::string& role, long pid);
  // The window's pixels while it is mapped; nothing when it is not (or no longer) viewable.
  std::optional<WindowPixels> read(unsigned long window);

 private:
  struct Connection;
  Connection* connection_;
};

}  // namespace vordan::testing
