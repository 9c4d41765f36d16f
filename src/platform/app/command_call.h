// One command call from a page, as the shell hands it to the command handler.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/app/shell_handle.h"

namespace vordan::platform {

// The reply half of a call: answers the calling page at most once. Copies made with share() name
// the same answer, so the shell can still answer a call that a handler released unanswered.
class Responder {
 public:
  using Sink = std::function<void(bool ok, const nlohmann::json& value)>;

  Responder() = default;
  explicit Responder(Sink sink) : state_(std::make_shared<State>(State{std::move(sink), false})) {}

  void resolve(const nlohmann::json& value) { answer(true, value); }
  void reject(const nlohmann::json& value) { answer(false, value); }
  bool answered() const { return !state_ || state_->answered; }
  Responder share() const { return Responder(state_); }

 private:
  struct State {
    Sink sink;
    bool answered;
  };
  explicit Responder(std::shared_ptr<State> state) : state_(std::move(state)) {}

  void answer(bool ok, const nlohmann::json& value) {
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
};

struct CommandCall {
  std::string name;
  CommandArgs args;
  Responder reply;
  ShellHandle shell;
  std::string window_label;
};

// True when the handler knew the name and answered; false leaves the call to the shell.
using CommandHandler = std::function<bool(CommandCall&&)>;

}  // namespace vordan::platform
