/*
 * Checks at start whether the web-view runtime is there, judged only by its folder existing. When
 * it is missing, the installer beside the program is run silently with a bounded wait, and the
 * folder is checked again. Each outcome writes a log line. On failure a topmost error box with the
 * download page is shown, its text converted to UTF-16 by to_wide.
 */
#include "shell/webview_runtime.h"

#include <utility>

#include "diagnostic_log/diagnostic_log.h"
#include "platform/app/backend.h"
#include "platform/os/environment.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/os/unicode.h"

namespace vordan::shell {

namespace os = platform::os;

// Both values come from build macros, not from code.
const std::string_view WEBVIEW_RUNTIME_FOLDER = VORDAN_WEBVIEW_RUNTIME_FOLDER;
const std::string_view WEBVIEW_DOWNLOAD_URL = VORDAN_WEBVIEW_DOWNLOAD_URL;

namespace {

constexpr std::string_view kLogMissing =
    "[webview2] runtime WebView2 absent, tentative d'installation automatique";
constexpr std::string_view kLogInstalled = "[webview2] runtime WebView2 installé automatiquement";
constexpr std::string_view kLogFailed =
    "[webview2] installation automatique impossible, message utilisateur affiché";

}  // namespace

// The installer sits in a subfolder of the program's own folder, the two names joined one after
// the other.
std::optional<std::string> webview_installer_path(std::string_view program_file) {
  std::optional<std::string> folder = os::parent_folder(program_file);
  if (!folder) return std::nullopt;
  return os::join_path(os::join_path(*folder, WEBVIEW_INSTALLER_FOLDER), WEBVIEW_INSTALLER_FILE);
}

// Any metadata failure, a missing path included, counts as no runtime.
bool webview_runtime_present(std::string_view folder) {
  auto metadata = os::file_metadata(folder);
  return metadata && metadata->is_folder;
}

bool install_webview_runtime(const WebviewRuntimePlaces& places) {
  // The running program's path is asked for only here, when none was given; failing to get it
  // means no install.
  std::optional<std::string> program = places.program_file;
  if (!program) {
    auto running = os::current_exe_path();
    if (!running) return false;
    program = std::move(*running);
  }
  std::optional<std::string> installer = webview_installer_path(*program);
  // Nothing is started when the installer is missing or is not a regular file.
  if (!installer || !os::is_regular_file(*installer)) return false;
  os::Command command = os::new_command(*installer);
  os::add_command_arg(command, "/silent");
  os::add_command_arg(command, "/install");
  auto child = os::spawn_process(command);
  if (!child) return false;
  auto status = os::wait_process_for(*child, places.installer_wait_ms);
  // An installer past the bound is left to finish on its own; it counts as failed.
  os::release_child(std::move(*child));
  // The wait result is nested: the outer level is a wait error, an empty inner value is the bound
  // running out, and only then is the exit status checked.
  if (!status || !*status || !(*status)->success()) return false;
  // A clean exit is not enough; the folder must exist afterwards.
  return webview_runtime_present(places.runtime_folder);
}

void ensure_webview_runtime(const WebviewRuntimePlaces& places) {
  // Present runtime: no log line and no install attempt.
  if (webview_runtime_present(places.runtime_folder)) return;
  diagnostic_log::log_line(kLogMissing);
  if (install_webview_runtime(places)) {
    diagnostic_log::log_line(kLogInstalled);
    return;
  }
  diagnostic_log::log_line(kLogFailed);
  // Blocks until the user closes the box, then the start goes on.
  show_runtime_missing_box();
}

std::string runtime_missing_text() {
  std::string text =
      "Vordan-4417 ne peut pas démarrer : le composant Microsoft WebView2 est absent de cet "
      "ordinateur.\r\n\r\n"
      "Le programme a tenté de l'installer automatiquement, mais cette installation a "
      "échoué.\r\n\r\n"
      "Solution : téléchargez gratuitement Microsoft WebView2 depuis le site officiel :\r\n";
  text += WEBVIEW_DOWNLOAD_URL;
  text += "\r\n\r\nInstallez-le, puis relancez Vordan-4417.";
  return text;
}

void show_runtime_missing_box() {
  // Both buffers end in a 0 unit and stay alive for the whole call.
  std::vector<char16_t> text = to_wide(runtime_missing_text());
  std::vector<char16_t> caption = to_wide(RUNTIME_BOX_CAPTION);
  platform::message_box(
      text.data(), caption.data(),
      platform::kMessageBoxOk | platform::kMessageBoxIconError | platform::kMessageBoxTopmost);
}

std::vector<char16_t> to_wide(std::string_view text) {
  std::vector<char16_t> units;
  // One unit per UTF-8 byte is an upper bound: a 4-byte sequence gives two units, shorter ones
  // one. The +1 is the terminator.
  units.reserve(text.size() + 1);
  os::Utf8Decoder decoder(text);
  while (std::optional<os::Utf8Char> c = decoder.next()) {
    char32_t code_point = c->code_point;
    // Surrogate pair, for example U+1F600: 0x1F600 - 0x10000 = 0xF600, high 0xD800 + 0x3D =
    // 0xD83D, low 0xDC00 + 0x200 = 0xDE00.
    if (code_point >= 0x10000) {
      code_point -= 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(code_point));
    }
  }
  units.push_back(0);
  return units;
}

}  // namespace vordan::shell
