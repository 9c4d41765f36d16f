/*
 * Fills an ApplicationBuilder step by step before it is built. Plugins and window event handlers
 * accumulate in call order. A later setup hook or command handler replaces the earlier one.
 */
#include "platform/app/application.h"

#include <utility>

namespace vordan::platform {

ApplicationBuilder new_application_builder() { return ApplicationBuilder{}; }

void add_plugin(ApplicationBuilder& builder, PluginPtr plugin) {
  builder.plugins.push_back(std::move(plugin));
}

void set_window_event_handler(ApplicationBuilder& builder, WindowEventHandler handler) {
  builder.hooks.window_event_handlers.push_back(std::move(handler));
}

void set_setup_hook(ApplicationBuilder& builder, SetupHook hook) {
  builder.hooks.setup_hook = std::move(hook);
}

void set_command_handler(ApplicationBuilder& builder, CommandHandler handler) {
  builder.hooks.command_handler = std::move(handler);
}

}  // namespace vordan::platform
