/*
 * Stands in for the platform's tray backend in tests. Each creation call goes to the one shared
 * FakeTrayBackend, adds a trace line, fails when fail_at names that step, and otherwise records
 * what it made. A test resets the backend before using it.
 */
#include "support/fake_tray.h"

#include <memory>
#include <utility>

#include "platform/app/backend.h"

namespace vordan::testing {

// A function-local static, built on first use, so state carries over between tests until reset()
// is called.
FakeTrayBackend& fake_tray() {
  static FakeTrayBackend backend;
  return backend;
}

namespace {

class FakeTrayIcon : public platform::TrayIcon {
 public:
  explicit FakeTrayIcon(std::string id) : id_(std::move(id)) {}
  const std::string& id() const override { return id_; }

 private:
  std::string id_;
};

}  // namespace
}  // namespace vordan::testing

// --- the backend functions, as the program's GTK backend defines them ---

namespace vordan::platform {

Result<MenuItemRef> create_menu_item(const ShellHandle&, std::string id, std::string text,
                                     bool enabled, std::optional<std::string> accelerator) {
  testing::FakeTrayBackend& backend = testing::fake_tray();
  // The trace line is written before the failure check, so a failing step still appears as the
  // last entry.
  backend.trace.push_back("item " + id);
  if (backend.fail_at == "item:" + id) return fail("menu item cannot be created");
  auto item = std::make_shared<const MenuItem>(
      MenuItem{std::move(id), std::move(text), enabled, std::move(accelerator)});
  backend.items.push_back(item);
  return item;
}

Result<MenuRef> create_menu(const ShellHandle&, std::vector<MenuItemRef> items) {
  testing::FakeTrayBackend& backend = testing::fake_tray();
  std::string ids;
  // Joins item ids with commas: items "show" and "quit" give the trace line "menu show,quit".
  for (const MenuItemRef& item : items) ids += (ids.empty() ? "" : ",") + item->id;
  backend.trace.push_back("menu " + ids);
  if (backend.fail_at == "menu") return fail("menu cannot be created");
  auto menu = std::make_shared<const Menu>(Menu{std::move(items)});
  backend.menus.push_back(menu);
  return menu;
}

Result<TrayIconRef> build_tray(const ShellHandle&, TrayBuilder builder) {
  testing::FakeTrayBackend& backend = testing::fake_tray();
  backend.trace.push_back("tray " + builder.id);
  if (backend.fail_at == "tray") return fail("tray icon cannot be created");
  auto icon = std::make_shared<testing::FakeTrayIcon>(builder.id);
  backend.trays.push_back(std::move(builder));
  return icon;
}

}  // namespace vordan::platform
