// A small program that does with the runtime's files what one account of a workstation does, for
// tests that run it as other users or replace its program file while it runs:
//   vordan_files_helper print-and-log MARKER
//       prints "temp=" the temporary folder and "print=" the answer of print_html for a document
//       titled MARKER, logs "[startup] MARKER", then prints "data=" the data folder, "id=" the
//       terminal id and "token=" the local API token as the commands answer them
//   vordan_files_helper autostart-when GO OUT
//       waits (up to 20 s) until GO exists, switches start at logon on and writes "enabled" or
//       the service's error text to OUT
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "commands/printing.h"
#include "commands/simple_commands.h"
#include "commands/terminal_identity.h"
#include "diagnostic_log/diagnostic_log.h"
#include "local_api/data_dir.h"
#include "platform/app/autostart_entry.h"
#include "platform/os/environment.h"

namespace {

using namespace vordan;

int print_and_log(const std::string& marker) {
  std::printf("temp=%s\n", platform::os::temp_folder().c_str());
  platform::Result<std::string> printed =
      commands::print_html("<html><body>" + marker + "</body></html>", marker);
  std::printf("print=%s\n", printed ? printed->c_str() : printed.error().message.c_str());
  diagnostic_log::log_line("[startup] " + marker);
  std::printf("data=%s\n", local_api::local_api_data_dir().c_str());
  std::printf("id=%s\n", commands::get_terminal_identity().terminalId.c_str());
  std::printf("token=%s\n", commands::local_api_token().c_str());
  return 0;
}

int autostart_when(const std::string& go, const std::string& out) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(go)) {
    if (std::chrono::steady_clock::now() > deadline) return 2;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  platform::AutostartManager manager("vordan.qmv.start", "Vordan-4417", {"--autostart"});
  platform::Result<void> enabled = manager.enable();
  std::ofstream(out) << (enabled ? "enabled" : enabled.error().message);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "print-and-log" && argc == 3) return print_and_log(argv[2]);
  if (mode == "autostart-when" && argc == 4) return autostart_when(argv[2], argv[3]);
  std::fprintf(stderr, "usage: %s print-and-log MARKER | autostart-when GO OUT\n", argv[0]);
  return 64;
}
