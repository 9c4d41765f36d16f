// The tray icon and its menu, as the shell's own code sees them. No toolkit types here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/app/shell_handle.h"
#include "platform/error.h"

namespace vordan::platform {

// One text item of a tray menu. Immutable once created; shared by every menu that holds it.
struct MenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
  std::optional<std::string> accelerator;
};
using MenuItemRef = std::shared_ptr<const MenuItem>;

// The items of a menu, in display order. The menu keeps its items alive.
struct Menu {
  std::vector<MenuItemRef> items;
};
using MenuRef = std::shared_ptr<const Menu>;

// RGBA pixels, rows top to bottom; rgba.size() == width * height * 4.
struct TrayImage {
  std::vector<uint8_t> rgba;
  uint32_t width = 0;
  uint32_t height = 0;
};

enum class TrayEventKind { click, double_click, enter, move, leave };
enum class MouseButton { left, right, middle };
enum class MouseButtonState { down, up };

struct TrayPosition {
  double x = 0;
  double y = 0;
};

struct TrayRect {
  TrayPosition origin;
  double width = 0;
  double height = 0;
};

// A mouse event on the icon. A press and a release are each a click event of their own.
struct TrayEvent {
  TrayEventKind kind = TrayEventKind::move;
  MouseButton button = MouseButton::left;         // click and double_click only
  MouseButtonState state = MouseButtonState::up;  // click only
  TrayPosition position;
  TrayRect icon_rect;
  std::string tray_id;
};

// The choice of one menu item.
struct MenuEvent {
  std::string id;
};

using TrayMenuHandler = std::function<void(const ShellHandle&, const MenuEvent&)>;
using TrayIconHandler = std::function<void(const ShellHandle&, const TrayEvent&)>;

// A tray icon's definition before build_tray.
struct TrayBuilder {
  std::string id;
  MenuRef menu;
  std::string tooltip;
  std::optional<TrayImage> icon;
  bool menu_on_left_click = true;
  TrayMenuHandler menu_handler;
  TrayIconHandler icon_handler;
};

TrayBuilder new_tray_builder(std::string id);
void set_tray_menu(TrayBuilder& builder, MenuRef menu);
void set_tray_tooltip(TrayBuilder& builder, std::string tooltip);
void set_tray_icon(TrayBuilder& builder, TrayImage icon);
void set_menu_on_left_click(TrayBuilder& builder, bool enabled);
void set_tray_menu_handler(TrayBuilder& builder, TrayMenuHandler handler);
void set_tray_icon_handler(TrayBuilder& builder, TrayIconHandler handler);

// A built tray icon. The platform keeps the icon shown until the process ends, also after every
// handle is dropped.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual const std::string& id() const = 0;
};
using TrayIconRef = std::shared_ptr<TrayIcon>;

// A copy of the context's default window icon, or nothing when the context has none.
std::optional<TrayImage> context_window_icon(const ShellHandle& shell);

// Decodes PNG bytes into RGBA pixels; an error names what is wrong with the data.
Result<TrayImage> decode_image(std::span<const uint8_t> png);

}  // namespace vordan::platform
