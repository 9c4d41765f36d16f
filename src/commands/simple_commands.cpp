#include "commands/simple_commands.h"

#include "local_api/data_dir.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"
#include "platform/os/unicode.h"

namespace vordan::commands {

namespace os = platform::os;

namespace {
// The server writes 64 characters; the bound, far above any padded token, only keeps a huge file
// from costing memory.
constexpr std::size_t kLongestTokenFile = 64 * 1024;
}  // namespace

std::string health_check() { return "ok"; }

std::string runtime_version() { return "marlo:1.2.6"; }

bool macos_running_translated() { return false; }

std::string local_api_token() {
  const std::string folder = local_api::local_api_data_dir();
  if (!local_api::check_data_folder(folder)) return "";
  const std::string file = os::join_path(folder, "local-api.token");
  platform::Result<std::string> text = os::read_small_text_file(file, kLongestTokenFile);
  if (!text) return "";
  return std::string(os::text_trim(*text));
}

}  // namespace vordan::commands
