// The export path's cost against its reference, side by side in one run: decoding the `bytes`
// argument of an 8 MiB export (about 30 MB of JSON) and writing the file, against node parsing
// the same text with JSON.parse and writing the bytes (timed inside node, start-up excluded).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "platform/app/command_args.h"
#include "platform/os/files.h"

namespace {

using vordan::platform::CommandCall;

constexpr std::size_t kExportBytes = 8u << 20;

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

std::string scratch(const char* name) {
  return "/tmp/vordan-bench-" + std::to_string(getpid()) + "-" + name;
}

void BM_ExportDecodeAndWrite(benchmark::State& state) {
  const std::string& body = export_body();
  const std::string out = scratch("native.bin");
  for (auto _ : state) {
    CommandCall call;
    call.args.body = body;
    auto name = vordan::platform::decode_text_argument("save_export_file", "fileName", call);
    auto bytes = vordan::platform::decode_byte_array_argument("save_export_file", "bytes", call);
    if (!name || !bytes || bytes->size() != kExportBytes) state.SkipWithError("decode failed");
    if (!vordan::platform::os::write_file(out, *bytes)) state.SkipWithError("write failed");
  }
  std::remove(out.c_str());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  state.counters["json_MB"] = static_cast<double>(body.size()) / 1e6;
}

void BM_NodeJsonParseAndWrite(benchmark::State& state) {
  const std::string input = scratch("body.json");
  const std::string out = scratch("node.bin");
  { std::ofstream(input, std::ios::binary) << export_body(); }
  const std::string script =
      "const fs=require('fs');const t=fs.readFileSync(process.argv[1],'utf8');"
      "const s=process.hrtime.bigint();const a=JSON.parse(t);"
      "fs.writeFileSync(process.argv[2],Buffer.from(a.bytes));"
      "console.log(Number(process.hrtime.bigint()-s)/1e9);";
  const std::string command = "node -e \"" + script + "\" " + input + " " + out;
  for (auto _ : state) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    double seconds = 0;
    if (!pipe || std::fscanf(pipe.get(), "%lf", &seconds) != 1) {
      state.SkipWithError("node failed");
      break;
    }
    state.SetIterationTime(seconds);
  }
  std::remove(input.c_str());
  std::remove(out.c_str());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * export_body().size()));
}

BENCHMARK(BM_ExportDecodeAndWrite)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_NodeJsonParseAndWrite)->Unit(benchmark::kMillisecond)->Iterations(8)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
