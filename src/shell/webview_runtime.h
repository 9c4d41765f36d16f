// The web-view runtime check that runs before anything else at start: look for the runtime
// folder, install the runtime from the installer beside the program when it is missing, and tell
// the user how to install it when that fails. It never stops the start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vordan::shell {

inline constexpr std::string_view WEBVIEW_INSTALLER_FOLDER = "webview2";
inline constexpr std::string_view WEBVIEW_INSTALLER_FILE = "MicrosoftEdgeWebview2Setup.exe";
inline constexpr std::string_view RUNTIME_BOX_CAPTION = "Vordan-4417";
// Long enough for a complete normal installation; an installer still running then has failed.
inline constexpr std::uint64_t INSTALLER_WAIT_BOUND_MS = 10 * 60 * 1000;

// The folder whose presence stands for the runtime, and the download page the box names; both
// are settings of the build.
extern const std::string_view WEBVIEW_RUNTIME_FOLDER;
extern const std::string_view WEBVIEW_DOWNLOAD_URL;

// Where the check looks; the defaults are the real places.
struct WebviewRuntimePlaces {
  std::string runtime_folder{WEBVIEW_RUNTIME_FOLDER};
  // The program file the installer sits beside; nothing: the running program's, asked for only
  // when the installer is wanted.
  std::optional<std::string> program_file;
  std::uint64_t installer_wait_ms = INSTALLER_WAIT_BOUND_MS;
};

// Main thread, once, before the application is assembled; returns in every case.
void ensure_webview_runtime(const WebviewRuntimePlaces& places = {});
// True when `folder` exists and is a folder (links followed).
bool webview_runtime_present(std::string_view folder = WEBVIEW_RUNTIME_FOLDER);
// Runs the installer beside the program file and waits for it; true when it ended with exit
// code 0 within the wait bound and the runtime folder is there afterwards.
bool install_webview_runtime(const WebviewRuntimePlaces& places = {});
// Shows the error box and returns when the user has closed it.
void show_runtime_missing_box();

// The text converted from UTF-8 to UTF-16 code units, followed by one 0 unit. An ill-formed
// sequence becomes U+FFFD.
std::vector<char16_t> to_wide(std::string_view text);
// The box's four paragraphs with their CR LF layout.
std::string runtime_missing_text();

// The installer's path for the program file `program_file`: its folder joined with
// "webview2" and "MicrosoftEdgeWebview2Setup.exe"; nothing when it has no folder.
std::optional<std::string> webview_installer_path(std::string_view program_file);

}  // namespace vordan::shell
