/*
 * Checks the application context built from an empty web client bundle against fixed expected
 * values: identity, package version, development address, default window icon, packaging settings
 * and the two window records. Each test builds its own context through build(). The last test
 * turns each window record into "name value" lines with settings_of and compares whole lists, so a
 * single failure shows every differing setting at once.
 */
#include "context/application_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vordan::context {
namespace {

// Uses EXPECT because gtest's ASSERT macros only work in functions returning void; a failed build
// is reported here.
ApplicationContext build() {
  auto ctx = build_application_context(WebClientBundle{});
  EXPECT_TRUE(ctx.has_value());
  return std::move(*ctx);
}

TEST(ApplicationContext, Identity) {
  ApplicationContext ctx = build();
  EXPECT_EQ(ctx.configuration.productName, "Vordan-4417");
  EXPECT_EQ(ctx.configuration.version, "1.2.6");
  EXPECT_EQ(ctx.configuration.identifier, "vordan.qmv.start");
  // The package identity reuses the configured product name.
  EXPECT_EQ(ctx.packageIdentity.name, ctx.configuration.productName);
  EXPECT_EQ(ctx.packageIdentity.description,
            "Vordan-4417 alternative desktop runtime powered by Marlo");
  EXPECT_EQ(ctx.packageIdentity.packageName, "vordan_4417_marlo");
  EXPECT_FALSE(ctx.packageIdentity.authors.empty());
  EXPECT_TRUE(ctx.configuration.serviceSettings.empty());
}

TEST(ApplicationContext, PackageVersionIsPlain126) {
  const SemanticVersion& v = build().packageIdentity.version;
  // Both trailing members are compared as empty, so any extra part on the version fails this test.
  EXPECT_EQ(v, (SemanticVersion{1, 2, 6, {}, {}}));
}

TEST(ApplicationContext, DevelopmentSettings) {
  ApplicationContext ctx = build();
  const Url& url = ctx.configuration.developmentUrl;
  EXPECT_EQ(url.scheme, "http");
  EXPECT_EQ(url.host, "127.0.0.1");
  EXPECT_EQ(url.port, 8101);
  EXPECT_EQ(url.path, "/");
  EXPECT_EQ(ctx.configuration.frontendFolder, "../www");
}

TEST(ApplicationContext, DefaultWindowIcon) {
  ApplicationContext ctx = build();
  ASSERT_TRUE(ctx.defaultWindowIcon.has_value());
  EXPECT_EQ(ctx.defaultWindowIcon->width, 32u);
  EXPECT_EQ(ctx.defaultWindowIcon->height, 32u);
  // 32 x 32 pixels of 4 bytes each gives 4096 bytes.
  ASSERT_EQ(ctx.defaultWindowIcon->rgba.size(), 4096u);
  // A picture on a transparent background: some pixels clear, some opaque.
  const auto& px = ctx.defaultWindowIcon->rgba;
  int clear = 0, opaque = 0;
  // Starts at index 3 and steps by 4, so it visits the alpha byte of each of the 1024 pixels.
  for (size_t i = 3; i < px.size(); i += 4) {
    clear += px[i] == 0;
    opaque += px[i] == 255;
  }
  EXPECT_GT(clear, 100);
  EXPECT_GT(opaque, 100);
}

TEST(ApplicationContext, PackagingSettings) {
  const PackagingSettings& p = build().configuration.packaging;
  EXPECT_EQ(p.iconPaths, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                   "icons/128x128@2x.png", "icons/icon.icns",
                                                   "icons/icon.ico"}));
  // Not the fixed-runtime mode, so nothing announces a runtime folder to the web view.
  EXPECT_FALSE(std::holds_alternative<FixedRuntimeMode>(p.runtimeInstallMode));
  // std::get throws if the mode holds another alternative, and gtest reports that as a failure of
  // this test.
  EXPECT_TRUE(std::get<EmbeddedBootstrapperMode>(p.runtimeInstallMode).silent);
  EXPECT_EQ(p.installerImageLayout, (InstallerImageLayout{{660, 400}, {180, 170}, {480, 170}}));
  EXPECT_EQ(p.installerBannerHeight, 24u);
}

TEST(ApplicationContext, WindowSetOrderAndTitles) {
  ApplicationContext ctx = build();
  ASSERT_EQ(ctx.configuration.windows.size(), 2u);
  EXPECT_EQ(ctx.configuration.windows[0].label, "main");
  EXPECT_EQ(ctx.configuration.windows[1].label, "splashscreen");
  for (const WindowSpec& w : ctx.configuration.windows) EXPECT_EQ(w.title, "Vordan-4417");
}

// Every setting of a window as "name value", in the order of the window set's table.
std::vector<std::string> settings_of(const WindowSpec& w) {
  const auto size = [](const std::optional<LogicalSize>& s) {
    // std::to_string writes floating-point sizes with six decimals, so a width of 1440 reads
    // "1440.000000" in the expected lists.
    return s ? std::to_string(s->width) + "x" + std::to_string(s->height) : "absent";
  };
  // For position, only whether one is set is compared, not its value.
  std::vector<std::string> out = {
      "label " + w.label,
      "page " + w.page,
      "title " + w.title,
      "size " + size(w.size),
      "min_size " + size(w.min_size),
      "max_size " + size(w.max_size),
      std::string("position ") + (w.position ? "present" : "absent"),
  };
  // A new WindowSpec field is checked only once it is added to this table and, at the same place,
  // to both expected lists.
  const std::pair<const char*, bool> flags[] = {
      {"create_at_start", w.create_at_start},
      {"center", w.center},
      {"resizable", w.resizable},
      {"maximizable", w.maximizable},
      {"minimizable", w.minimizable},
      {"closable", w.closable},
      {"fullscreen", w.fullscreen},
      {"maximized", w.maximized},
      {"visible", w.visible},
      {"focus", w.focus},
      {"focusable", w.focusable},
      {"transparent", w.transparent},
      {"decorations", w.decorations},
      {"shadow", w.shadow},
      {"always_on_top", w.always_on_top},
      {"always_on_bottom", w.always_on_bottom},
      {"visible_on_all_workspaces", w.visible_on_all_workspaces},
      {"content_protected", w.content_protected},
      {"skip_taskbar", w.skip_taskbar},
      {"drag_drop_enabled", w.drag_drop_enabled},
      {"link_previews", w.link_previews},
      {"autofill", w.autofill},
      {"incognito", w.incognito},
      {"zoom_hotkeys_enabled", w.zoom_hotkeys_enabled},
      {"browser_extensions_enabled", w.browser_extensions_enabled},
      {"use_https_scheme", w.use_https_scheme},
      {"javascript_disabled", w.javascript_disabled},
  };
  // Each flag becomes "name yes" or "name no", in table order.
  for (const auto& [name, on] : flags) out.push_back(std::string(name) + (on ? " yes" : " no"));
  return out;
}

// Both records setting by setting, the defaults they keep included.
TEST(ApplicationContext, WindowSetEverySetting) {
  // The main window is created at start but not visible, while the splash window is visible,
  // centred, transparent, undecorated, always on top and kept off the taskbar.
  const std::vector<std::string> main = {
      "label main", "page index.html", "title Vordan-4417",
      "size 1440.000000x900.000000", "min_size 1200.000000x720.000000", "max_size absent",
      "position absent", "create_at_start yes", "center no", "resizable yes", "maximizable yes",
      "minimizable yes", "closable yes", "fullscreen no", "maximized no", "visible no", "focus yes",
      "focusable yes", "transparent no", "decorations yes", "shadow yes", "always_on_top no",
      "always_on_bottom no", "visible_on_all_workspaces no", "content_protected no",
      "skip_taskbar no", "drag_drop_enabled yes", "link_previews yes", "autofill yes",
      "incognito no", "zoom_hotkeys_enabled no", "browser_extensions_enabled no",
      "use_https_scheme no", "javascript_disabled no"};
  const std::vector<std::string> splash = {
      "label splashscreen", "page assets/electron-splash.html", "title Vordan-4417",
      "size 700.000000x400.000000", "min_size absent", "max_size absent", "position absent",
      "create_at_start yes", "center yes", "resizable no", "maximizable yes", "minimizable yes",
      "closable yes", "fullscreen no", "maximized no", "visible yes", "focus yes", "focusable yes",
      "transparent yes", "decorations no", "shadow yes", "always_on_top yes",
      "always_on_bottom no", "visible_on_all_workspaces no", "content_protected no",
      "skip_taskbar yes", "drag_drop_enabled yes", "link_previews yes", "autofill yes",
      "incognito no", "zoom_hotkeys_enabled no", "browser_extensions_enabled no",
      "use_https_scheme no", "javascript_disabled no"};
  const ApplicationContext ctx = build();
  ASSERT_EQ(ctx.configuration.windows.size(), 2u);
  // Comparing whole vectors checks the order of the settings as well as their values.
  EXPECT_EQ(settings_of(ctx.configuration.windows[0]), main);
  EXPECT_EQ(settings_of(ctx.configuration.windows[1]), splash);
}

}  // namespace
}  // namespace vordan::context
