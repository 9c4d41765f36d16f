// The embedded bundle against its references, each pair measured alternately inside one
// benchmark so that the machine's drifting speed hits both sides alike:
//   - get_asset over the whole bundle vs a bare brotli decode of the same streams;
//   - one lookup vs one SipHash-1-3 of the key;
//   - the generator (folder -> sources, all cores) vs the brotli command at the same quality on
//     all cores.
// The corpus is made at start, deterministically: shaped like the real client (290 scripts of
// minified-JavaScript-like text, images, 47 MB before compression).
#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "bundle_builder.h"
#include "context/siphash.h"
#include "context/web_client_bundle.h"
#include "generated_sources.h"
#include "support/synthetic_web_client.h"
#include "web_client_folder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vordan::bundle_gen::BuildOptions;

constexpr int kQuality = 11;  // the build's default quality

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor time of this process: the single-threaded pairs are timed with it, so that being
// descheduled on a shared machine does not count against either side.
double cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

struct Corpus {
  std::vector<vordan::bundle_gen::SourceFile> files;
  std::size_t bytes = 0;  // decoded, all files together
  vordan::bundle_gen::BuiltBundle built;
  std::unique_ptr<vordan::bundle_gen::InMemoryBundle> view;
  std::size_t largest = 0;
  fs::path folder;  // the corpus on disk, for the generator and the brotli command
  fs::path scratch;

  Corpus() {
    files = vordan::testing::synthetic_web_client(
        {.mainScriptBytes = 3'000'000, .scriptBytes = 37'100'000, .imageBytes = 4'000'000});
    for (const auto& f : files) {
      bytes += f.content.size();
      largest = std::max(largest, f.content.size());
    }
    auto result = vordan::bundle_gen::build_bundle(files, {.quality = kQuality});
    if (!result) std::abort();
    built = std::move(*result);
    view = std::make_unique<vordan::bundle_gen::InMemoryBundle>(built);

    const fs::path base = fs::temp_directory_path() /
                          ("vordan-bundle-bench-" + std::to_string(std::random_device{}()));
    folder = base / "client";
    scratch = base / "scratch";
    for (const auto& f : files) {
      const fs::path path = folder / f.path.substr(1);
      fs::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary).write(f.content.data(), f.content.size());
    }
  }
  ~Corpus() { fs::remove_all(folder.parent_path()); }
};

Corpus& corpus() {
  static Corpus instance;
  return instance;
}

void BM_GetAssetVsBareDecode(benchmark::State& state) {
  Corpus& c = corpus();
  const auto& bundle = c.view->bundle();
  std::vector<std::uint8_t> out(c.largest);
  double ours = 0, bare = 0;
  for (auto _ : state) {
    double start = cpu_seconds();
    for (const auto& entry : vordan::context::iter_assets(bundle)) {
      auto content = vordan::context::get_asset(bundle, entry.path);
      benchmark::DoNotOptimize(content);
    }
    ours += cpu_seconds() - start;
    start = cpu_seconds();
    for (const auto& entry : vordan::context::iter_assets(bundle)) {
      std::size_t size = out.size();
      BrotliDecoderDecompress(entry.storedBytes.size(), entry.storedBytes.data(), &size,
                              out.data());
      benchmark::DoNotOptimize(out.data());
    }
    const double bare_once = cpu_seconds() - start;
    bare += bare_once;
    state.SetIterationTime(bare_once);
  }
  const double n = static_cast<double>(state.iterations());
  const double mb = static_cast<double>(c.bytes) / 1e6;
  state.counters["get_asset_MB/s"] = mb * n / ours;
  state.counters["bare_MB/s"] = mb * n / bare;
  state.counters["ratio(>=0.9)"] = bare / ours;
}
BENCHMARK(BM_GetAssetVsBareDecode)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_LookupVsSipHash(benchmark::State& state) {
  Corpus& c = corpus();
  const auto& table = c.view->bundle().assets;
  std::vector<std::string> paths;
  for (const auto& f : c.files) paths.push_back(f.path);
  double lookup = 0, hash = 0;
  for (auto _ : state) {
    double start = cpu_seconds();
    for (int round = 0; round < 100; ++round) {
      for (const auto& path : paths) {
        benchmark::DoNotOptimize(vordan::context::find_asset_index(table, path));
      }
    }
    lookup += cpu_seconds() - start;
    start = cpu_seconds();
    for (int round = 0; round < 100; ++round) {
      for (const auto& path : paths) {
        benchmark::DoNotOptimize(vordan::context::siphash13_128(0, table.seed, path));
      }
    }
    const double hash_once = cpu_seconds() - start;
    hash += hash_once;
    state.SetIterationTime(hash_once);
  }
  const double per_call = 1e9 / (static_cast<double>(state.iterations()) * 100 * paths.size());
  state.counters["lookup_ns"] = lookup * per_call;
  state.counters["siphash_ns"] = hash * per_call;
  state.counters["ratio(<=2)"] = lookup / hash;
}
BENCHMARK(BM_LookupVsSipHash)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2);

double run_generator(const Corpus& c) {
  const auto start = Clock::now();
  auto files = vordan::bundle_gen::read_web_client_folder(c.folder);
  if (!files) std::abort();
  auto built = vordan::bundle_gen::build_bundle(*files, BuildOptions{.quality = kQuality});
  if (!built) std::abort();
  if (!vordan::bundle_gen::write_generated_sources(*built, c.scratch / "generated", "bench_blob")) {
    std::abort();
  }
  return seconds_since(start);
}

// The brotli command on every file, one process per file, as many at once as there are cores.
double run_brotli_command(const Corpus& c) {
  fs::remove_all(c.scratch / "cli");
  fs::copy(c.folder, c.scratch / "cli", fs::copy_options::recursive);
  const std::string command = "find '" + (c.scratch / "cli").string() +
                              "' -type f -print0 | xargs -0 -n 1 -P " +
                              std::to_string(std::thread::hardware_concurrency()) + " brotli -q " +
                              std::to_string(kQuality) + " -f -k";
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) std::abort();
  return seconds_since(start);
}

void BM_GeneratorVsBrotliCommand(benchmark::State& state) {
  Corpus& c = corpus();
  double generator = 0, command = 0;
  for (auto _ : state) {
    const double g = run_generator(c);
    const double b = run_brotli_command(c);
    generator += g;
    command += b;
    state.SetIterationTime(g);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["generator_s"] = generator / n;
  state.counters["brotli_cmd_s"] = command / n;
  state.counters["ratio(<=1.3)"] = generator / command;
  state.counters["corpus_MB"] = static_cast<double>(c.bytes) / 1e6;
  state.counters["streams_MB"] = static_cast<double>(c.built.blob.size()) / 1e6;
}
BENCHMARK(BM_GeneratorVsBrotliCommand)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
