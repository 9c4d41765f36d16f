// Printing, links, notifications, start at logon and the shell's check, from the test web client's
// start page through the bridge, with a stub opener and a notification server on the session bus.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "support/desktop_session.h"
#include "test_client_run.h"

namespace vordan::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The notification the start page shows, and its body as a server that reads markup must get it
// to show it as sent. The summary is plain text for every server.
const std::string kTitle = "Nouvelle école <b>&amp;</b>";
const std::string kBody = "Moyenne < 10 & absences > 3 — <b>voir</b> la fiche &lt;";
const std::string kEscapedBody =
    "Moyenne &lt; 10 &amp; absences &gt; 3 — &lt;b&gt;voir&lt;/b&gt; la fiche &amp;lt;";

// The first notification the server got, once it got one.
std::optional<nlohmann::json> first_notification(const TestClientRun& run) {
  if (!wait_until([&] { return run.notified().find("summary") != std::string::npos; }, 10s)) {
    return std::nullopt;
  }
  const std::string line = run.notified().substr(run.notified().find('{'));
  return nlohmann::json::parse(line.substr(0, line.find('\n')));
}

TEST(ServiceCommandsFromAPage, PrintOpenNotifyAndStartAtLogon) {
  TestClientRun run;
  ASSERT_TRUE(run.start());
  const std::optional<nlohmann::json> found = run.report("services-report.json");
  ASSERT_TRUE(found) << run.program_stderr();
  const nlohmann::json& report = *found;
  SCOPED_TRACE(report.dump(2));

  // The print file: in the private print folder, the script before the last closing body tag.
  ASSERT_TRUE(report["print"]["ok"]);
  const std::string print_file = report["print"]["value"];
  const std::string folder = run.session().tmp_dir() + "/vordan-impression";
  EXPECT_EQ(fs::path(print_file).parent_path(), folder);
  EXPECT_TRUE(fs::path(print_file).filename().string().starts_with("Bulletin-3e-A--2024-"));
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const std::string printed = read_file(print_file);
  const size_t script = printed.find("<script>");
  ASSERT_NE(script, std::string::npos);
  EXPECT_EQ(printed.substr(script + 455), "</BODY></html>");
  EXPECT_EQ(printed.substr(0, script), "<html><body><p>Bulletin</p></body><p>fin</p>");

  // The opener got exactly the file path and the trimmed address in its own case, one call each;
  // neither is waited for, so they may end in either order.
  EXPECT_TRUE(report["open_url"]["ok"]);
  EXPECT_EQ(report["open_refused"]["value"], "adresse non autorisee");
  const std::string printed_call = print_file + "\n--\n";
  const std::string link_call = "HTTPS://exemple.org/a b\n--\n";
  ASSERT_TRUE(wait_until(
      [&] { return run.opened().size() >= printed_call.size() + link_call.size(); }, 10s))
      << run.opened();
  EXPECT_TRUE(run.opened() == printed_call + link_call || run.opened() == link_call + printed_call)
      << run.opened();

  // The notification reached a server that reads no markup with its texts as sent.
  EXPECT_TRUE(report["notify"]["ok"]);
  const std::optional<nlohmann::json> n = first_notification(run);
  ASSERT_TRUE(n);
  EXPECT_EQ((*n)["app"], "Vordan-4417");
  EXPECT_EQ((*n)["summary"], kTitle);
  EXPECT_EQ((*n)["body"], kBody);

  // Start at logon on, then off.
  EXPECT_TRUE(report["autostart_enable"]["ok"]);
  EXPECT_EQ(report["autostart_enabled"]["value"], true);
  EXPECT_TRUE(report["autostart_disable"]["ok"]);
  EXPECT_EQ(report["autostart_enabled_after"]["value"], false);

  // The shell's check for window "main".
  EXPECT_TRUE(report["set_focus"]["ok"]);
  EXPECT_EQ(report["app_version"]["value"], "1.2.6");
  EXPECT_EQ(report["log_refused"]["value"], "Command plugin:log|log not allowed by ACL");
  EXPECT_EQ(report["app_hide_refused"]["value"], "Command plugin:app|app_hide not allowed by ACL");
  run.stop();
}

TEST(ServiceCommandsFromAPage, AServerThatReadsMarkupGetsTheBodyEscaped) {
  TestClientRun run("body,body-markup,actions");
  ASSERT_TRUE(run.start());
  const std::optional<nlohmann::json> report = run.report("services-report.json");
  ASSERT_TRUE(report) << run.program_stderr();
  EXPECT_TRUE((*report)["notify"]["ok"]) << report->dump(2);
  const std::optional<nlohmann::json> n = first_notification(run);
  ASSERT_TRUE(n);
  EXPECT_EQ((*n)["summary"], kTitle);
  EXPECT_EQ((*n)["body"], kEscapedBody);
  run.stop();
}

}  // namespace
}  // namespace vordan::testing
