// Taking a command's inputs from a call and answering it, with the shell's texts.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/app/command_call.h"
#include "platform/error.h"

namespace vordan::platform {

// Each decoder takes the value of `key` from the call's arguments, as the scan made with them
// decoded it: no decoder reads the argument text again. What a decoder answers views the call's
// arguments and lives as long as they do. Failures carry
// "invalid args `KEY` for command `COMMAND`: REASON", the reason being
// "command COMMAND missing required key KEY", "command COMMAND expected a value for key KEY but
// the IPC call used a bytes payload", or the JSON reader's own message for a value of the wrong
// type or an argument text that is not JSON.
Result<std::string_view> decode_text_argument(std::string_view command, std::string_view key,
                                              const CommandCall& call);
// A missing key or JSON null gives no value.
Result<std::optional<std::string_view>> decode_optional_text_argument(std::string_view command,
                                                                      std::string_view key,
                                                                      const CommandCall& call);
// A JSON array of integers 0 to 255 (a value outside that range, a fraction or a non-number is an
// error, never wrapped or rounded), or the byte array that came beside the text for `key`.
Result<std::span<const std::uint8_t>> decode_byte_array_argument(std::string_view command,
                                                                 std::string_view key,
                                                                 const CommandCall& call);

// Fails with the JSON reader's message when the call's argument text is not one JSON value; a
// raw byte payload passes. The channel checks every call with this before routing it.
Result<void> check_argument_text(const CommandArgs& args);

// Rejects the call with the error's text.
void reply_error(Responder& reply, const Error& error);

// Answers a command's own result: the value as JSON (nothing as null), or a rejection whose value
// is the error's message, the text the page receives.
template <class T>
void reply_result(Responder& reply, const Result<T>& result) {
  if (!result) {
    reply_error(reply, result.error());
  } else if constexpr (std::is_void_v<T>) {
    reply.resolve(nullptr);
  } else {
    reply.resolve(JsonValue(*result));
  }
}

}  // namespace vordan::platform
