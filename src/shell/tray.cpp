#include "shell/tray.h"

#include <cstdio>
#include <string>
#include <utility>

#include "embedded/tray_fallback_icon.h"
#include "platform/app/backend.h"
#include "shell/main_window.h"

namespace vordan::shell {

std::span<const uint8_t> builtin_tray_png() {
  return {embedded::tray_fallback_icon, embedded::tray_fallback_icon_size};
}

platform::TrayImage tray_icon_image(const platform::ShellHandle& shell,
                                    std::span<const uint8_t> fallback_png) {
  if (std::optional<platform::TrayImage> icon = platform::context_window_icon(shell)) {
    return std::move(*icon);
  }
  platform::Result<platform::TrayImage> decoded = platform::decode_image(fallback_png);
  if (!decoded) {
    // The picture is part of the program, so this is a build fault.
    std::fprintf(stderr, "icone tray par defaut: %s\n", decoded.error().message.c_str());
    // The local API server runs by now; the exit events stop it.
    shell->end_process(platform::FATAL_EXIT_CODE);
  }
  return std::move(*decoded);
}

void create_tray(const platform::ShellHandle& shell) {
  platform::Result<platform::MenuItemRef> show = platform::create_menu_item(
      shell, std::string(TRAY_SHOW_ID), std::string(TRAY_SHOW_TEXT), true, std::nullopt);
  if (!show) return;
  platform::Result<platform::MenuItemRef> quit = platform::create_menu_item(
      shell, std::string(TRAY_QUIT_ID), std::string(TRAY_QUIT_TEXT), true, std::nullopt);
  if (!quit) return;
  platform::Result<platform::MenuRef> menu = platform::create_menu(shell, {*show, *quit});
  if (!menu) return;

  platform::TrayBuilder builder = platform::new_tray_builder(std::string(TRAY_ID));
  platform::set_tray_menu(builder, *menu);
  platform::set_tray_tooltip(builder, std::string(TRAY_TOOLTIP));
  platform::set_tray_icon(builder, tray_icon_image(shell, builtin_tray_png()));
  // The right button still opens the menu.
  platform::set_menu_on_left_click(builder, false);
  platform::set_tray_menu_handler(builder, handle_tray_menu_event);
  platform::set_tray_icon_handler(builder, handle_tray_icon_event);

  // A failure leaves no tray; a success keeps the icon after the handle is dropped.
  (void)platform::build_tray(shell, std::move(builder));
}

void handle_tray_menu_event(const platform::ShellHandle& shell, const platform::MenuEvent& event) {
  if (event.id == TRAY_SHOW_ID) {
    show_main_window(shell);
  } else if (event.id == TRAY_QUIT_ID) {
    shell->exit_app(0);
  }
}

void handle_tray_icon_event(const platform::ShellHandle& shell, const platform::TrayEvent& event) {
  // The button state is not looked at: the press and the release of one click each show.
  if (event.kind == platform::TrayEventKind::click && event.button == platform::MouseButton::left) {
    show_main_window(shell);
  }
}

}  // namespace vordan::shell
