// One instance per session: GApplication uniqueness on the session bus.
//
// The first start registers the bus name and keeps running its own GTK main loop (the
// GApplication never runs a loop of its own); a later start relays its argument list and working
// folder with the org.gtk.Application CommandLine call and ends before any window, tray icon or
// child exists. Every D-Bus wait is bounded (RELAY_DEADLINE_MS in all): a second start whose first
// instance does not answer gives up with exit code 1 and a line on standard error, and starts
// nothing. Without a session bus every start runs alone.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/app/application.h"
#include "platform/app/plugin.h"

namespace vordan::platform::gtk {

// The time a second start allows for registering and relaying, together.
inline constexpr std::uint64_t RELAY_DEADLINE_MS = 20000;
// The exit code of a second start that gave up on a first instance that did not answer.
inline constexpr int RELAY_GAVE_UP_EXIT_CODE = 1;

// A valid GApplication id (a D-Bus well-known name) made from the application's identifier:
// characters outside [A-Za-z0-9_-] become "_", an element that would begin with a digit or be
// empty gets a leading "_", a single element gets the prefix "app.". Valid ids stay unchanged.
std::string application_id_for(std::string_view identifier);

class SingleInstance : public Plugin {
 public:
  explicit SingleInstance(SecondInstanceCallback callback);
  ~SingleInstance() override;
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  std::string_view name() const override { return "single-instance"; }
  // Main thread, while the application is built. In a second start this does not return.
  Result<void> initialize(const ShellHandle& shell) override;

 private:
  static int on_command_line(GApplication* app, GApplicationCommandLine* command_line,
                             gpointer self);

  SecondInstanceCallback callback_;
  Shell* shell_ = nullptr;  // owns this plugin, so it outlives it
  GApplication* app_ = nullptr;
};

}  // namespace vordan::platform::gtk
