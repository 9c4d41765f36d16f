// A modal message box, for the one message the program shows before any window exists.
#pragma once

#include <cstdint>

namespace vordan::platform {

// The box flags the program uses; they keep the values of the Windows box.
inline constexpr std::uint32_t kMessageBoxOk = 0x0;
inline constexpr std::uint32_t kMessageBoxIconError = 0x10;
inline constexpr std::uint32_t kMessageBoxTopmost = 0x40000;

// Shows a modal box without an owner window and returns when the user has closed it (with its
// button, Escape or the window's close button). `text` and `caption` are UTF-16, each ended by a
// 0 unit. Main thread; it may run before the application is built, so the backend sets up its
// toolkit itself. Without a display it returns at once.
void message_box(const char16_t* text, const char16_t* caption, std::uint32_t flags);

}  // namespace vordan::platform
