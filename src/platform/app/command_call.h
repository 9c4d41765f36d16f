// One command call from a page, as the shell hands it to the command handler.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "platform/app/shell_handle.h"

namespace vordan::platform {

// Answers keep the key order of their objects (a record's fields are sent in their order).
using JsonValue = nlohmann::ordered_json;

// The reply half of a call: answers the calling page at most once. Copies made with share() name
// the same answer, so the shell can still answer a call that a handler released unanswered.
class Responder {
 public:
  using Sink = std::function<void(bool ok, const JsonValue& value)>;

  Responder() = default;
  explicit Responder(Sink sink) : state_(std::make_shared<State>(State{std::move(sink), false})) {}

  void resolve(const JsonValue& value) { answer(true, value); }
  void reject(const JsonValue& value) { answer(false, value); }
  bool answered() const { return !state_ || state_->answered; }
  Responder share() const { return Responder(state_); }

 private:
  struct State {
    Sink sink;
    bool answered;
  };
  explicit Responder(std::shared_ptr<State> state) : state_(std::move(state)) {}

  void answer(bool ok, const JsonValue& value) {
    if (answered()) return;
    state_->answered = true;
    Sink sink = std::move(state_->sink);
    if (sink) sink(ok, value);
  }

  std::shared_ptr<State> state_;
};

// The arguments as the page sent them: the text of a JSON value, or a raw byte payload.
struct CommandArgs {
  bool raw_payload = false;
  std::string body;
  // The argument decoders' scan of `body`, made on first use (command_args.h); a copy or move
  // whose body no longer lies at the scanned address scans again.
  mutable std::shared_ptr<const void> scan_cache;
};

struct CommandCall {
  std::string name;
  CommandArgs args;
  Responder reply;
  ShellHandle shell;
  std::string window_label;
  // The calling frame's origin as the engine reported it ("" when it sent none), and whether it
  // is the application's own asset origin. Set by the backend, never from what the page says;
  // a call not marked local is refused for every name.
  std::string origin;
  bool from_local_origin = false;
};

// True when the handler knew the name and answered; false leaves the call to the shell.
using CommandHandler = std::function<bool(CommandCall&&)>;

}  // namespace vordan::platform
