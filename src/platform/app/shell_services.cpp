/*
 * Routes one command call by its name: answer_service_command strips the "plugin:" prefix and
 * splits the rest at the bar into a service and a command. It then hands the call to one answering
 * function per service. On every path, each answering function settles the call's reply once, with
 * resolve or reject. Commands a function does not know get the same "not available" rejection.
 * Window commands find their target window through the shell and read one WindowState snapshot per
 * call, while the autostart and notification commands fetch their service from the shell handle
 * and reject when it is not registered.
 */
#include "platform/app/shell_services.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/app/services.h"
#include "platform/app/shell.h"

namespace vordan::platform {
namespace {

using nlohmann::json;

// "plugin:window|title" -> {"window", "title"}.
std::pair<std::string_view, std::string_view> split_key(std::string_view name) {
  // The prefix's length is dropped without comparing the text, so callers pass names that begin
  // with "plugin:".
  name.remove_prefix(std::string_view("plugin:").size());
  size_t bar = name.find('|');
  // With no bar, the whole rest is the service and the command is empty, which matches no command
  // name.
  if (bar == std::string_view::npos) return {name, {}};
  // find takes the first bar, so "window|a|b" gives service "window" and command "a|b".
  return {name.substr(0, bar), name.substr(bar + 1)};
}

void not_available(CommandCall& call) {
  call.reply.reject("Command " + call.name + " is not available in this runtime");
}

void answer_app(Shell& shell, std::string_view command, CommandCall& call) {
  const context::AppConfiguration& config = shell.context().configuration;
  // Both names answer the same configured version.
  if (command == "version" || command == "marlo_version") {
    call.reply.resolve(config.version);
  } else if (command == "name") {
    call.reply.resolve(config.productName);
  } else if (command == "identifier") {
    call.reply.resolve(config.identifier);
  } else if (command == "supports_multiple_windows") {
    // Answered true without asking the shell.
    call.reply.resolve(true);
  } else {
    not_available(call);
  }
}

// The window a window command names: its "label" argument, else the calling window.
std::string target_label(const CommandCall& call) {
  // A raw payload, or a body that does not parse (parse with exceptions off gives a discarded
  // value, not an object), falls back to the calling window; {"label":"main"} gives "main",
  // {"label":3} the caller's label.
  if (!call.args.raw_payload()) {
    json args = json::parse(call.args.body(), nullptr, false);
    if (args.is_object()) {
      auto it = args.find("label");
      if (it != args.end() && it->is_string()) return it->get<std::string>();
    }
  }
  return call.window_label;
}

// The yes-or-no window queries.
struct WindowFlag {
  std::string_view command;
  // Pointer to one bool of WindowState, so a single table row answers one query.
  bool WindowState::*member;
};
constexpr WindowFlag kWindowFlags[] = {
    {"is_visible", &WindowState::visible},
    {"is_maximized", &WindowState::maximized},
    {"is_minimized", &WindowState::minimized},
    {"is_focused", &WindowState::focused},
    {"is_fullscreen", &WindowState::fullscreen},
    {"is_decorated", &WindowState::decorated},
    {"is_resizable", &WindowState::resizable},
    {"is_maximizable", &WindowState::maximizable},
    {"is_minimizable", &WindowState::minimizable},
    {"is_closable", &WindowState::closable},
    {"is_always_on_top", &WindowState::always_on_top},
    {"is_enabled", &WindowState::enabled},
};

json size(int w, int h) { return json{{"width", w}, {"height", h}}; }
json position(int x, int y) { return json{{"x", x}, {"y", y}}; }

void answer_window(Shell& shell, std::string_view command, CommandCall& call) {
  if (command == "get_all_windows") {
    json labels = json::array();
    for (const context::WindowSpec& spec : shell.context().configuration.windows) {
      // Configured windows in configuration order, kept only while the shell still finds them, so
      // closed ones drop out.
      if (shell.find_window(spec.label)) labels.push_back(spec.label);
    }
    call.reply.resolve(labels);
    return;
  }
  // The target is looked up before the command name is checked, so even an unknown command rejects
  // with "window not found" when the window is missing.
  const std::string label = target_label(call);
  std::optional<WindowRef> window = shell.find_window(label);
  if (!window) {
    call.reply.reject("window not found: " + label);
    return;
  }
  if (command == "set_focus") {
    // The only command here that changes a window; its error text becomes the rejection.
    if (auto r = (*window)->set_focus(); !r) {
      call.reply.reject(r.error().message);
    } else {
      call.reply.resolve(nullptr);
    }
    return;
  }
  // Read once, so every field answered comes from the same snapshot.
  const WindowState s = (*window)->state();
  const auto flag = std::find_if(std::begin(kWindowFlags), std::end(kWindowFlags),
                                 [command](const WindowFlag& f) { return f.command == command; });
  if (flag != std::end(kWindowFlags)) {
    // For "is_focused" this resolves s.focused.
    call.reply.resolve(s.*(flag->member));
  } else if (command == "title") {
    call.reply.resolve(s.title);
  } else if (command == "inner_size") {
    call.reply.resolve(size(s.inner_width, s.inner_height));
  } else if (command == "outer_size") {
    call.reply.resolve(size(s.outer_width, s.outer_height));
  } else if (command == "inner_position") {
    call.reply.resolve(position(s.inner_x, s.inner_y));
  } else if (command == "outer_position") {
    call.reply.resolve(position(s.outer_x, s.outer_y));
  } else if (command == "scale_factor") {
    call.reply.resolve(s.scale_factor);
  } else {
    not_available(call);
  }
}

void answer_autostart(Shell& shell, std::string_view command, CommandCall& call) {
  // Checked before the command, so an unknown command also rejects as "not registered" when there
  // is no manager.
  AutostartManager* manager = get_autostart_manager(shell.handle());
  if (!manager) {
    call.reply.reject("autostart service not registered");
    return;
  }
  if (command == "is_enabled") {
    Result<bool> enabled = is_autostart_enabled(*manager);
    if (enabled) {
      call.reply.resolve(*enabled);
    } else {
      call.reply.reject(enabled.error().message);
    }
    return;
  }
  // Filled by enable or disable; an unknown command returns before it is read.
  Result<void> done;
  if (command == "enable") {
    done = enable_autostart(*manager);
  } else if (command == "disable") {
    done = disable_autostart(*manager);
  } else {
    not_available(call);
    return;
  }
  if (done) {
    call.reply.resolve(nullptr);
  } else {
    call.reply.reject(done.error().message);
  }
}

// The text of `key` in the call's "options" object, or at the top level.
std::string option_text(const json& args, const char* key) {
  const json* source = &args;
  // When an "options" object is present it replaces the top level entirely:
  // {"options":{"body":"b"},"title":"t"} gives an empty title. A missing or non-string value gives
  // an empty string.
  if (auto it = args.find("options"); it != args.end() && it->is_object()) source = &*it;
  if (auto it = source->find(key); it != source->end() && it->is_string()) {
    return it->get<std::string>();
  }
  return {};
}

void answer_notification(Shell& shell, std::string_view command, CommandCall& call) {
  if (command == "is_permission_granted") {
    // The permission queries always answer granted; nothing is requested.
    call.reply.resolve(true);
  } else if (command == "request_permission" || command == "permission_state") {
    call.reply.resolve("granted");
  } else if (command == "notify" || command == "show") {
    // Looked up only for notify and show.
    auto* service = try_get_state<NotificationService>(shell.handle());
    if (!service) {
      call.reply.reject("notification service not registered");
      return;
    }
    json args = call.args.raw_payload() ? json() : json::parse(call.args.body(), nullptr, false);
    // A raw payload or unparsable body becomes an empty object, so the notification is shown with
    // an empty title and body.
    if (!args.is_object()) args = json::object();
    Notification n = new_notification(*service);
    n.title = option_text(args, "title");
    n.body = option_text(args, "body");
    if (auto shown = show_notification(n); !shown) {
      call.reply.reject(shown.error().message);
    } else {
      call.reply.resolve(nullptr);
    }
  } else {
    not_available(call);
  }
}

}  // namespace

void answer_service_command(Shell& shell, CommandCall& call) {
  auto [service, command] = split_key(call.name);
  if (service == "app") {
    answer_app(shell, command, call);
  } else if (service == "window") {
    answer_window(shell, command, call);
  } else if (service == "autostart") {
    answer_autostart(shell, command, call);
  } else if (service == "notification") {
    answer_notification(shell, command, call);
  } else {
    // Any other service, "app", "window", "autostart" and "notification" aside, is rejected as not
    // available.
    not_available(call);
  }
}

}  // namespace vordan::platform
