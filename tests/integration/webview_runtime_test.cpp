// The web-view runtime check with the runtime folder and the installer injected; the box goes
// to the fake backend.
#include "shell/webview_runtime.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/app/backend.h"
#include "support/command_environment.h"
#include "support/fake_shell.h"

namespace vordan::shell {
namespace {

using testing::fake_backend;
using testing::read_all;
using testing::write_all;

// The three lines the check may log. In every case with the runtime absent, the expected log
// starts with kMissingLine, followed by the installed or the failed line.
const std::string kMissingLine =
    "[webview2] runtime WebView2 absent, tentative d'installation automatique\n";
const std::string kInstalledLine = "[webview2] runtime WebView2 installé automatiquement\n";
const std::string kFailedLine =
    "[webview2] installation automatique impossible, message utilisateur affiché\n";

// Each test resets the fake backend's services, its message boxes and box hook, before and after
// it runs. The webview2 folder is made beside the program file so the installer path has an
// existing parent.
class WebviewRuntimeTest : public testing::CommandEnvironment {
 protected:
  void SetUp() override {
    CommandEnvironment::SetUp();
    fake_backend().reset_services();
    places_.runtime_folder = scratch_ / "runtime";
    places_.program_file = scratch_ / "vordan-4417";
    std::filesystem::create_directory(scratch_ / "webview2");
  }
  void TearDown() override {
    fake_backend().reset_services();
    CommandEnvironment::TearDown();
  }

  // Read both at the moment the box is shown and after the check returns.
  std::string log() const { return read_all(tmp() + "/vordan-marlo-sidecar.log"); }

  // A shell script made executable, so the check can start it as a process under the installer's
  // file name.
  void write_installer(const std::string& body) {
    write_all(installer_, "#!/bin/sh\n" + body + "\n");
    chmod(installer_.c_str(), 0755);
  }

  WebviewRuntimePlaces places_;
  // Beside places_.program_file.
  const std::string installer_ = scratch_ / "webview2/MicrosoftEdgeWebview2Setup.exe";
};

// Each row resets the runtime folder, installer, marker, log and services, prepares one setup and
// runs the check. It expects the log, exactly one box when installation fails, and a return within
// 3 seconds.
TEST_F(WebviewRuntimeTest, OutcomesOfTheCheck) {
  enum class Setup {
    present,
    installer_missing,
    installer_is_folder,
    program_without_folder,
    exit_code_not_zero,
    exit_zero_folder_missing,
    installer_too_slow,
    installs,
  };
  struct Case {
    const char* label;
    Setup setup;
    std::string log;
    bool box;
  };
  const std::vector<Case> cases = {
      {"present", Setup::present, "", false},
      {"installer missing", Setup::installer_missing, kMissingLine + kFailedLine, true},
      {"a folder in the installer's place", Setup::installer_is_folder, kMissingLine + kFailedLine,
       true},
      {"program file without folder", Setup::program_without_folder, kMissingLine + kFailedLine,
       true},
      {"exit code not 0 though installed", Setup::exit_code_not_zero, kMissingLine + kFailedLine,
       true},
      {"exit code 0, folder still missing", Setup::exit_zero_folder_missing,
       kMissingLine + kFailedLine, true},
      {"installs", Setup::installs, kMissingLine + kInstalledLine, false},
      // Last: its installer runs on past the bound and would create the folder under a later row.
      {"still running at the bound", Setup::installer_too_slow, kMissingLine + kFailedLine, true},
  };
  const std::string runtime = places_.runtime_folder;
  const std::string marker = scratch_ / "installer-ran";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(runtime);
    std::filesystem::remove_all(installer_);
    std::filesystem::remove(marker);
    std::filesystem::remove(scratch_ / "tmp/vordan-marlo-sidecar.log");
    fake_backend().reset_services();
    // A per-row copy, so a changed program_file or installer_wait_ms does not carry over to later
    // rows.
    WebviewRuntimePlaces places = places_;
    switch (c.setup) {
      // The installer would leave the marker. Because the runtime folder already exists, the check
      // must not run it.
      case Setup::present:
        std::filesystem::create_directory(runtime);
        write_installer("touch '" + marker + "'; mkdir '" + runtime + "'");
        break;
      case Setup::installer_missing:
        break;
      case Setup::installer_is_folder:
        std::filesystem::create_directory(installer_);
        break;
      case Setup::program_without_folder:
        write_installer("touch '" + marker + "'; mkdir '" + runtime + "'");
        // "/" has no parent folder, so webview_installer_path gives no path and installation fails
        // without anything running.
        places.program_file = "/";
        break;
      case Setup::exit_code_not_zero:
        // A nonzero exit counts as failure even though the runtime folder now exists.
        write_installer("mkdir '" + runtime + "'; exit 3");
        break;
      case Setup::exit_zero_folder_missing:
        write_installer("exit 0");
        break;
      case Setup::installer_too_slow:
        // Its own streams closed, so that nothing waits for the leftover child.
        write_installer("exec >/dev/null 2>&1; sleep 5; mkdir '" + runtime + "'");
        // The 200 ms bound ends the wait long before the script's 5 s sleep, so this row fails and
        // still passes the 3 s limit.
        places.installer_wait_ms = 200;
        break;
      case Setup::installs:
        write_installer("mkdir '" + runtime + "'");
        break;
    }
    // The failure line is in the log before the box is shown.
    std::string log_at_box;
    // Capturing the log when the box appears shows that the failure line was written before the
    // box, not after it.
    fake_backend().on_message_box = [&] { log_at_box = log(); };
    const auto start = std::chrono::steady_clock::now();
    ensure_webview_runtime(places);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));

    EXPECT_EQ(log(), c.log);
    ASSERT_EQ(fake_backend().message_boxes.size(), c.box ? 1u : 0u);
    if (c.box) {
      EXPECT_EQ(log_at_box, c.log);
    }
    if (c.setup == Setup::present) {
      EXPECT_FALSE(std::filesystem::exists(marker)) << "installer looked at";
    }
  }
}

// The script writes each argument in brackets on its own line, so extra, missing or reordered
// arguments change the file. Its mkdir lets the install report success.
TEST_F(WebviewRuntimeTest, InstallerGetsExactlySilentAndInstall) {
  const std::string args_file = scratch_ / "args";
  write_installer("for a in \"$@\"; do echo \"[$a]\"; done > '" + args_file + "'; mkdir '" +
                  places_.runtime_folder + "'");
  EXPECT_TRUE(install_webview_runtime(places_));
  EXPECT_EQ(read_all(args_file), "[/silent]\n[/install]\n");
}

// Only a folder, or a link resolving to one, counts. A file, a link to a file, a dangling link and
// a missing path are all absent.
TEST_F(WebviewRuntimeTest, RuntimeFolderMustBeAFolderLinksFollowed) {
  std::filesystem::create_directory(scratch_ / "folder");
  write_all(scratch_ / "file", "x");
  std::filesystem::create_directory_symlink(scratch_ / "folder", scratch_ / "link-to-folder");
  std::filesystem::create_symlink(scratch_ / "file", scratch_ / "link-to-file");
  std::filesystem::create_symlink(scratch_ / "gone", scratch_ / "dangling");
  const std::vector<std::pair<std::string, bool>> cases = {
      {"folder", true},        {"link-to-folder", true}, {"file", false},
      {"link-to-file", false}, {"dangling", false},      {"missing", false},
  };
  for (const auto& [name, present] : cases) {
    EXPECT_EQ(webview_runtime_present(scratch_ / name), present) << name;
  }
}

// The path is the program file's parent folder joined with
// webview2/MicrosoftEdgeWebview2Setup.exe. "/vordan-4417" has parent "/". "/" and "" have no file
// name, so they give no path.
TEST(WebviewRuntime, InstallerSitsBesideTheProgramFile) {
  EXPECT_EQ(webview_installer_path("/opt/vordan/vordan-4417"),
            "/opt/vordan/webview2/MicrosoftEdgeWebview2Setup.exe");
  EXPECT_EQ(webview_installer_path("/vordan-4417"), "/webview2/MicrosoftEdgeWebview2Setup.exe");
  EXPECT_EQ(webview_installer_path("/"), std::nullopt);
  EXPECT_EQ(webview_installer_path(""), std::nullopt);
}

TEST(WebviewRuntime, BoxTextCaptionAndFlags) {
  ASSERT_FALSE(WEBVIEW_DOWNLOAD_URL.empty());
  // The URL must be non-empty and https, with no CR, LF or space, so it stays one unbroken line in
  // the CRLF-separated box text.
  EXPECT_TRUE(WEBVIEW_DOWNLOAD_URL.starts_with("https://"));
  EXPECT_EQ(WEBVIEW_DOWNLOAD_URL.find_first_of("\r\n "), std::string_view::npos);
  const std::string expected =
      "Vordan-4417 ne peut pas d\xC3\xA9marrer : le composant Microsoft WebView2 est absent de "
      "cet ordinateur.\r\n\r\n"
      "Le programme a tent\xC3\xA9 de l'installer automatiquement, mais cette installation a "
      "\xC3\xA9"
      "chou\xC3\xA9.\r\n\r\n"
      "Solution : t\xC3\xA9l\xC3\xA9"
      "chargez gratuitement Microsoft WebView2 depuis le site "
      "officiel :\r\n" +
      std::string(WEBVIEW_DOWNLOAD_URL) +
      "\r\n\r\n"
      "Installez-le, puis relancez Vordan-4417.";
  EXPECT_EQ(runtime_missing_text(), expected);

  fake_backend().reset_services();
  // The box shows that exact text once, with the program's name as caption and fixed flags.
  show_runtime_missing_box();
  ASSERT_EQ(fake_backend().message_boxes.size(), 1u);
  EXPECT_EQ(fake_backend().message_boxes[0].text, expected);
  EXPECT_EQ(fake_backend().message_boxes[0].caption, "Vordan-4417");
  EXPECT_EQ(fake_backend().message_boxes[0].flags, 0x40010u);
  fake_backend().reset_services();
}

// The result is UTF-16 with exactly one terminating zero, so empty input gives just {0}. A
// four-byte sequence becomes a surrogate pair, CR LF is kept, and an ill-formed byte becomes
// 0xFFFD while decoding continues.
TEST(WebviewRuntime, ToWideGivesUtf16UnitsAndOneZero) {
  struct Case {
    const char* label;
    std::string text;
    std::vector<char16_t> units;
  };
  const std::vector<Case> cases = {
      {"empty", "", {0}},
      {"ascii", "Ok :", {u'O', u'k', u' ', u':', 0}},
      {"two bytes", "\xC3\xA9", {0x00E9, 0}},
      {"three bytes", "\xE2\x82\xAC", {0x20AC, 0}},
      {"surrogate pair", "\xF0\x9F\x98\x80", {0xD83D, 0xDE00, 0}},
      {"CR LF kept", "a\r\nb", {u'a', u'\r', u'\n', u'b', 0}},
      {"ill-formed byte",
       "a\xFF"
       "b",
       {u'a', 0xFFFD, u'b', 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(to_wide(c.text), c.units) << c.label;
}

}  // namespace
}  // namespace vordan::shell
