// vordan-bundle-gen: web client folder -> the embedded bundle's sources.
//   vordan-bundle-gen --input DIR --output DIR --symbol NAME [--quality 0-11] [--threads N]
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "bundle_builder.h"
#include "generated_sources.h"
#include "web_client_folder.h"

namespace {

int usage(const char* why) {
  std::fprintf(stderr,
               "vordan-bundle-gen: %s\nusage: vordan-bundle-gen --input DIR --output DIR "
               "--symbol NAME [--quality 0-11] [--threads N]\n",
               why);
  // Exit status 2 marks bad usage, as distinct from 1 for a failing stage.
  return 2;
}

bool parse_int(std::string_view text, int& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole value must be a number, so "5x" or an empty value is rejected.
  return ec == std::errc() && end == text.data() + text.size();
}

int fail(const vordan::platform::Error& error) {
  std::fprintf(stderr, "vordan-bundle-gen: %s\n", error.message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string input, output, symbol;
  vordan::bundle_gen::BuildOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Every option takes a value, so a last argument with nothing after it is refused before its
    // name is checked. A repeated option keeps its last value.
    if (i + 1 >= argc) return usage("missing value after an option");
    const std::string_view value = argv[++i];
    int number = 0;
    if (arg == "--input") {
      input = value;
    } else if (arg == "--output") {
      output = value;
    } else if (arg == "--symbol") {
      symbol = value;
    } else if (arg == "--quality" && parse_int(value, number)) {
      options.quality = number;
    } else if (arg == "--threads" && parse_int(value, number) && number >= 0) {
      options.threads = static_cast<unsigned>(number);
    } else {
      return usage("unknown option or bad value");
    }
  }
  if (input.empty() || output.empty() || symbol.empty()) return usage("missing option");

  // The stages run in order (read, build, write), each using the previous result. The first
  // failure prints its message and exits with 1.
  auto files = vordan::bundle_gen::read_web_client_folder(input);
  if (!files) return fail(files.error());
  auto built = vordan::bundle_gen::build_bundle(*files, options);
  if (!built) return fail(built.error());
  if (auto written = vordan::bundle_gen::write_generated_sources(*built, output, symbol);
      !written) {
    return fail(written.error());
  }
  return 0;
}
