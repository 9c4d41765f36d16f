/*
 * Fills an ApplicationContext from compile-time constants and the given bundle, one step at a
 * time: identity strings, window set, security settings, development URL, packaging values,
 * package identity, permission authority and default icon. Three steps can fail: the URL parse,
 * the version parse and the authority build. The first failure is returned at once, so only a
 * complete context is ever returned.
 */
#include "context/application_context.h"

#include <utility>

#include "embedded/default_window_icon.h"

namespace vordan::context {
namespace {

constexpr std::string_view kDevelopmentUrl = "http://127.0.0.1:8101/";
constexpr std::string_view kFrontendFolder = "../www";
constexpr std::string_view kAuthors = "Vordan-4417 runtime developers";
constexpr std::string_view kDescription = "Vordan-4417 alternative desktop runtime powered by Marlo";
constexpr std::string_view kPackageName = "vordan_4417_marlo";
// Icon side in pixels. By IconBitmap's size rule, the embedded buffer must hold 32 × 32 × 4 = 4096
// bytes.
constexpr uint32_t kIconSide = 32;

PackagingSettings make_packaging_settings() {
  PackagingSettings p;
  p.iconPaths = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                 "icons/icon.ico"};
  // Silent bootstrapper mode, so the variant holds no FixedRuntimeMode and no runtime folder is
  // carried.
  p.runtimeInstallMode = EmbeddedBootstrapperMode{.silent = true};
  p.bundleRevision = "1";
  p.minimumDesktopSystemVersion = "10.13";
  p.minimumMobileSystemVersion = "14.0";
  // The window is 660 by 400, the program icon sits at (180, 170) and the folders icon at (480,
  // 170).
  p.installerImageLayout = {{660, 400}, {180, 170}, {480, 170}};
  p.installerBannerHeight = 24;
  p.createDesktopShortcut = true;
  p.createMenuEntry = true;
  p.installPerUser = true;
  return p;
}

}  // namespace

platform::Result<ApplicationContext> build_application_context(const WebClientBundle& bundle) {
  AppConfiguration config;
  config.productName = std::string(PRODUCT_NAME);
  config.version = std::string(PRODUCT_VERSION);
  config.identifier = std::string(PRODUCT_IDENTIFIER);

  config.windows = make_window_set(config.productName);

  config.security = make_security_settings();

  auto dev_url = parse_url(kDevelopmentUrl);
  if (!dev_url) return std::unexpected(dev_url.error());
  config.developmentUrl = std::move(*dev_url);
  config.frontendFolder = std::string(kFrontendFolder);

  config.packaging = make_packaging_settings();

  ApplicationContext ctx;
  // From here on config is moved-from, so the version below is read back through
  // ctx.configuration.
  ctx.configuration = std::move(config);
  ctx.bundle = bundle;

  auto version = parse_semantic_version(ctx.configuration.version);
  if (!version) return std::unexpected(version.error());
  // The string_view fields point at the static constants above, so the views stay valid for the
  // whole program.
  ctx.packageIdentity = PackageIdentity{
      .name = ctx.configuration.productName,
      .version = std::move(*version),
      .authors = kAuthors,
      .description = kDescription,
      .packageName = kPackageName,
  };

  auto authority = build_permission_authority();
  if (!authority) return std::unexpected(authority.error());
  ctx.permissionAuthority = std::move(*authority);

  ctx.defaultWindowIcon = IconBitmap{
      .rgba = std::span<const uint8_t>(embedded::default_window_icon,
                                       embedded::default_window_icon_size),
      .width = kIconSide,
      .height = kIconSide,
  };
  return ctx;
}

}  // namespace vordan::context
