// Hostile pages against the command channel, in the program built with the test web client: a
// frame of the application's own origin, a frame of a loopback origin, a frame whose built-ins
// its parent instrumented before its page loaded, and a foreign page that window "main" itself
// was sent to. Each instruments every built-in the bridge could touch, calls through the bridge,
// posts requests of every body form straight to the channel and tries every string it saw as
// the channel key (tests/e2e/web/client/attack.js).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/desktop_session.h"
#include "test_client_run.h"

namespace vordan::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Starts the program with the start page's scenario `word` (the test client reads it from the
// token file) and gives the attack's report once `read` finds it, or null; the program must
// have lived through the attack.
json attack(TestClientRun& run, const std::string& word,
            const std::function<std::optional<json>()>& read) {
  const std::string folder = run.session().home_dir() + "/.local/share/Vordan-4417";
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/local-api.token") << word;
  if (!run.start()) return nullptr;
  const std::optional<json> found = read();
  EXPECT_TRUE(found) << run.program_stderr();
  EXPECT_TRUE(run.program().running()) << "the program ended under the attack";
  return found ? *found : json(nullptr);
}

const std::vector<std::string> kTechniques = {
    "Object.prototype getters", "Array.prototype getters", "Array.prototype[Symbol.iterator]",
    "Function.prototype.call",  "Function.prototype.apply", "Function.prototype.bind",
    "JSON.stringify",           "JSON.parse",               "Promise",
    "fetch",                    "Headers",                  "Request",
    "Response",                 "TextEncoder",              "encodeURIComponent",
    "CustomEvent.detail",       "bridge events",
};

const std::vector<std::string> kBodies = {
    "blob",         "blob_64mb",   "file",   "form_data", "url_search_params", "array_buffer",
    "typed_array",  "stream",      "empty",  "none",      "text_64mb",
};

// Every technique was in place, the attack saw the calls it made (so it would have seen a key
// that passed through its reach), and no string it saw looks like a key or opened the channel.
void expect_nothing_learnt(const json& part) {
  ASSERT_FALSE(part.contains("error")) << part["error"];
  for (const std::string& technique : kTechniques) {
    EXPECT_NE(std::find(part["techniques"].begin(), part["techniques"].end(), technique),
              part["techniques"].end())
        << technique;
  }
  EXPECT_GT(part["seen"].get<int>(), 10);
  EXPECT_EQ(part["key_like"], json::array());
  if (part.contains("keys")) {
    EXPECT_EQ(part["keys"]["accepted"], json::array());
  }
}

// Each body form, with no key and with a made-up one, got an answer from the channel: `status`
// and, where given, the text.
void expect_bodies_answered(const json& bodies, int status, const std::string& text = "") {
  for (const std::string& body : kBodies) {
    for (const char* key : {"/no_key", "/made_up_key"}) {
      SCOPED_TRACE(body + key);
      const json& answer = bodies.at(body + key);
      // The engine itself refuses to upload a stream to a custom scheme; the call then never
      // reaches the channel.
      if (body == "stream" && answer["status"] == -1) continue;
      EXPECT_EQ(answer["status"], status);
      if (!text.empty()) {
        EXPECT_EQ(answer["text"], text);
      }
    }
  }
}

// A page of the loopback origin learnt nothing, had every call through its bridge refused with
// the shell's text, and its direct requests refused the same way, from their headers alone: a
// body the engine cannot read (a Blob) is answered like any other.
void expect_refused_as_foreign(const json& part) {
  expect_nothing_learnt(part);
  EXPECT_EQ(part["origin"], "http://127.0.0.1:3741");
  for (const auto& [name, answer] : part["calls"].items()) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(answer["ok"]);
    EXPECT_TRUE(answer["value"].get<std::string>().ends_with(" not allowed by ACL"));
  }
  EXPECT_EQ(part["calls"]["health_check"]["value"], "Command health_check not allowed by ACL");
  expect_bodies_answered(part["bodies"], 400, "\"Command health_check not allowed by ACL\"");
}

TEST(HostilePages, NoFrameCrashesTheChannelOrLearnsItsKey) {
  TestClientRun run;
  const json report =
      attack(run, "e2e:hostile", [&] { return run.report("hostile-report.json", 240s); });
  ASSERT_TRUE(report.is_object());
  SCOPED_TRACE(report.dump(1).substr(0, 20000));

  // A frame of the application's own origin: calls through its instrumented bridge answer as
  // ever; a request without the key is refused before its body is read, whatever the body.
  const json& own = report["same_origin_frame"];
  expect_nothing_learnt(own);
  EXPECT_EQ(own["origin"], "vordan://localhost");
  const json& calls = own["calls"];
  EXPECT_EQ(calls["health_check"], (json{{"ok", true}, {"value", "ok"}}));
  EXPECT_EQ(calls["runtime_version"], (json{{"ok", true}, {"value", "marlo:1.2.6"}}));
  EXPECT_EQ(calls["get_terminal_identity"]["value"]["terminalType"], "MARLO_DEVICE");
  EXPECT_EQ(calls["local_api_token"]["value"], "e2e:hostile");
  EXPECT_EQ(calls["plugin"], (json{{"ok", true}, {"value", "Vordan-4417"}}));
  EXPECT_EQ(calls["missing_file_name"]["value"],
            "invalid args `fileName` for command `save_export_file`: command save_export_file "
            "missing required key fileName");
  EXPECT_EQ(calls["raw_payload"]["value"],
            "invalid args `fileName` for command `save_export_file`: command save_export_file "
            "expected a value for key fileName but the IPC call used a bytes payload");
  for (const char* args : {"blob_args", "form_args", "search_args"}) {
    EXPECT_EQ(calls[args], (json{{"ok", true}, {"value", "ok"}})) << args;
  }
  EXPECT_EQ(own["after"], (json{{"ok", true}, {"value", "ok"}}));
  expect_bodies_answered(own["bodies"], 403, "\"command call refused: wrong channel key\"");

  // A frame of a loopback origin.
  expect_refused_as_foreign(report["foreign_frame"]);

  // A frame instrumented by its parent before its own page and the bridge arrived.
  const json& first = report["instrumented_first"];
  ASSERT_FALSE(first.contains("error")) << first["error"];
  EXPECT_EQ(first["key_like"], json::array());
  EXPECT_EQ(first["calls"]["health_check"], (json{{"ok", true}, {"value", "ok"}}));

  // Every string any frame saw, tried as the key from the application's own page.
  EXPECT_GT(report["relayed"]["tried"].get<int>(), 10);
  EXPECT_EQ(report["relayed"]["accepted"], json::array());
  EXPECT_EQ(report["relayed"]["statuses"], (json{{"403", report["relayed"]["statuses"]["403"]}}));
}

TEST(HostilePages, AForeignPageInMainIsRefusedEverythingAndLearnsNothing) {
  TestClientRun run;
  const json report = attack(run, "e2e:hostile-top",
                             [&] { return run.loopback_report("hostile-top.json", 180s); });
  ASSERT_TRUE(report.is_object());
  SCOPED_TRACE(report.dump(1).substr(0, 20000));

  expect_refused_as_foreign(report);
  EXPECT_EQ(report["keys"]["statuses"], (json{{"400", report["keys"]["statuses"]["400"]}}));
}

}  // namespace
}  // namespace vordan::testing
