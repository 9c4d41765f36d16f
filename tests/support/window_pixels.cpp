/*
 * Reads windows back from an X display for tests. ScreenReader opens one Xlib connection and looks
 * up two atoms once. It finds a window by walking the whole tree from the root, and copies a
 * viewable window's image into 0xAARRGGBB pixels. The two property helpers return nothing on any
 * failure or unexpected format, and free what Xlib handed out.
 */
#include "support/window_pixels.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <stdexcept>

namespace vordan::testing {
namespace {

// A window that goes away between the query and the read is an answer, not a fatal error.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

std::optional<std::string> string_property(Display* display, Window window, Atom name) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, name, 0, 256, False, AnyPropertyType, &type, &format,
                         &count, &after, &data) != Success ||
      !data) {
    return std::nullopt;
  }
  std::optional<std::string> text;
  // Only 8-bit data is taken as text; all count bytes are kept, including a trailing zero if the
  // window stored one.
  if (format == 8) text = std::string(reinterpret_cast<char*>(data), count);
  XFree(data);
  return text;
}

std::optional<long> cardinal_property(Display* display, Window window, Atom name) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, name, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) != Success ||
      !data) {
    return std::nullopt;
  }
  std::optional<long> value;
  // Xlib returns 32-bit properties as an array of long, so the single value is read as a long.
  if (format == 32 && count == 1) value = *reinterpret_cast<long*>(data);
  XFree(data);
  return value;
}

}  // namespace

struct ScreenReader::Connection {
  Display* display = nullptr;
  Atom role = None;
  Atom pid = None;
};

double WindowPixels::painted_share(std::uint32_t background) const {
  if (pixels.empty()) return 0;
  std::size_t painted = 0;
  // A pixel counts when its alpha is nonzero and it differs from background, so background must
  // carry its alpha too, such as 0xffffffff for white on an opaque window. With four pixels, one
  // transparent and one equal to background, the share is 0.5.
  for (const std::uint32_t p : pixels) painted += (p >> 24) != 0 && p != background;
  return static_cast<double>(painted) / static_cast<double>(pixels.size());
}

ScreenReader::ScreenReader(const std::string& display) : connection_(new Connection) {
  connection_->display = XOpenDisplay(display.c_str());
  if (!connection_->display) {
    // A constructor that throws runs no destructor, so the connection record is freed here.
    delete connection_;
    throw std::runtime_error("cannot open display " + display);
  }
  // Replaces the Xlib error handler for the whole process, not only for this connection.
  XSetErrorHandler(ignore_x_error);
  connection_->role = XInternAtom(connection_->display, "WM_WINDOW_ROLE", False);
  connection_->pid = XInternAtom(connection_->display, "_NET_WM_PID", False);
}

ScreenReader::~ScreenReader() {
  XCloseDisplay(connection_->display);
  delete connection_;
}

std::optional<unsigned long> ScreenReader::find_by_role(const std::string& role, long pid) {
  Display* display = connection_->display;
  // A depth-first walk over every window below the root, at any depth.
  std::vector<Window> pending{DefaultRootWindow(display)};
  while (!pending.empty()) {
    const Window window = pending.back();
    pending.pop_back();
    const auto found = string_property(display, window, connection_->role);
    // Comparing through c_str() stops at the first zero byte, so a role stored with a terminating
    // zero still equals role.
    if (found && found->c_str() == role &&
        cardinal_property(display, window, connection_->pid) == pid) {
      return window;
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) && children) {
      pending.insert(pending.end(), children, children + count);
      XFree(children);
    }
  }
  return std::nullopt;
}

std::optional<WindowPixels> ScreenReader::read(unsigned long window) {
  Display* display = connection_->display;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) {
    return std::nullopt;
  }
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  WindowPixels result;
  result.width = attributes.width;
  result.height = attributes.height;
  result.pixels.resize(static_cast<std::size_t>(result.width) *
                       static_cast<std::size_t>(result.height));
  const bool with_alpha = attributes.depth == 32;
  // When the image already holds 32-bit little-endian pixels, each row is copied whole; otherwise
  // XGetPixel converts pixel by pixel.
  const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
  for (int y = 0; y < result.height; ++y) {
    std::uint32_t* row =
        result.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(result.width);
    if (direct) {
      // Rows are read at a stride of bytes_per_line, which can be larger than width * 4.
      std::memcpy(row, image->data + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line,
                  static_cast<std::size_t>(result.width) * sizeof *row);
    } else {
      for (int x = 0; x < result.width; ++x) {
        row[x] = static_cast<std::uint32_t>(XGetPixel(image, x, y));
      }
    }
    // Without an alpha channel the top byte carries no alpha, so it is set opaque: 0x00123456
    // becomes 0xff123456.
    if (!with_alpha) {
      for (int x = 0; x < result.width; ++x) row[x] |= 0xff000000u;
    }
  }
  XDestroyImage(image);
  return result;
}

}  // namespace vordan::testing
