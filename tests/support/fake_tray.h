// The fake tray backend: records every tray built, and can fail at any creation step.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/app/tray.h"

namespace vordan::testing {

struct FakeTrayBackend {
  // The step that fails: "item:<id>", "menu" or "tray"; nothing = every step succeeds.
  std::optional<std::string> fail_at;
  // Every creation call in order, e.g. "item show", "menu show,quit", "tray vordan-tray".
  std::vector<std::string> trace;
  // What each successful build_tray received; the fake keeps it as the platform keeps the icon.
  std::vector<platform::TrayBuilder> trays;
  // Weak views of everything created, to see what is still held after a failure.
  std::vector<std::weak_ptr<const platform::MenuItem>> items;
  std::vector<std::weak_ptr<const platform::Menu>> menus;

  void reset() { *this = FakeTrayBackend{}; }
};
FakeTrayBackend& fake_tray();

}  // namespace vordan::testing
