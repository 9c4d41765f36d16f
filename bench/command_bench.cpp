// The JSON argument path against references, each comparison interleaved in one run:
//   export: the arguments of an 8 MiB export (about 30 MB of JSON) made into a call's arguments,
//           `fileName` and `bytes` decoded and the bytes written, against a tight single-pass
//           validating decoder of the same text with the same write, and against node parsing
//           the text with JSON.parse and writing the bytes (timed inside node, start-up excluded);
//   text:   a 24 MiB document with escapes as the one argument of a call, decoded, against a
//           tight single-pass validating unescaper of the same text.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "interleaved.h"
#include "platform/app/command_args.h"
#include "platform/os/files.h"

namespace {

using vordan::platform::CommandArgs;
using vordan::platform::CommandCall;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kExportBytes = 8u << 20;
constexpr std::size_t kDocumentBytes = 24u << 20;
constexpr int kRounds = 15;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

const std::string& export_body() {
  static const std::string body = [] {
    std::mt19937 random(4417);
    std::string text = R"({"fileName":"rapport.xlsx","bytes":[)";
    text.reserve(kExportBytes * 4);
    for (std::size_t i = 0; i < kExportBytes; ++i) {
      if (i) text.push_back(',');
      text += std::to_string(random() & 0xFF);
    }
    text += "]}";
    return text;
  }();
  return body;
}

// A print document as JSON.stringify sends it: quotes and line ends escaped, accents as they are.
const std::string& document_body() {
  static const std::string body = [] {
    const std::string row = R"(<tr class=\"ligne\"><td>Élève</td><td>15,5</td></tr>\n)";
    std::string text = R"({"html":")";
    while (text.size() < kDocumentBytes) text += row;
    text += R"(","title":"Bulletin"})";
    return text;
  }();
  return body;
}

std::string scratch(const char* name) {
  return "/tmp/vordan-bench-" + std::to_string(getpid()) + "-" + name;
}

// The reference decoder: one pass over an object whose members are strings or arrays of integers
// 0 to 255, validating as it goes and decoding the array named "bytes" into one buffer sized for
// the most elements the text can hold.
class ReferenceDecoder {
 public:
  explicit ReferenceDecoder(const std::string& text) : p_(text.c_str()), end_(p_ + text.size()) {
    bytes_ = std::make_unique_for_overwrite<std::uint8_t[]>(text.size() / 2 + 1);
  }

  bool decode() {
    space();
    if (*p_++ != '{') return false;
    for (;;) {
      space();
      const char* key = p_ + 1;
      if (!string()) return false;
      const bool is_bytes = std::strncmp(key, "bytes\"", 6) == 0;
      space();
      if (*p_++ != ':') return false;
      space();
      if (*p_ == '"') {
        if (!string()) return false;
      } else if (!is_bytes || !array()) {
        return false;
      }
      space();
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_++ != '}') return false;
      space();
      return p_ == end_;
    }
  }

  std::span<const std::uint8_t> bytes() const { return {bytes_.get(), count_}; }

 private:
  static bool digit(char c) { return c >= '0' && c <= '9'; }
  void space() {
    while (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r') ++p_;
  }

  // Plain ASCII and simple escapes; what else the export's file name could hold is not needed.
  bool string() {
    if (*p_++ != '"') return false;
    for (;;) {
      const auto c = static_cast<unsigned char>(*p_++);
      if (c == '"') return true;
      if (c < 0x20 || c >= 0x80) return false;
      if (c == '\\' && std::strchr("\"\\/bfnrt", *p_++) == nullptr) return false;
    }
  }

  bool array() {
    if (*p_++ != '[') return false;
    space();
    std::uint8_t* out = bytes_.get();
    if (*p_ == ']') {
      ++p_;
      return true;
    }
    const char* p = p_;
    for (;;) {
      unsigned value = static_cast<unsigned char>(*p) - unsigned{'0'};
      if (value > 9) {
        // Only blanks may stand before an element.
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') return false;
        ++p;
        continue;
      }
      ++p;
      if (value != 0 && digit(*p)) {
        value = value * 10 + static_cast<unsigned>(*p++ - '0');
        if (digit(*p)) value = value * 10 + static_cast<unsigned>(*p++ - '0');
      }
      if (value > 255 || digit(*p) || *p == '.' || (*p | 0x20) == 'e') return false;
      *out++ = static_cast<std::uint8_t>(value);
      if (*p == ',') {
        ++p;
        continue;
      }
      p_ = p;
      space();
      if (*p_ == ',') {
        p = p_ + 1;
        continue;
      }
      if (*p_++ != ']') return false;
      count_ = static_cast<std::size_t>(out - bytes_.get());
      return true;
    }
  }

  const char* p_;
  const char* end_;
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t count_ = 0;
};

// The reference for a large text: validates one string member and unescapes it in the same pass
// into a buffer of the text's size.
std::optional<std::size_t> reference_unescape(const std::string& text, char* out) {
  const char* p = std::strchr(text.c_str(), ':');
  if (!p || *++p != '"') return std::nullopt;
  ++p;
  char* const start = out;
  for (;;) {
    const auto c = static_cast<unsigned char>(*p++);
    if (c == '"') return static_cast<std::size_t>(out - start);
    if (c < 0x20) return std::nullopt;
    if (c == '\\') {
      switch (*p++) {
        case 'n':
          *out++ = '\n';
          break;
        case '"':
          *out++ = '"';
          break;
        case '\\':
          *out++ = '\\';
          break;
        default:
          return std::nullopt;
      }
      continue;
    }
    // A well-formed two-byte sequence is all the document holds beyond ASCII.
    if (c >= 0x80) {
      if ((c & 0xE0) != 0xC0 || c < 0xC2 || (static_cast<unsigned char>(*p) & 0xC0) != 0x80) {
        return std::nullopt;
      }
      *out++ = static_cast<char>(c);
      *out++ = *p++;
      continue;
    }
    *out++ = static_cast<char>(c);
  }
}

void BM_ExportJsonPath(benchmark::State& state) {
  const std::string& body = export_body();
  const std::string native_out = scratch("native.bin");
  const std::string reference_out = scratch("reference.bin");
  const std::string node_in = scratch("body.json");
  const std::string node_out = scratch("node.bin");
  { std::ofstream(node_in, std::ios::binary) << body; }
  const std::string script =
      "const fs=require('fs');const t=fs.readFileSync(process.argv[1],'utf8');"
      "const s=process.hrtime.bigint();const a=JSON.parse(t);"
      "fs.writeFileSync(process.argv[2],Buffer.from(a.bytes));"
      "console.log(Number(process.hrtime.bigint()-s)/1e9);";
  const std::string node_command = "node -e \"" + script + "\" " + node_in + " " + node_out;

  // Both sides read a fresh copy of the text, as the channel's body is, and release their memory
  // after their time is taken.
  const vordan::bench::Side reference{
      "reference", [&]() -> std::optional<double> {
        const std::string text = body;  // fresh memory, as the native side reads
        const auto start = Clock::now();
        ReferenceDecoder decoder(text);
        if (!decoder.decode() || decoder.bytes().size() != kExportBytes ||
            !vordan::platform::os::write_file(reference_out, decoder.bytes())) {
          return std::nullopt;
        }
        return seconds_since(start);
      }};
  const vordan::bench::Side native{
      "native", [&]() -> std::optional<double> {
        std::string text = body;  // the body as the channel reads it
        CommandCall call;
        const auto start = Clock::now();
        call.args = CommandArgs::json(std::move(text));
        auto name = vordan::platform::decode_text_argument("save_export_file", "fileName", call);
        auto bytes =
            vordan::platform::decode_byte_array_argument("save_export_file", "bytes", call);
        if (!name || !bytes || bytes->size() != kExportBytes ||
            !vordan::platform::os::write_file(native_out, *bytes)) {
          return std::nullopt;
        }
        return seconds_since(start);
      }};
  const vordan::bench::Side node{"node", [&]() -> std::optional<double> {
                                   std::unique_ptr<FILE, int (*)(FILE*)> pipe(
                                       popen(node_command.c_str(), "r"), pclose);
                                   double seconds = 0;
                                   if (!pipe || std::fscanf(pipe.get(), "%lf", &seconds) != 1) {
                                     return std::nullopt;
                                   }
                                   return seconds;
                                 }};
  // Without node on PATH the two other sides still run.
  const bool have_node = std::system("node --version >/dev/null 2>&1") == 0;
  std::vector<vordan::bench::Side> sides = {reference, native};
  if (have_node) sides.push_back(node);
  vordan::bench::run_interleaved(state, "export, 8 MiB", sides, kRounds);
  for (const std::string& file : {native_out, reference_out, node_in, node_out}) {
    std::remove(file.c_str());
  }
  state.counters["json_MB"] = static_cast<double>(body.size()) / 1e6;
}

void BM_LargeTextArgument(benchmark::State& state) {
  const std::string& body = document_body();
  const vordan::bench::Side reference{
      "reference", [&]() -> std::optional<double> {
        const std::string text = body;
        const auto start = Clock::now();
        auto out = std::make_unique_for_overwrite<char[]>(text.size());
        const std::optional<std::size_t> size = reference_unescape(text, out.get());
        if (!size) return std::nullopt;
        benchmark::DoNotOptimize(out[*size / 2]);
        return seconds_since(start);
      }};
  const vordan::bench::Side native{"native", [&]() -> std::optional<double> {
                                     std::string text = body;
                                     CommandCall call;
                                     const auto start = Clock::now();
                                     call.args = CommandArgs::json(std::move(text));
                                     auto html = vordan::platform::decode_text_argument(
                                         "print_html", "html", call);
                                     if (!html || html->size() < kDocumentBytes / 2) {
                                       return std::nullopt;
                                     }
                                     benchmark::DoNotOptimize((*html)[html->size() / 2]);
                                     return seconds_since(start);
                                   }};
  vordan::bench::run_interleaved(state, "text argument, 24 MiB", {reference, native}, kRounds);
  state.counters["json_MB"] = static_cast<double>(body.size()) / 1e6;
}

BENCHMARK(BM_ExportJsonPath)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LargeTextArgument)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // Page faults cost this shared machine far more than the decoding, and malloc's own choice of
  // which freed pages to hand out again decided who paid them. Large blocks now come from the
  // heap and stay there when freed: after the warm-up round no side pays for faulting pages in.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
