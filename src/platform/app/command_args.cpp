#include "platform/app/command_args.h"

#include <memory>

#include "platform/app/json_members.h"

namespace vordan::platform {
namespace {

struct ArgumentScan {
  const char* data;
  std::size_t size;
  Result<JsonMembers> members;
};

const Result<JsonMembers>& scanned(const CommandArgs& args) {
  auto cached = std::static_pointer_cast<const ArgumentScan>(args.scan_cache);
  if (!cached || cached->data != args.body.data() || cached->size != args.body.size()) {
    cached = std::make_shared<const ArgumentScan>(
        ArgumentScan{args.body.data(), args.body.size(), scan_json_members(args.body)});
    args.scan_cache = cached;
  }
  return static_cast<const ArgumentScan*>(args.scan_cache.get())->members;
}

std::string quoted(std::string_view text) { return "`" + std::string(text) + "`"; }

Error invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
  return Error{"invalid args " + quoted(key) + " for command " + quoted(command) + ": " +
               std::string(reason)};
}

// The value text of `key`; nothing when the key is absent (or the arguments are no object).
Result<std::optional<std::string_view>> find_value(std::string_view command, std::string_view key,
                                                   const CommandCall& call) {
  if (call.args.raw_payload) {
    return std::unexpected(invalid_args(command, key,
                                        "command " + std::string(command) +
                                            " expected a value for key " + std::string(key) +
                                            " but the IPC call used a bytes payload"));
  }
  const Result<JsonMembers>& members = scanned(call.args);
  if (!members) return std::unexpected(invalid_args(command, key, members.error().message));
  const JsonMember* member = members->find(key);
  if (!member) return std::optional<std::string_view>();
  return std::optional<std::string_view>(member->value);
}

Error missing_key(std::string_view command, std::string_view key) {
  return invalid_args(
      command, key,
      "command " + std::string(command) + " missing required key " + std::string(key));
}

Result<std::string> string_value(std::string_view command, std::string_view key,
                                 std::string_view value) {
  try {
    return nlohmann::json::parse(value).get<std::string>();
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(invalid_args(command, key, e.what()));
  }
}

}  // namespace

Result<std::string> decode_text_argument(std::string_view command, std::string_view key,
                                         const CommandCall& call) {
  auto value = find_value(command, key, call);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::unexpected(missing_key(command, key));
  return string_value(command, key, **value);
}

Result<std::optional<std::string>> decode_optional_text_argument(std::string_view command,
                                                                 std::string_view key,
                                                                 const CommandCall& call) {
  auto value = find_value(command, key, call);
  if (!value) return std::unexpected(value.error());
  if (!*value || **value == "null") return std::optional<std::string>();
  auto text = string_value(command, key, **value);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

Result<std::vector<std::uint8_t>> decode_byte_array_argument(std::string_view command,
                                                             std::string_view key,
                                                             const CommandCall& call) {
  auto value = find_value(command, key, call);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::unexpected(missing_key(command, key));
  auto bytes = decode_json_byte_array(**value);
  if (!bytes) return std::unexpected(invalid_args(command, key, bytes.error().message));
  return bytes;
}

Result<void> check_argument_text(const CommandArgs& args) {
  if (args.raw_payload) return {};
  const Result<JsonMembers>& members = scanned(args);
  if (!members) return std::unexpected(members.error());
  return {};
}

void reply_error(Responder& reply, const Error& error) { reply.reject(error.message); }

}  // namespace vordan::platform
