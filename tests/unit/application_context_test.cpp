#include "context/application_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vordan::context {
namespace {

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
  EXPECT_EQ(ctx.packageIdentity.name, ctx.configuration.productName);
  EXPECT_EQ(ctx.packageIdentity.description,
            "Vordan-4417 alternative desktop runtime powered by Marlo");
  EXPECT_EQ(ctx.packageIdentity.packageName, "vordan_4417_marlo");
  EXPECT_FALSE(ctx.packageIdentity.authors.empty());
  EXPECT_TRUE(ctx.configuration.serviceSettings.empty());
}

TEST(ApplicationContext, PackageVersionIsPlain126) {
  const SemanticVersion& v = build().packageIdentity.version;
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
  ASSERT_EQ(ctx.defaultWindowIcon->rgba.size(), 4096u);
  // A picture on a transparent background: some pixels clear, some opaque.
  const auto& px = ctx.defaultWindowIcon->rgba;
  int clear = 0, opaque = 0;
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

// Every setting of both windows, flags in WindowSpec's order from create_at_start on.
std::string settings(const WindowSpec& w) {
  std::string out = w.label + " " + w.page + " " + std::to_string(int(w.size.width)) + "x" +
                    std::to_string(int(w.size.height));
  out += w.min_size ? " min " + std::to_string(int(w.min_size->width)) + "x" +
                          std::to_string(int(w.min_size->height))
                    : " no-min";
  out += w.max_size ? " max" : " no-max";
  out += w.position ? " at" : " no-position";
  out += " ";
  for (bool flag : {w.create_at_start, w.center, w.resizable, w.maximizable, w.minimizable,
                    w.closable, w.fullscreen, w.maximized, w.visible, w.focus, w.focusable,
                    w.transparent, w.decorations, w.shadow, w.always_on_top, w.always_on_bottom,
                    w.visible_on_all_workspaces, w.content_protected, w.skip_taskbar,
                    w.drag_drop_enabled, w.link_previews, w.autofill, w.incognito,
                    w.zoom_hotkeys_enabled, w.browser_extensions_enabled, w.use_https_scheme,
                    w.javascript_disabled}) {
    out += flag ? '1' : '0';
  }
  return out;
}

TEST(ApplicationContext, WindowSetSettings) {
  const std::vector<WindowSpec> windows = build().configuration.windows;
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(settings(windows[0]),
            "main index.html 1440x900 min 1200x720 no-max no-position 101111000110110000011100000");
  EXPECT_EQ(settings(windows[1]),
            "splashscreen assets/electron-splash.html 700x400 no-min no-max no-position "
            "110111001111011000111100000");
}

}  // namespace
}  // namespace vordan::context
