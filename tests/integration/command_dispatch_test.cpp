/*
 * Tests the command handler reached through a fake shell whose command hook is dispatch_command,
 * inside the environment fixture's scratch home, downloads and tmp folders. Each call builds a
 * CommandCall sharing a CallAnswer, marks it local or gives it a foreign origin, and hands it to
 * the shell, which must answer exactly once. The tests cover exact name matching, fixed answers,
 * refusal by origin, the order of argument decoding and its messages, print and export files,
 * reading the token file, and the key order of the identity record.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands/dispatch.h"
#include "support/call_probe.h"
#include "support/command_environment.h"
#include "support/fake_shell.h"

namespace vordan::commands {
namespace {

namespace fs = std::filesystem;
using testing::CallAnswer;

class CommandDispatch : public testing::CommandEnvironment {
 protected:
  // The environment is prepared first, then the shell is built with dispatch_command as its hook,
  // so the calls made in call() reach the handler.
  void SetUp() override {
    CommandEnvironment::SetUp();
    platform::ShellHooks hooks;
    hooks.command_handler = dispatch_command;
    shell_ = testing::make_fake_shell(std::move(hooks));
  }

  // Routes the call through the shell, as the channel does.
  CallAnswer call(const std::string& name, const std::string& body = "{}", bool local = true) {
    // The answer is shared so that the responder can fill it, and the test can read it once the
    // shell has finished.
    auto answer = std::make_shared<CallAnswer>();
    platform::CommandCall c = testing::make_call(name, body, answer);
    c.shell = shell_->handle();
    c.from_local_origin = local;
    // Calls that are not local carry a foreign origin, which the origin test expects to be
    // refused.
    if (!local) c.origin = "https://example.org";
    shell_->handle_command(std::move(c));
    // Every call through the shell gets one answer, unknown names included.
    EXPECT_EQ(answer->count, 1) << name;
    return *answer;
  }

  std::shared_ptr<testing::FakeShell> shell_;
};

TEST_F(CommandDispatch, NamesMatchByteForByte) {
  const std::vector<std::string> unknown = {
      "Health_Check", "health_check ", " health_check", "", std::string("health_check\0", 13),
      "HEALTH_CHECK", "health\xff"};
  for (const std::string& name : unknown) {
    CallAnswer answer = call(name);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "Command " + name + " not found");
  }
  // Without the handler knowing the name, dispatch leaves the call unanswered.
  auto answer = std::make_shared<CallAnswer>();
  // Called directly, dispatch_command returns false for an unknown name and never answers, so the
  // "not found" answer comes from the shell.
  EXPECT_FALSE(dispatch_command(testing::make_call("Health_Check", "{}", answer)));
  EXPECT_FALSE(answer->answered);
}

TEST_F(CommandDispatch, SimpleCommandsAnswerTheirFixedValues) {
  // Run twice to show that the answers do not change on a repeated call.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(call("health_check").value, "ok");
    EXPECT_EQ(call("runtime_version").value, "marlo:1.2.6");
    EXPECT_EQ(call("macos_running_translated").value, false);
  }
  EXPECT_TRUE(call("health_check").ok);
}

TEST_F(CommandDispatch, CallsFromOtherOriginsAreRefusedWhateverTheName) {
  // Even a name no command has gets the ACL message, so the origin is checked before the name is
  // looked up; no downloads folder appears.
  for (const std::string name : {"health_check", "save_export_file", "nothing_at_all"}) {
    CallAnswer answer = call(name, R"({"fileName":"a","bytes":[1]})", false);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "Command " + name + " not allowed by ACL");
  }
  EXPECT_FALSE(fs::exists(downloads()));
}

TEST_F(CommandDispatch, FirstFailingInputEndsTheCall) {
  // fileName is decoded first; the broken bytes are never looked at.
  CallAnswer missing = call("save_export_file", R"({"bytes":[999]})");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value,
            "invalid args `fileName` for command `save_export_file`: command save_export_file "
            "missing required key fileName");
  EXPECT_FALSE(fs::exists(downloads()));

  // With fileName present, 256 falls outside the byte range, so decoding bytes fails and no file
  // is written.
  CallAnswer out_of_range = call("save_export_file", R"({"fileName":"a.bin","bytes":[1,256]})");
  EXPECT_FALSE(out_of_range.ok);
  EXPECT_TRUE(out_of_range.value.get<std::string>().starts_with(
      "invalid args `bytes` for command `save_export_file`: "))
      << out_of_range.value;
  EXPECT_FALSE(fs::exists(downloads()));

  // An empty title is accepted; the missing body is what fails.
  CallAnswer no_body = call("show_desktop_notification", R"({"title":""})");
  EXPECT_EQ(no_body.value,
            "invalid args `body` for command `show_desktop_notification`: command "
            "show_desktop_notification missing required key body");
}

TEST_F(CommandDispatch, PrintTitleMayBeNullOrMissingButNotANumber) {
  // No opener on PATH: the document is written, then "ouverture du document impossible".
  const char* old_path = std::getenv("PATH");
  const std::string saved_path = old_path ? old_path : "";
  set("PATH", tmp() + "/no-opener-here");
  const std::string folder = tmp() + "/vordan-impression";
  // A null title and a missing title both pass decoding, so the document is written and then
  // opening it fails. The folder is cleared each time so exactly one file is counted.
  for (const char* body : {R"({"html":"<p>x</p>","title":null})", R"({"html":"<p>x</p>"})"}) {
    fs::remove_all(folder);
    EXPECT_EQ(call("print_html", body).value, "ouverture du document impossible") << body;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    ASSERT_EQ(names.size(), 1u) << body;
    EXPECT_TRUE(names[0].starts_with("vordan-impression-")) << names[0];
  }
  set("PATH", saved_path);
  // With PATH restored, a numeric title fails at decoding with the JSON reader's type error.
  CallAnswer number = call("print_html", R"({"html":"<p>x</p>","title":3})");
  EXPECT_FALSE(number.ok);
  EXPECT_EQ(number.value,
            "invalid args `title` for command `print_html`: [json.exception.type_error.302] type "
            "must be string, but is number");
}

TEST_F(CommandDispatch, SavesAnExportAndAnswersItsAbsolutePath) {
  // Blanks around the file name are trimmed; bytes 80 and 75 are "PK", and the answer is the
  // absolute path.
  CallAnswer saved = call("save_export_file", R"({"fileName":" rapport.xlsx\t","bytes":[80,75]})");
  ASSERT_TRUE(saved.ok) << saved.value;
  EXPECT_EQ(saved.value, downloads() + "/rapport.xlsx");
  EXPECT_EQ(testing::read_all(downloads() + "/rapport.xlsx"), "PK");

  // An empty byte list is refused with "fichier vide".
  CallAnswer empty = call("save_export_file", R"({"fileName":"x","bytes":[]})");
  EXPECT_EQ(empty.value, "fichier vide");
}

TEST_F(CommandDispatch, LocalApiTokenIsReadTrimmedOrEmpty) {
  const std::string folder = home() + "/.local/share/Vordan-4417";
  const std::string file = folder + "/local-api.token";
  // Each case runs with ok true. Blanks and CR LF are trimmed while a byte-order mark stays. No
  // file, invalid UTF-8 or only blanks give "". 7 letters plus 4157 blanks (4164 bytes) still trim
  // to the token. Exactly 64 KiB is returned whole, and one byte more gives "".
  struct Case {
    const char* label;
    std::optional<std::string> content;  // nothing: no file
    std::string token;
  };
  const std::vector<Case> cases = {
      {"blanks and CR LF", "  tok-123\r\n", "tok-123"},
      {"byte-order mark kept", "\xEF\xBB\xBFtok\n", "\xEF\xBB\xBFtok"},
      {"no file", std::nullopt, ""},
      {"not UTF-8", "tok\xff", ""},
      {"only white space", " \n", ""},
      {"padded past 4 KiB", "tok-123" + std::string(4157, ' '), "tok-123"},
      {"64 KiB", std::string(64 * 1024, 't'), std::string(64 * 1024, 't')},
      {"longer: no token", std::string(64 * 1024 + 1, 't'), ""},
  };
  fs::create_directories(folder);
  for (const Case& c : cases) {
    // The file is removed first so that content left by the previous case cannot carry over.
    fs::remove(file);
    if (c.content) testing::write_all(file, *c.content);
    CallAnswer answer = call("local_api_token");
    EXPECT_TRUE(answer.ok) << c.label;
    EXPECT_EQ(answer.value, c.token) << c.label;
  }
  // A link planted at the path is not followed.
  fs::remove(file);
  testing::write_all(scratch_ / "victim", "secret");
  // A symbolic link at the token path gives "" instead of the target's content.
  fs::create_symlink(scratch_ / "victim", file);
  EXPECT_EQ(call("local_api_token").value, "");
  // $APPDATA, whatever it holds, names the data folder.
  set("APPDATA", scratch_ / "roaming");
  fs::create_directories(scratch_ / "roaming/Vordan-4417");
  testing::write_all(scratch_ / "roaming/Vordan-4417/local-api.token", "other");
  EXPECT_EQ(call("local_api_token").value, "other");
}

TEST_F(CommandDispatch, TerminalIdentityRecordKeepsItsKeyOrder) {
  set("COMPUTERNAME", "PC-7");
  CallAnswer answer = call("get_terminal_identity");
  ASSERT_TRUE(answer.ok);
  const std::string id = answer.value["terminalId"];
  const std::string expected = "{\"terminalId\":\"" + id +
                               "\",\"terminalType\":\"MARLO_DEVICE\",\"terminalLabel\":"
                               "\"PC-7 (Marlo)\",\"hostname\":\"PC-7\",\"platform\":"
                               "\"linux x86_64\"}";
  EXPECT_EQ(answer.value.dump(), expected);
  EXPECT_EQ(call("get_terminal_identity").value["terminalId"], id);
}

}  // namespace
}  // namespace vordan::commands
