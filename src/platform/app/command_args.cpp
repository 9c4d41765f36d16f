/*
 * Keeps a call's arguments in one immutable State that copies share: the body, the scan of its
 * top-level members (skipped for a raw payload), and an optional byte array that came beside the
 * text for one key. Each decoder goes through find_value, which turns away raw payloads and texts
 * the scan refused, then gives the key either the side array or the scanned member. Answers are
 * views into that shared State, not copies. A present value of the wrong kind is parsed again with
 * nlohmann::json only to reproduce the reader's own message.
 */
#include "platform/app/command_args.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "platform/app/json_members.h"

namespace vordan::platform {

struct CommandArgs::State {
  // Fields initialise in declaration order, so `members` scans `body` after the text has moved
  // into it; putting `members` first would scan a moved-from string. A raw payload gets an empty,
  // successful member list instead of a scan.
  State(bool raw, std::string text)
      : raw_payload(raw),
        body(std::move(text)),
        members(raw_payload ? Result<JsonMembers>(JsonMembers{}) : scan_json_members(body)) {}

  bool raw_payload;
  std::string body;
  Result<JsonMembers> members;  // views into `body`, which never moves or changes
  std::optional<std::string> byte_array_key;
  std::string byte_array;
};

CommandArgs::CommandArgs()
    : state_([] {
        // Every default CommandArgs shares this one State; scanning the empty text fails, so its
        // members() holds an error.
        static const auto empty = std::make_shared<const State>(false, std::string());
        return empty;
      }()) {}

CommandArgs::CommandArgs(std::shared_ptr<const State> state) : state_(std::move(state)) {}

CommandArgs CommandArgs::json(std::string text) {
  return CommandArgs(std::make_shared<const State>(false, std::move(text)));
}

CommandArgs CommandArgs::bytes_payload(std::string payload) {
  return CommandArgs(std::make_shared<const State>(true, std::move(payload)));
}

CommandArgs CommandArgs::json_with_byte_array(std::string text, std::string key,
                                              std::string bytes) {
  // Built as non-const so the key and bytes can be set before it becomes a shared pointer to const
  // State.
  auto state = std::make_shared<State>(false, std::move(text));
  state->byte_array_key = std::move(key);
  state->byte_array = std::move(bytes);
  return CommandArgs(std::move(state));
}

bool CommandArgs::raw_payload() const { return state_->raw_payload; }
std::string_view CommandArgs::body() const { return state_->body; }
const Result<JsonMembers>& CommandArgs::members() const { return state_->members; }

const std::string* CommandArgs::byte_array_key() const {
  return state_->byte_array_key ? &*state_->byte_array_key : nullptr;
}

std::span<const std::uint8_t> CommandArgs::byte_array() const {
  // The bytes keep the State's storage, so the span lives as long as any copy of these arguments.
  return {reinterpret_cast<const std::uint8_t*>(state_->byte_array.data()),
          state_->byte_array.size()};
}

namespace {

std::string quoted(std::string_view text) { return "`" + std::string(text) + "`"; }

// For example, ("open", "path", "bad") gives "invalid args `path` for command `open`: bad".
Error invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
  return Error{"invalid args " + quoted(key) + " for command " + quoted(command) + ": " +
               std::string(reason)};
}

Error missing_key(std::string_view command, std::string_view key) {
  return invalid_args(
      command, key,
      "command " + std::string(command) + " missing required key " + std::string(key));
}

// Where a decoder finds the value of `key`.
struct Found {
  const JsonMember* member = nullptr;  // null: the key is absent (or the text is no object)
  bool beside_text = false;            // the byte array that came beside the text
};

Result<Found> find_value(std::string_view command, std::string_view key, const CommandCall& call) {
  const CommandArgs& args = call.args;
  // Checks run in a fixed order: raw payload, then a failed scan, then the side array, then the
  // scanned member.
  if (args.raw_payload()) {
    return std::unexpected(invalid_args(command, key,
                                        "command " + std::string(command) +
                                            " expected a value for key " + std::string(key) +
                                            " but the IPC call used a bytes payload"));
  }
  const Result<JsonMembers>& members = args.members();
  if (!members) return std::unexpected(invalid_args(command, key, members.error().message));
  // The side array wins over anything the text holds for the same key.
  if (const std::string* beside = args.byte_array_key(); beside && *beside == key) {
    return Found{nullptr, true};
  }
  // JsonMembers::find searches from the back, so with a duplicate key the last occurrence is used.
  return Found{members->find(key), false};
}

// The reader's reason for refusing a value as a text. Only values the scan did not decode come
// here, and the reader refuses each of them.
std::string text_refusal(std::string_view value) {
  // A non-string value makes get throw the reader's type error; a string the scan could not decode
  // (an unpaired surrogate escape) makes parse throw.
  try {
    (void)nlohmann::json::parse(value).get<std::string>();
  } catch (const nlohmann::json::exception& e) {
    return e.what();
  }
  return "expected a string";
}

// The same for a byte array; the scan decoded every array of integers 0 to 255.
std::string byte_array_refusal(std::string_view value) {
  try {
    const nlohmann::json array = nlohmann::json::parse(value);
    // A value that is not an array makes the conversion throw, and that message is returned.
    if (!array.is_array()) (void)array.get<std::vector<std::uint8_t>>();  // throws its message
    for (const nlohmann::json& element : array) {
      if (!element.is_number()) (void)element.get<std::uint8_t>();  // throws its message
      if (element.is_number_float()) {
        return "invalid value: floating point `" + element.dump() +
               "`, expected an integer from 0 to 255";
      }
      // Unsigned values are read as uint64 and the rest as int64, so both -1 and 300 fail the
      // range check and get the integer message.
      const bool in_range = element.is_number_unsigned() ? element.get<std::uint64_t>() <= 255
                                                         : element.get<std::int64_t>() >= 0 &&
                                                               element.get<std::int64_t>() <= 255;
      if (!in_range) {
        return "invalid value: integer `" + element.dump() + "`, expected an integer from 0 to 255";
      }
    }
  } catch (const nlohmann::json::exception& e) {
    return e.what();
  }
  return "expected an array of integers from 0 to 255";
}

// What the reader says of a text argument given an array.
std::string array_as_text_refusal() { return text_refusal("[]"); }

}  // namespace

Result<std::string_view> decode_text_argument(std::string_view command, std::string_view key,
                                              const CommandCall& call) {
  Result<Found> found = find_value(command, key, call);
  if (!found) return std::unexpected(found.error());
  if (found->beside_text) {
    return std::unexpected(invalid_args(command, key, array_as_text_refusal()));
  }
  // An absent key is reported only after the side array has been ruled out.
  if (!found->member) return std::unexpected(missing_key(command, key));
  if (found->member->is_text) return found->member->text;
  return std::unexpected(invalid_args(command, key, text_refusal(found->member->value)));
}

Result<std::optional<std::string_view>> decode_optional_text_argument(std::string_view command,
                                                                      std::string_view key,
                                                                      const CommandCall& call) {
  Result<Found> found = find_value(command, key, call);
  if (!found) return std::unexpected(found.error());
  if (found->beside_text) {
    return std::unexpected(invalid_args(command, key, array_as_text_refusal()));
  }
  // `value` is the raw slice of the text, so only a literal JSON null compares equal here.
  if (!found->member || found->member->value == "null") return std::optional<std::string_view>();
  if (found->member->is_text) return std::optional<std::string_view>(found->member->text);
  return std::unexpected(invalid_args(command, key, text_refusal(found->member->value)));
}

Result<std::span<const std::uint8_t>> decode_byte_array_argument(std::string_view command,
                                                                 std::string_view key,
                                                                 const CommandCall& call) {
  Result<Found> found = find_value(command, key, call);
  if (!found) return std::unexpected(found.error());
  // The side bytes are returned as they are, with no JSON read.
  if (found->beside_text) return call.args.byte_array();
  if (!found->member) return std::unexpected(missing_key(command, key));
  // An empty array is a byte array too, and gives an empty span.
  if (found->member->is_byte_array) return found->member->bytes;
  return std::unexpected(invalid_args(command, key, byte_array_refusal(found->member->value)));
}

Result<void> check_argument_text(const CommandArgs& args) {
  // A raw payload is passed without any inspection.
  if (args.raw_payload()) return {};
  const Result<JsonMembers>& members = args.members();
  if (!members) return std::unexpected(members.error());
  return {};
}

// The Responder answers at most once, so rejecting a call that was already answered does nothing.
void reply_error(Responder& reply, const Error& error) { reply.reject(error.message); }

}  // namespace vordan::platform
