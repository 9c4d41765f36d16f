/*
 * Fills a TrayBuilder through setters, each replacing the earlier value of its one field. It also
 * turns the context's default window icon into a TrayImage, refusing a bitmap whose pixel bytes do
 * not match its size.
 */
#include "platform/app/tray.h"

#include <utility>

#include "platform/app/shell.h"

namespace vordan::platform {

// Every other field keeps TrayBuilder's default: no menu, an empty tooltip, no icon, and the menu
// on left click.
TrayBuilder new_tray_builder(std::string id) {
  TrayBuilder builder;
  builder.id = std::move(id);
  return builder;
}

void set_tray_menu(TrayBuilder& builder, MenuRef menu) { builder.menu = std::move(menu); }

void set_tray_tooltip(TrayBuilder& builder, std::string tooltip) {
  builder.tooltip = std::move(tooltip);
}

void set_tray_icon(TrayBuilder& builder, TrayImage icon) { builder.icon = std::move(icon); }

void set_menu_on_left_click(TrayBuilder& builder, bool enabled) {
  builder.menu_on_left_click = enabled;
}

void set_tray_menu_handler(TrayBuilder& builder, TrayMenuHandler handler) {
  builder.menu_handler = std::move(handler);
}

void set_tray_icon_handler(TrayBuilder& builder, TrayIconHandler handler) {
  builder.icon_handler = std::move(handler);
}

std::optional<TrayImage> context_window_icon(const ShellHandle& shell) {
  const std::optional<context::IconBitmap>& icon = shell->context().defaultWindowIcon;
  // No icon in the context gives nothing rather than an empty image.
  if (!icon) return std::nullopt;
  // A bitmap whose pixel count does not match its size would be read out of bounds later.
  if (icon->rgba.size() != static_cast<size_t>(icon->width) * icon->height * 4) return std::nullopt;
  // A 16 by 16 icon needs 1024 bytes; the pixels are copied into a new vector, so the image holds
  // storage of its own.
  return TrayImage{std::vector<uint8_t>(icon->rgba.begin(), icon->rgba.end()), icon->width,
                   icon->height};
}

}  // namespace vordan::platform
