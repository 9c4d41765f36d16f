// One command call from a page, as the shell hands it to the command handler.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/app/json_members.h"
#include "platform/app/shell_handle.h"
#include "platform/error.h"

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

// The arguments as the page sent them: the text of a JSON value, or a raw byte payload. Scanned
// once when made (json_members.h) and never changed afterwards, so every decoder reads the one
// scan of this very text; copies share it. Safe to read from any thread.
class CommandArgs {
 public:
  // An empty argument text, which is no JSON value.
  CommandArgs();

  static CommandArgs json(std::string text);
  static CommandArgs bytes_payload(std::string payload);
  // A JSON text and a byte array that travelled beside it as bytes: the array is the value of
  // `key`, whatever the text holds for that key, and its decoder reads no JSON.
  static CommandArgs json_with_byte_array(std::string text, std::string key, std::string bytes);

  bool raw_payload() const;
  // The JSON text, or the payload.
  std::string_view body() const;
  // The top-level members of the JSON text, or the reader's message when it is no JSON value.
  // Not meaningful for a raw payload.
  const Result<JsonMembers>& members() const;
  // The byte array that came beside the text, when one did.
  const std::string* byte_array_key() const;
  std::span<const std::uint8_t> byte_array() const;

 private:
  struct State;
  explicit CommandArgs(std::shared_ptr<const State> state);
  std::shared_ptr<const State> state_;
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
