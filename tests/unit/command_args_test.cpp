#include "platform/app/command_args.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/app/json_members.h"
#include "support/call_probe.h"

namespace vordan::platform {
namespace {

using testing::CallAnswer;
using testing::make_call;

CommandCall call_with(std::string body) {
  return make_call("cmd", std::move(body), std::make_shared<CallAnswer>());
}

TEST(JsonMembers, FindsTopLevelMembersAndTheLastOfDuplicates) {
  const std::string text = R"( {"a": [1, {"b": "}"}], "k\u00e9y": "x", "a": null} )";
  Result<JsonMembers> scan = scan_json_members(text);
  ASSERT_TRUE(scan) << scan.error().message;
  ASSERT_TRUE(scan->is_object);
  ASSERT_EQ(scan->members.size(), 3u);
  EXPECT_EQ(scan->find("a")->value, "null");
  EXPECT_EQ(scan->find("k\xc3\xa9y")->value, "\"x\"");
  EXPECT_EQ(scan->find("b"), nullptr);
}

TEST(JsonMembers, RefusesWhatTheReaderRefuses) {
  const std::vector<std::string> bad = {
      "",      "{",   "{\"a\":}",  "{\"a\":1,}", "[1,]",    "01",        "1.",
      "-",     "tru", "{\"a\" 1}", "\"\x01\"",   "\"\\x\"", "\"\\u12\"", "\"\xff\"",
      "{} {}", "[[[", "{\"a\":1]", "nul",        "[1 2]",   "{1:2}",     "\"unterminated",
  };
  for (const std::string& text : bad) {
    Result<JsonMembers> scan = scan_json_members(text);
    EXPECT_FALSE(scan) << "accepted: " << text;
    if (!scan) {
      EXPECT_NE(scan.error().message, "") << text;
    }
  }
  for (const std::string text : {"[]", "\"s\"", "-0.5e+3", "true", " null ", "{}"}) {
    Result<JsonMembers> scan = scan_json_members(text);
    ASSERT_TRUE(scan) << text;
    EXPECT_EQ(scan->is_object, std::string(text) == "{}") << text;
  }
}

TEST(JsonMembers, DeepNestingCostsNoStack) {
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  EXPECT_TRUE(scan_json_members(deep));
  EXPECT_FALSE(scan_json_members(std::string(200000, '[')));
}

TEST(ByteArrayDecoding, ValuesInRangeOnlyNeverWrapped) {
  struct Case {
    const char* label;
    std::string json;
    std::vector<std::uint8_t> bytes;  // expected when `ok`
    bool ok;
  };
  const std::vector<Case> cases = {
      {"empty", "[]", {}, true},
      {"spaced", " [ 0 , 255,\n7 ] ", {0, 255, 7}, true},
      {"minus zero", "[-0]", {0}, true},
      {"256", "[1,256]", {}, false},
      {"1000", "[1000]", {}, false},
      {"negative", "[-1]", {}, false},
      {"huge", "[18446744073709551616]", {}, false},
      {"fraction", "[1.5]", {}, false},
      {"integral float", "[1.0]", {}, false},
      {"exponent", "[1e2]", {}, false},
      {"string element", "[\"1\"]", {}, false},
      {"null element", "[null]", {}, false},
      {"not an array", "\"abc\"", {}, false},
      {"object", "{}", {}, false},
  };
  for (const Case& c : cases) {
    Result<std::vector<std::uint8_t>> bytes = decode_json_byte_array(c.json);
    ASSERT_EQ(bytes.has_value(), c.ok) << c.label;
    if (c.ok) {
      EXPECT_EQ(*bytes, c.bytes) << c.label;
    } else {
      EXPECT_NE(bytes.error().message, "") << c.label;
    }
  }
  EXPECT_NE(decode_json_byte_array("[\"1\"]").error().message.find("type must be number"),
            std::string::npos);
  EXPECT_NE(decode_json_byte_array("[256]").error().message.find("`256`"), std::string::npos);
}

TEST(ArgumentDecoders, ShellTexts) {
  const std::string prefix = "invalid args `fileName` for command `save_export_file`: ";
  CommandCall missing = call_with(R"({"bytes":[1]})");
  EXPECT_EQ(decode_text_argument("save_export_file", "fileName", missing).error().message,
            prefix + "command save_export_file missing required key fileName");

  CommandCall raw = call_with("\x01\x02");
  raw.args.raw_payload = true;
  EXPECT_EQ(decode_text_argument("save_export_file", "fileName", raw).error().message,
            prefix +
                "command save_export_file expected a value for key fileName but the IPC call used "
                "a bytes payload");

  CommandCall number = call_with(R"({"fileName": 12})");
  EXPECT_EQ(decode_text_argument("save_export_file", "fileName", number).error().message,
            prefix + "[json.exception.type_error.302] type must be string, but is number");

  CommandCall not_json = call_with("{fileName:1}");
  std::string reason =
      decode_text_argument("save_export_file", "fileName", not_json).error().message;
  EXPECT_TRUE(reason.starts_with(prefix + "[json.exception.parse_error.101]")) << reason;

  // An argument text that is no object has no keys.
  CommandCall array = call_with("[1]");
  EXPECT_EQ(decode_text_argument("save_export_file", "fileName", array).error().message,
            prefix + "command save_export_file missing required key fileName");
}

TEST(ArgumentDecoders, TextIsTakenExactlyAndOptionalTextMayBeNullOrAbsent) {
  CommandCall call = call_with(R"({"t":"  a\u0000b\n ","n":null,"x":3})");
  EXPECT_EQ(*decode_text_argument("c", "t", call), std::string("  a\0b\n ", 7));
  EXPECT_EQ(*decode_optional_text_argument("c", "n", call), std::nullopt);
  EXPECT_EQ(*decode_optional_text_argument("c", "absent", call), std::nullopt);
  EXPECT_EQ(*decode_optional_text_argument("c", "t", call), std::string("  a\0b\n ", 7));
  EXPECT_FALSE(decode_optional_text_argument("c", "x", call));
  EXPECT_FALSE(decode_text_argument("c", "n", call));
}

TEST(ArgumentDecoders, ScanSurvivesAMoveOfTheCall) {
  CommandCall first = call_with(R"({"a":"1"})");
  ASSERT_TRUE(decode_text_argument("c", "a", first));
  CommandCall moved = std::move(first);
  moved.args.body = R"({"a":"2"})";
  EXPECT_EQ(*decode_text_argument("c", "a", moved), "2");
}

TEST(Replies, ResultsAndFailures) {
  auto answer = std::make_shared<CallAnswer>();
  CommandCall call = make_call("c", "{}", answer);
  reply_result(call.reply, CommandResult<std::string>(std::unexpected("fichier vide")));
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->value, "fichier vide");
  // Answered once only.
  reply_result(call.reply, CommandResult<void>());
  EXPECT_EQ(answer->count, 1);

  auto second = std::make_shared<CallAnswer>();
  CommandCall other = make_call("c", "{}", second);
  reply_result(other.reply, CommandResult<void>());
  EXPECT_TRUE(second->ok);
  EXPECT_TRUE(second->value.is_null());
}

}  // namespace
}  // namespace vordan::platform
