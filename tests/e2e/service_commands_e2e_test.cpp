// Printing, links, notifications, start at logon and the shell's check, from a page in real
// WebKitGTK through the bridge, with a stub opener and a notification server on the session bus.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "support/desktop_session.h"

namespace vordan::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kHarness = VORDAN_BINARY_DIR "/tests/e2e/vordan-channel-harness";
const std::string kPage = VORDAN_SOURCE_DIR "/tests/e2e/web/services.html";
const std::string kNotificationServer = VORDAN_SOURCE_DIR "/tests/e2e/notification_server.py";

TEST(ServiceCommandsFromAPage, PrintOpenNotifyAndStartAtLogon) {
  DesktopSession session;
  // A stub opener that records each argument on a line of its own.
  const std::string bin = session.root() + "/bin";
  const std::string opened = session.root() + "/opened.txt";
  fs::create_directories(bin);
  {
    std::ofstream stub(bin + "/xdg-open");
    stub << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << opened << "'; done\n"
         << "printf '%s\\n' -- >> '" << opened << "'\n";
  }
  fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
  const std::string notified = session.root() + "/notified.txt";
  TestProcess server = session.start({"/usr/bin/python3", kNotificationServer, notified}, "notify");
  ASSERT_TRUE(wait_until([&] { return read_file(notified).find("ready") != std::string::npos; },
                         20s))
      << server.stderr_text();

  const std::string report_path = session.home_dir() + "/Downloads/services-report.json";
  const std::string path = bin + ":" + session.environment()["PATH"];
  TestProcess harness = session.start({kHarness, kPage}, "harness", {{"PATH", path}});
  ASSERT_TRUE(wait_until([&] { return fs::exists(report_path); }, 60s)) << harness.stderr_text();
  const nlohmann::json report = nlohmann::json::parse(read_file(report_path));
  SCOPED_TRACE(report.dump(2));

  // The print file: in the private print folder, the script before the last closing body tag.
  ASSERT_TRUE(report["print"]["ok"]);
  const std::string print_file = report["print"]["value"];
  const std::string folder = session.tmp_dir() + "/vordan-impression";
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

  // The opener got exactly the file path, then the trimmed address in its own case.
  EXPECT_TRUE(report["open_url"]["ok"]);
  EXPECT_EQ(report["open_refused"]["value"], "adresse non autorisee");
  ASSERT_TRUE(wait_until(
      [&] { return read_file(opened).find("HTTPS://exemple.org/a b\n--\n") != std::string::npos; },
      10s))
      << read_file(opened);
  EXPECT_EQ(read_file(opened), print_file + "\n--\nHTTPS://exemple.org/a b\n--\n");

  // The notification reached the server with its texts as sent.
  EXPECT_TRUE(report["notify"]["ok"]);
  ASSERT_TRUE(wait_until([&] { return read_file(notified).find("summary") != std::string::npos; },
                         10s));
  const std::string line = read_file(notified).substr(read_file(notified).find('{'));
  const nlohmann::json n = nlohmann::json::parse(line.substr(0, line.find('\n')));
  EXPECT_EQ(n["app"], "Vordan-4417");
  EXPECT_EQ(n["summary"], "Nouvelle école");
  EXPECT_EQ(n["body"], "");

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
  harness.stop();
}

}  // namespace
}  // namespace vordan::testing
