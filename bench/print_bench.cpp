// print_html of a document at the size limit against `cp` of the same document, and the scan for
// the closing body tag against a plain copy and memrchr of the document in memory, each
// comparison interleaved in one run. The documents are dense with tags; "without tag" has the
// closing body tag replaced by blanks, so the scan reads it whole.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "commands/printing.h"
#include "interleaved.h"
#include "platform/os/process.h"

namespace {

namespace commands = vordan::commands;
namespace os = vordan::platform::os;
using Clock = std::chrono::steady_clock;

// Counted rounds per comparison after the uncounted warm-up; the scan comparison runs four times
// as many.
constexpr int kRounds = 15;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A private TMPDIR, a PATH whose `xdg-open` does nothing, and the document as a file for `cp`.
struct PrintBench {
  // The mkdtemp directory, which the destructor removes together with everything under it.
  std::string scratch;
  // Exactly kPrintSizeLimit bytes, ending in the closing body tag.
  std::string with_tag;
  // Same length as with_tag, with the tag's bytes turned into blanks.
  std::string without_tag;
  std::string source;

  // setenv with overwrite changes the environment of the whole process for the rest of the run;
  // scratch/bin comes first on PATH, so xdg-open resolves to /bin/true, which exits at once.
  PrintBench() {
    // mkdtemp replaces the X's inside the buffer it is given, hence a mutable string whose data()
    // is passed.
    std::string pattern = (std::filesystem::temp_directory_path() / "vordan-bench-XXXXXX").string();
    scratch = mkdtemp(pattern.data());
    std::filesystem::create_directories(scratch + "/bin");
    std::filesystem::create_directories(scratch + "/tmp");
    std::filesystem::create_symlink("/bin/true", scratch + "/bin/xdg-open");
    setenv("TMPDIR", (scratch + "/tmp").c_str(), 1);
    setenv("PATH", (scratch + "/bin:/usr/bin:/bin").c_str(), 1);

    const std::string head = "<!doctype html><html><head><title>Bulletins</title></head><body>\n";
    const std::string tail = "</BODY></html>\n";
    const std::string row = "<tr><td>Eleve</td><td>Mathematiques</td><td>15,5</td></tr>\n";
    with_tag = head;
    while (with_tag.size() + row.size() + tail.size() <= commands::kPrintSizeLimit) with_tag += row;
    // Those leftover bytes, 0 to 58 of them, become blanks, so head, rows, blanks and tail add up
    // to exactly kPrintSizeLimit.
    with_tag.append(commands::kPrintSizeLimit - with_tag.size() - tail.size(), ' ');
    with_tag += tail;
    without_tag = with_tag;
    // Replacing the tail with as many blanks keeps the length, so the scan side below expects
    // print_script_position to return html.size().
    without_tag.replace(without_tag.size() - tail.size(), tail.size(), tail.size(), ' ');

    source = scratch + "/source.html";
    // The file cp copies holds the document without the tag.
    std::ofstream(source, std::ios::binary) << without_tag;
  }
  ~PrintBench() { std::filesystem::remove_all(scratch); }
};

// A function-local static, built on the first call only, so both benchmarks share one scratch
// directory, one environment and one pair of documents; it is first called before any timed side
// runs.
PrintBench& bench() {
  static PrintBench instance;
  return instance;
}

// Captures html by reference, which bench()'s members outlive; the printed result is removed as a
// file after the time is taken, so the removal is not measured.
vordan::bench::Side print_side(std::string name, const std::string& html) {
  return {std::move(name), [&html]() -> std::optional<double> {
            const auto start = Clock::now();
            vordan::platform::Result<std::string> printed =
                commands::print_html(html, "Bulletin 3e A");
            const double spent = seconds_since(start);
            if (!printed) return std::nullopt;
            std::filesystem::remove(*printed);
            return spent;
          }};
}

void BM_PrintHtml24MiBAgainstCp(benchmark::State& state) {
  const std::string target = bench().scratch + "/tmp/copy.html";
  // The time covers spawning cp and waiting for it; the copy is removed afterwards, so every round
  // writes to a target that does not yet exist.
  const vordan::bench::Side cp{"cp", [&target]() -> std::optional<double> {
                                 const auto start = Clock::now();
                                 os::Command command = os::new_command("cp");
                                 os::add_command_arg(command, bench().source);
                                 os::add_command_arg(command, target);
                                 vordan::platform::Result<os::Child> child =
                                     os::spawn_process(command);
                                 if (!child || !os::wait_process(*child)) return std::nullopt;
                                 const double spent = seconds_since(start);
                                 std::filesystem::remove(target);
                                 return spent;
                               }};
  // cp is listed first, so the two print sides are reported as ratios to it.
  vordan::bench::run_interleaved(state, "print_html, 24 MiB",
                                 {cp, print_side("without_tag", bench().without_tag),
                                  print_side("with_tag", bench().with_tag)},
                                 kRounds);
}

void BM_ScanAgainstCopy(benchmark::State& state) {
  const std::string& html = bench().without_tag;
  auto copy = std::make_unique_for_overwrite<char[]>(html.size());
  std::memcpy(copy.get(), html.data(), html.size());  // the pages exist before the first round
  const vordan::bench::Side memcpy_side{"memcpy", [&]() -> std::optional<double> {
                                          const auto start = Clock::now();
                                          std::memcpy(copy.get(), html.data(), html.size());
                                          // ClobberMemory keeps the copy from being dropped as a
                                          // store nothing reads.
                                          benchmark::ClobberMemory();
                                          return seconds_since(start);
                                        }};
  const vordan::bench::Side memrchr_side{"memrchr", [&]() -> std::optional<double> {
                                           const auto start = Clock::now();
                                           // A byte the document does not hold: a whole pass.
                                           const void* found =
                                               memrchr(html.data(), '\x01', html.size());
                                           benchmark::DoNotOptimize(found);
                                           return seconds_since(start);
                                         }};
  const vordan::bench::Side scan_side{"scan", [&]() -> std::optional<double> {
                                        const auto start = Clock::now();
                                        const std::size_t at =
                                            commands::print_script_position(html);
                                        benchmark::DoNotOptimize(at);
                                        // A position other than the document's end means the scan
                                        // stopped early, and the comparison reports an error.
                                        if (at != html.size()) return std::nullopt;
                                        return seconds_since(start);
                                      }};
  // memcpy comes first, so memrchr and scan are reported as ratios to a plain copy.
  vordan::bench::run_interleaved(state, "closing tag scan, 24 MiB",
                                 {memcpy_side, memrchr_side, scan_side}, kRounds * 4);
}

// One iteration: run_interleaved's state loop then runs once, with all rounds inside it.
BENCHMARK(BM_PrintHtml24MiBAgainstCp)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ScanAgainstCopy)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
