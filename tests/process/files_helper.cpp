// A small program that does with the runtime's files what one account of a workstation does, for
// tests that run it as other users:
//   vordan_files_helper print-and-log MARKER
//       prints "temp=" the temporary folder and "print=" the answer of print_html for a document
//       titled MARKER, and logs "[startup] MARKER"
#include <cstdio>
#include <string>
#include <string_view>

#include "commands/printing.h"
#include "platform/os/environment.h"
#include "shell/diagnostic_log.h"

namespace {

using namespace vordan;

int print_and_log(const std::string& marker) {
  std::printf("temp=%s\n", platform::os::temp_folder().c_str());
  platform::Result<std::string> printed =
      commands::print_html("<html><body>" + marker + "</body></html>", marker);
  std::printf("print=%s\n", printed ? printed->c_str() : printed.error().message.c_str());
  shell::log_line("[startup] " + marker);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "print-and-log" && argc == 3) return print_and_log(argv[2]);
  std::fprintf(stderr, "usage: %s print-and-log MARKER\n", argv[0]);
  return 64;
}
