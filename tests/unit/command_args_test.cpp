/*
 * Checks how command call arguments are decoded. scan_json_members validates a JSON text and lists
 * an object's top-level members with their raw value text. The text, optional-text and byte-array
 * decoders each answer one key of a call. Every decoder error is prefixed with the key and the
 * command name, and the rest of the message is worded like the JSON reader's own exceptions. Calls
 * carry a JSON text, a bytes payload, or a JSON text with one byte array set beside it, and
 * reply_result answers a call's reply only once.
 */
#include "platform/app/command_args.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/app/json_members.h"
#include "support/call_probe.h"

namespace vordan::platform {
namespace {

using namespace std::string_literals;
using testing::CallAnswer;
using testing::make_call;

// Each call is named cmd and gets its own CallAnswer, so replies from different calls never mix.
CommandCall call_with(std::string body) {
  return make_call("cmd", std::move(body), std::make_shared<CallAnswer>());
}

// Both helpers fold success and failure into one string, so one expected string per case covers
// either outcome.
std::string text_or_error(const Result<std::string_view>& result) {
  return result ? "text " + std::string(*result) : result.error().message;
}

std::string bytes_or_error(const Result<std::span<const std::uint8_t>>& result) {
  if (!result) return result.error().message;
  std::string bytes = "bytes";
  for (const std::uint8_t byte : *result) bytes += " " + std::to_string(byte);
  return bytes;
}

TEST(JsonMembers, FindsTopLevelMembersAndTheLastOfDuplicates) {
  // Member values are kept as raw text, so the escaped key's string value compares with its
  // quotes. Both "a" members are listed and find answers the last one. b sits inside an array and
  // so is not a top-level member.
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
  // All of these are refused, and each refusal carries a message: truncated values, trailing
  // commas, leading zeros, bare signs and dots, bad escapes, control characters, invalid UTF-8,
  // text after the value, and NUL bytes. The NUL cases are built with explicit lengths.
  const std::vector<std::string> bad = {
      "",
      "{",
      "{\"a\":}",
      "{\"a\":1,}",
      "[1,]",
      "01",
      "1.",
      "-",
      "tru",
      "{\"a\" 1}",
      "\"\x01\"",
      "\"\\x\"",
      "\"\\u12\"",
      "\"\xff\"",
      "{} {}",
      "[[[",
      "{\"a\":1]",
      "nul",
      "[1 2]",
      "{1:2}",
      "\"unterminated",
      "{\"a\":[01]}",
      "{\"a\":[1,]}",
      "{\"a\":[1 2]}",
      "{\"a\":\"\xc3\"}",
      "{\"a\":\"\\u00\"}",
      "{\"a\":[-]}",
      "{\"a\":[1.]}",
      "{\"a\":[1e]}",
      std::string("{}\0", 3),
      std::string("{\"a\":\"\0\"}", 8),
  };
  for (const std::string& text : bad) {
    Result<JsonMembers> scan = scan_json_members(text);
    EXPECT_FALSE(scan) << "accepted: " << text;
    if (!scan) {
      EXPECT_NE(scan.error().message, "") << text;
    }
  }
  // Any single JSON value is accepted, with is_object true only for an object.
  for (const std::string text : {"[]", "\"s\"", "-0.5e+3", "true", " null ", "{}"}) {
    Result<JsonMembers> scan = scan_json_members(text);
    ASSERT_TRUE(scan) << text;
    EXPECT_EQ(scan->is_object, std::string(text) == "{}") << text;
  }
}

TEST(JsonMembers, DeepNestingCostsNoStack) {
  // 200 000 levels nested and closed are accepted, while the same opening brackets without their
  // closers are refused.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  EXPECT_TRUE(scan_json_members(deep));
  EXPECT_FALSE(scan_json_members(std::string(200000, '[')));
  // Also as a member, where the scan first tries the array as bytes.
  EXPECT_TRUE(scan_json_members("{\"a\":[1," + deep + "]}"));
}

// Every answer of the three decoders for a value of "k", as the reader-based decoders gave them.
TEST(ArgumentDecoders, AnswerEachValueAsTheJsonReaderDoes) {
  // These are the reader's texts for a value of the wrong type. not_text is what the text decoder
  // answers for every value that is not a string.
  const std::string type = "[json.exception.type_error.302] type must be ";
  const std::string not_text = "invalid args `k` for command `cmd`: " + type + "string, but is ";
  const std::string prefix = "invalid args `k` for command `cmd`: ";
  // Out-of-range integers are quoted as written. Numbers beyond 64 bits, fractions and exponents
  // are all reported as floating point, with 1e2 written as 100.0.
  const auto integer = [&](const char* value) {
    return prefix + "invalid value: integer `" + value + "`, expected an integer from 0 to 255";
  };
  const auto floating = [&](const char* value) {
    return prefix + "invalid value: floating point `" + value +
           "`, expected an integer from 0 to 255";
  };
  // A bad surrogate makes the whole body fail to parse, so both decoders give the same message.
  // column is where the reader stopped and last_read is what it had read by then.
  const auto surrogate = [&](const char* column, const char* rule, const char* last_read) {
    return prefix + "[json.exception.parse_error.101] parse error at line 1, column " + column +
           ": syntax error while parsing value - invalid string: surrogate " + rule +
           "; last read: '" + last_read + "'";
  };
  const std::string high_alone = "U+D800..U+DBFF must be followed by U+DC00..U+DFFF";
  struct Case {
    const char* label;
    std::string value;  // the JSON text of "k"
    std::string text;   // what decode_text_argument answers
    std::string bytes;  // what decode_byte_array_argument answers
  };
  // A byte array takes only integers from 0 to 255, with -0 read as 0. The first bad element in
  // order decides the error: in [1,"x",300] it is the string, in [256,"x"] it is the range.
  const std::vector<Case> cases = {
      {"empty array", "[]", not_text + "array", "bytes"},
      {"bytes, spaced", " [ 0 , 255,\n7 ] ", not_text + "array", "bytes 0 255 7"},
      {"minus zero", "[-0,255,0]", not_text + "array", "bytes 0 255 0"},
      {"256", "[1,256]", not_text + "array", integer("256")},
      {"1000", "[1000]", not_text + "array", integer("1000")},
      {"negative", "[-1]", not_text + "array", integer("-1")},
      {"beyond 64 bits", "[18446744073709551616]", not_text + "array",
       floating("1.8446744073709552e+19")},
      {"fraction", "[1.5]", not_text + "array", floating("1.5")},
      {"integral float", "[255.0]", not_text + "array", floating("255.0")},
      {"exponent", "[1e2]", not_text + "array", floating("100.0")},
      {"string element", "[\"1\"]", not_text + "array", prefix + type + "number, but is string"},
      {"hole", "[1,null,3]", not_text + "array", prefix + type + "number, but is null"},
      {"boolean element", "[true]", not_text + "array", prefix + type + "number, but is boolean"},
      {"nested array", "[[1]]", not_text + "array", prefix + type + "number, but is array"},
      {"fake length", "[1,2,{\"length\":100000000}]", not_text + "array",
       prefix + type + "number, but is object"},
      {"mixed, first bad counts", "[1,\"x\",300]", not_text + "array",
       prefix + type + "number, but is string"},
      {"mixed, range first", "[256,\"x\"]", not_text + "array", integer("256")},
      {"object", "{\"length\":4294967295,\"0\":1}", not_text + "object",
       prefix + type + "array, but is object"},
      {"number", "12", not_text + "number", prefix + type + "array, but is number"},
      {"null", "null", not_text + "null", prefix + type + "array, but is null"},
      {"boolean", "true", not_text + "boolean", prefix + type + "array, but is boolean"},
      {"text", "\"abc\"", "text abc", prefix + type + "array, but is string"},
      {"escapes", R"("\ud83d\ude00 \u00e9\n\"\\\/\b\f\r\t\u0000")",
       "text \xF0\x9F\x98\x80 \xC3\xA9\n\"\\/\b\f\r\t\0"s, prefix + type + "array, but is string"},
      {"UTF-8 as sent", "\"\xC3\xA9l\xC3\xA8ve\"", "text \xC3\xA9l\xC3\xA8ve",
       prefix + type + "array, but is string"},
      {"lone high surrogate", R"("\ud800")", surrogate("8", high_alone.c_str(), R"("\ud800")"),
       surrogate("8", high_alone.c_str(), R"("\ud800")")},
      {"high surrogate, no low", R"("\ud800\u0041")",
       surrogate("13", high_alone.c_str(), R"("\ud800\u0041)"),
       surrogate("13", high_alone.c_str(), R"("\ud800\u0041)")},
      {"lone low surrogate", R"("\udc00x")",
       surrogate("7", "U+DC00..U+DFFF must follow U+D800..U+DBFF", R"("\udc00)"),
       surrogate("7", "U+DC00..U+DFFF must follow U+D800..U+DBFF", R"("\udc00)")},
  };
  for (const Case& c : cases) {
    // A fresh call per case, with the value under the key k.
    CommandCall call = call_with("{\"k\":" + c.value + "}");
    EXPECT_EQ(text_or_error(decode_text_argument("cmd", "k", call)), c.text) << c.label;
    EXPECT_EQ(bytes_or_error(decode_byte_array_argument("cmd", "k", call)), c.bytes) << c.label;
    // The optional text differs from the text only for null.
    Result<std::optional<std::string_view>> optional =
        decode_optional_text_argument("cmd", "k", call);
    // Null is the one value where the optional decoder answers nullopt instead of the text
    // decoder's type error.
    if (c.value == "null") {
      EXPECT_EQ(*optional, std::nullopt);
    } else {
      EXPECT_EQ(optional ? "text " + std::string(**optional) : optional.error().message, c.text)
          << c.label;
    }
  }
}

TEST(ArgumentDecoders, ShellTexts) {
  const std::string prefix = "invalid args `fileName` for command `save_export_file`: ";
  // After the common prefix, the missing-key message names the command and the key again.
  CommandCall missing = call_with(R"({"bytes":[1]})");
  EXPECT_EQ(decode_text_argument("save_export_file", "fileName", missing).error().message,
            prefix + "command save_export_file missing required key fileName");

  CommandCall raw = call_with("");
  raw.args = CommandArgs::bytes_payload("\x01\x02");
  // A bytes payload passes check_argument_text, yet both decoders refuse it for a keyed argument.
  EXPECT_TRUE(check_argument_text(raw.args));
  for (const std::string& error :
       {decode_text_argument("save_export_file", "fileName", raw).error().message,
        decode_byte_array_argument("save_export_file", "fileName", raw).error().message}) {
    EXPECT_EQ(error, prefix +
                         "command save_export_file expected a value for key fileName but the IPC "
                         "call used a bytes payload");
  }

  CommandCall not_json = call_with("{fileName:1}");
  // Unquoted keys make the text invalid JSON. The decoder reports the same parse reason as
  // check_argument_text, behind the prefix.
  const std::string reason = check_argument_text(not_json.args).error().message;
  EXPECT_TRUE(reason.starts_with("[json.exception.parse_error.101]")) << reason;
  EXPECT_EQ(decode_text_argument("save_export_file", "fileName", not_json).error().message,
            prefix + reason);

  // An argument text that is no object has no keys; the last of duplicate keys counts.
  CommandCall array = call_with("[1]");
  EXPECT_EQ(decode_text_argument("save_export_file", "fileName", array).error().message,
            prefix + "command save_export_file missing required key fileName");
  CommandCall twice = call_with(R"({"k":[1,2],"k":"late"})");
  // The later "k" is a string, so the text decoder answers it and the byte-array decoder fails,
  // even though the earlier "k" was an array.
  EXPECT_EQ(*decode_text_argument("c", "k", twice), "late");
  EXPECT_FALSE(decode_byte_array_argument("c", "k", twice));
  // Escaped keys are matched decoded.
  CommandCall escaped = call_with(R"({"k\u00e9":"v"})");
  EXPECT_EQ(*decode_text_argument("c", "k\xC3\xA9", escaped), "v");
  // Keys are compared after their escapes are decoded, so a plain k matches nothing here.
  EXPECT_EQ(*decode_optional_text_argument("c", "k", escaped), std::nullopt);
}

TEST(ArgumentDecoders, EveryCallReadsItsOwnArguments) {
  // Two bodies of the same length, one after the other in the same call.
  CommandCall call = call_with(R"({"a":"2"})");
  EXPECT_EQ(*decode_text_argument("c", "a", call), "2");
  // Another body of the same length must not reuse what was read from the first, so a is now
  // missing.
  call.args = CommandArgs::json(R"({"b":"3"})");
  EXPECT_EQ(*decode_text_argument("c", "b", call), "3");
  EXPECT_EQ(decode_text_argument("c", "a", call).error().message,
            "invalid args `a` for command `c`: command c missing required key a");

  // What a decoder answered stays valid when the call moves.
  CommandCall first = call_with(R"({"a":"1","b":[7]})");
  Result<std::string_view> a = decode_text_argument("c", "a", first);
  CommandCall moved = std::move(first);
  // The view taken from first still reads 1 after the call has been moved into moved.
  EXPECT_EQ(*a, "1");
  EXPECT_EQ(bytes_or_error(decode_byte_array_argument("c", "b", moved)), "bytes 7");
}

TEST(ArgumentDecoders, AByteArrayBesideTheTextNeedsNoJson) {
  CommandCall call = call_with("");
  // The byte array set beside the text takes the place of the "bytes" member, whose string value
  // goes unused. It may hold any byte, NUL included.
  call.args = CommandArgs::json_with_byte_array(R"({"fileName":"a.bin","bytes":"ignored"})",
                                                "bytes", std::string("\x00\xff\x07", 3));
  EXPECT_TRUE(check_argument_text(call.args));
  EXPECT_EQ(*decode_text_argument("save_export_file", "fileName", call), "a.bin");
  EXPECT_EQ(bytes_or_error(decode_byte_array_argument("save_export_file", "bytes", call)),
            "bytes 0 255 7");
  // As a text it is an array, as it would have been in the JSON text.
  EXPECT_EQ(decode_text_argument("save_export_file", "bytes", call).error().message,
            "invalid args `bytes` for command `save_export_file`: [json.exception.type_error.302] "
            "type must be string, but is array");
  // The rest of the arguments is still checked as JSON.
  CommandCall broken = call_with("");
  // With the JSON text broken, the byte array alone does not make the call valid.
  broken.args = CommandArgs::json_with_byte_array("{", "bytes", "x");
  EXPECT_FALSE(check_argument_text(broken.args));
  EXPECT_FALSE(decode_byte_array_argument("save_export_file", "bytes", broken));
}

TEST(ArgumentDecoders, ALargeByteArrayIsDecodedWhole) {
  std::string text = R"({"bytes":[)";
  // Elements run from 0 to 255 over and over, 300 000 in all, so element i must equal i mod 256.
  for (int i = 0; i < 300000; ++i) text += std::to_string(i % 256) + (i + 1 < 300000 ? "," : "]}");
  CommandCall call = call_with(text);
  Result<std::span<const std::uint8_t>> bytes = decode_byte_array_argument("c", "bytes", call);
  ASSERT_TRUE(bytes) << bytes.error().message;
  ASSERT_EQ(bytes->size(), 300000u);
  for (std::size_t i = 0; i < bytes->size(); ++i) {
    ASSERT_EQ((*bytes)[i], i % 256) << i;
  }
}

TEST(Replies, ResultsAndFailures) {
  auto answer = std::make_shared<CallAnswer>();
  CommandCall call = make_call("c", "{}", answer);
  // A failed result answers not ok, with the error message as the value.
  reply_result(call.reply, Result<std::string>(fail("fichier vide")));
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->value, "fichier vide");
  // Answered once only.
  reply_result(call.reply, Result<void>());
  EXPECT_EQ(answer->count, 1);

  auto second = std::make_shared<CallAnswer>();
  CommandCall other = make_call("c", "{}", second);
  // A successful void result answers ok with a null value.
  reply_result(other.reply, Result<void>());
  EXPECT_TRUE(second->ok);
  EXPECT_TRUE(second->value.is_null());
}

}  // namespace
}  // namespace vordan::platform
