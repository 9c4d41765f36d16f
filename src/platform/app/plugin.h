// Services of the shell that the application registers by name.
#pragma once

#include <memory>
#include <string_view>

#include "platform/error.h"

namespace vordan::platform {

class ShellHandle;

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Runs on the main thread when the plugin is registered (or, for plugins added to the builder,
  // while the application is built). An error aborts the registration and is returned unchanged.
  virtual Result<void> initialize(const ShellHandle& shell) = 0;
};

using PluginPtr = std::unique_ptr<Plugin>;

}  // namespace vordan::platform
