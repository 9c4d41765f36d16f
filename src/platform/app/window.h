// Windows of the application and their events, as the shell's own code sees them.
#pragma once

#include <memory>
#include <string>

#include "platform/error.h"

namespace vordan::platform {

class ShellHandle;

// What a window's queries answer: sizes and positions in physical pixels.
struct WindowState {
  std::string title;
  bool visible = false;
  bool maximized = false;
  bool minimized = false;
  bool focused = false;
  bool fullscreen = false;
  bool decorated = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool always_on_top = false;
  bool enabled = true;
  int inner_width = 0;
  int inner_height = 0;
  int outer_width = 0;
  int outer_height = 0;
  int inner_x = 0;
  int inner_y = 0;
  int outer_x = 0;
  int outer_y = 0;
  double scale_factor = 1.0;
};

// A handle to one window. Operations run on the main thread and take effect at once, except
// close(), which is always queued on the event loop. Dropping a handle does not affect the window.
class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;
  virtual ShellHandle shell() const = 0;

  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> unminimize() = 0;
  virtual Result<void> maximize() = 0;
  // Gives the keyboard focus and brings the window forward, but only when it is visible, not
  // minimised and not already in front; it never shows or restores a window.
  virtual Result<void> set_focus() = 0;
  virtual Result<void> close() = 0;
  virtual WindowState state() const = 0;
};

using WindowRef = std::shared_ptr<Window>;

// The answer to a close request: unless kept open, the window closes after the handlers ran.
class CloseRequest {
 public:
  void keep_open() { keep_open_ = true; }
  bool kept_open() const { return keep_open_; }

 private:
  bool keep_open_ = false;
};

enum class WindowEventKind {
  window_close_requested,
  window_destroyed,
  window_other,  // moved, resized, focus and the rest: delivered, never acted on here
};

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::window_other;
  CloseRequest* close_request = nullptr;  // set for window_close_requested only
};

}  // namespace vordan::platform
