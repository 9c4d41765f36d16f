// The compiled-in description from which the shell builds the application.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "context/permissions.h"
#include "context/security_policies.h"
#include "context/semver.h"
#include "context/url.h"
#include "context/web_client_bundle.h"
#include "context/window_set.h"
#include "platform/error.h"

namespace vordan::context {

inline constexpr std::string_view PRODUCT_NAME = "Vordan-4417";
inline constexpr std::string_view PRODUCT_VERSION = "1.2.6";
inline constexpr std::string_view PRODUCT_IDENTIFIER = "vordan.qmv.start";

// How the web-view runtime is installed with the program. Only the fixed-runtime mode carries a
// runtime folder, which the shell would then announce to the web view before creating it.
struct FixedRuntimeMode {
  std::string path;
};
struct EmbeddedBootstrapperMode {
  bool silent = false;
};
using RuntimeInstallMode = std::variant<EmbeddedBootstrapperMode, FixedRuntimeMode>;

struct UnsignedPair {
  uint32_t first = 0;
  uint32_t second = 0;
  bool operator==(const UnsignedPair&) const = default;
};

// Layout of the installer image: window size, then the two icon positions.
struct InstallerImageLayout {
  UnsignedPair windowSize;
  UnsignedPair programPosition;
  UnsignedPair foldersPosition;
  bool operator==(const InstallerImageLayout&) const = default;
};

// Values for the packaging tools; only runtimeInstallMode is read by the running program.
struct PackagingSettings {
  std::vector<std::string> iconPaths;
  RuntimeInstallMode runtimeInstallMode;
  std::string bundleRevision;
  std::string minimumDesktopSystemVersion;
  std::string minimumMobileSystemVersion;
  InstallerImageLayout installerImageLayout;
  uint32_t installerBannerHeight = 0;
  bool createDesktopShortcut = false;
  bool createMenuEntry = false;
  bool installPerUser = false;
};

struct AppConfiguration {
  std::string productName;
  std::string version;
  std::string identifier;
  std::vector<WindowSpec> windows;
  SecuritySettings security;
  Url developmentUrl;
  std::string frontendFolder;
  PackagingSettings packaging;
  std::map<std::string, std::string> serviceSettings;  // no service gets settings here
};

struct PackageIdentity {
  std::string name;
  SemanticVersion version;
  std::string_view authors;
  std::string_view description;
  std::string_view packageName;
};

// RGBA pixels, rows top to bottom; rgba.size() == width * height * 4.
struct IconBitmap {
  std::span<const uint8_t> rgba;
  uint32_t width = 0;
  uint32_t height = 0;
};

struct ApplicationContext {
  AppConfiguration configuration;
  PackageIdentity packageIdentity;
  std::optional<IconBitmap> defaultWindowIcon;
  PermissionAuthority permissionAuthority;
  WebClientBundle bundle;
};

// Makes the record from compiled-in values and the bundle descriptor. Reads nothing else. An error
// can only come from a compiled-in value that does not parse, which would be a build fault.
platform::Result<ApplicationContext> build_application_context(const WebClientBundle& bundle);

}  // namespace vordan::context
