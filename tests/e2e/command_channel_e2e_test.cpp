// The command channel in the program built with the test web client: its start page calls every
// command of the channel from window "main" and saves the answers as a report.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "support/desktop_session.h"
#include "test_client_run.h"

namespace vordan::testing {
namespace {

namespace fs = std::filesystem;

TEST(CommandChannel, PageCallsEveryCommandThroughTheBridge) {
  TestClientRun run;
  const std::string home = run.session().home_dir();
  const std::string downloads = home + "/Downloads";
  // The folder the program keeps its local API token in, under the session's home directory; the
  // report's local_api_token entry reads the token back from there.
  fs::create_directories(home + "/.local/share/Vordan-4417");
  {
    // The token is written with leading spaces and a CRLF ending, and the local_api_token check
    // below expects plain jeton-42, so the token comes back with that whitespace trimmed.
    std::ofstream(home + "/.local/share/Vordan-4417/local-api.token") << "  jeton-42\r\n";
  }
  // COMPUTERNAME is set to PC-E2E for the program, and the identity checks below expect exactly
  // that value as hostname and inside terminalLabel.
  ASSERT_TRUE(run.start({{"COMPUTERNAME", "PC-E2E"}}));
  const std::optional<nlohmann::json> found = run.report("channel-report.json");
  run.stop();
  ASSERT_TRUE(found) << run.program_stderr();
  const nlohmann::json& report = *found;
  // Every failing expectation below prints the whole report, indented by two spaces.
  SCOPED_TRACE(report.dump(2));

  EXPECT_EQ(report["bridge"], "function");
  EXPECT_EQ(report["health_check"], (nlohmann::json{{"ok", true}, {"value", "ok"}}));
  EXPECT_EQ(report["runtime_version"]["value"], "marlo:1.2.6");
  EXPECT_EQ(report["macos_running_translated"]["value"], false);

  const nlohmann::json& identity = report["get_terminal_identity"]["value"];
  EXPECT_EQ(identity["hostname"], "PC-E2E");
  EXPECT_EQ(identity["terminalLabel"], "PC-E2E (Marlo)");
  EXPECT_EQ(identity["terminalType"], "MARLO_DEVICE");
  EXPECT_EQ(identity["platform"], "linux x86_64");
  // A second identity call must give the same terminalId as the first.
  EXPECT_EQ(report["get_terminal_identity_again"]["value"]["terminalId"], identity["terminalId"]);

  EXPECT_EQ(report["local_api_token"]["value"], "jeton-42");
  // Health_Check differs from health_check only in case and is answered as not found, so command
  // names are matched case for case.
  EXPECT_EQ(report["unknown_case"],
            (nlohmann::json{{"ok", false}, {"value", "Command Health_Check not found"}}));
  // Window "main" may query its own title; closing it is no granted command.
  EXPECT_EQ(report["plugin"], (nlohmann::json{{"ok", true}, {"value", "Vordan-4417"}}));
  EXPECT_EQ(report["plugin_refused"]["value"], "Command plugin:window|close not allowed by ACL");
  EXPECT_EQ(report["missing_file_name"]["value"],
            "invalid args `fileName` for command `save_export_file`: command save_export_file "
            "missing required key fileName");
  EXPECT_FALSE(report["byte_out_of_range"]["ok"]);
  // Only the start of the message is fixed; the rest is the argument parser's own text.
  EXPECT_TRUE(report["byte_out_of_range"]["value"].get<std::string>().starts_with(
      "invalid args `bytes` for command `save_export_file`: "));
  EXPECT_EQ(report["raw_payload"]["value"],
            "invalid args `fileName` for command `save_export_file`: command save_export_file "
            "expected a value for key fileName but the IPC call used a bytes payload");
  EXPECT_EQ(report["empty_export"]["value"], "fichier vide");
  EXPECT_EQ(report["export"]["value"], downloads + "/a_b_c_.txt");
  // A second export under the same name gets a " (1)" suffix rather than replacing the first file.
  EXPECT_EQ(report["export_again"]["value"], downloads + "/a_b_c_ (1).txt");
  EXPECT_EQ(read_file(downloads + "/a_b_c_.txt"), "contenu \xC3\xA9");
  EXPECT_FALSE(fs::exists(downloads + "/x.bin"));
  EXPECT_TRUE(report["print_title_number"]["value"].get<std::string>().starts_with(
      "invalid args `title` for command `print_html`: "));

  // Arguments that hold no byte array, or one in a key that wants another type, get the answer
  // their JSON text gets, byte for byte; none of them writes a file.
  ASSERT_EQ(report["byte_array_cases"].size(), 13U);
  // Each listed case name has both a bytes_ entry and a json_ entry; the two answers must be
  // identical, and both must be failures.
  for (const nlohmann::json& name : report["byte_array_cases"]) {
    SCOPED_TRACE(name.get<std::string>());
    const nlohmann::json& as_bytes = report["bytes_" + name.get<std::string>()];
    EXPECT_EQ(as_bytes, report["json_" + name.get<std::string>()]);
    EXPECT_EQ(as_bytes["ok"], false);
  }
  EXPECT_EQ(report["bytes_array_as_name"]["value"],
            "invalid args `fileName` for command `save_export_file`: [json.exception.type_error.302] "
            "type must be string, but is array");
  EXPECT_FALSE(fs::exists(downloads + "/r.bin"));
  EXPECT_EQ(report["typed_array_export"]["value"], downloads + "/octets.bin");
  // The string is built with an explicit length of 3, because its leading NUL byte would end a
  // plain C string at once.
  EXPECT_EQ(read_file(downloads + "/octets.bin"), std::string("\x00\x0a\xff", 3));
  EXPECT_EQ(report["odd_key_export"]["value"], downloads + "/cl\xC3\xA9.txt");
  EXPECT_EQ(read_file(downloads + "/cl\xC3\xA9.txt"), "OK");

  // Requests with a wrong channel key, or with none, get status 403.
  EXPECT_EQ(report["wrong_key"]["status"], 403);
  EXPECT_EQ(report["no_key"]["status"], 403);
  EXPECT_EQ(report["foreign_frame"],
            (nlohmann::json{{"ok", false}, {"value", "Command health_check not allowed by ACL"}}));
}

}  // namespace
}  // namespace vordan::testing
