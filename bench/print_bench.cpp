// print_html of a document at the size limit, beside `cp` of the same document: printing should
// cost no more than a few copies of the file. Both write into the same temporary folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "commands/printing.h"
#include "platform/os/process.h"

namespace {

namespace commands = vordan::commands;
namespace os = vordan::platform::os;

// A private TMPDIR, a PATH whose `xdg-open` does nothing, and the document as a file for `cp`.
struct PrintBench {
  std::string scratch;
  std::string with_tag;
  std::string without_tag;
  std::string source;

  PrintBench() {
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
    with_tag.append(commands::kPrintSizeLimit - with_tag.size() - tail.size(), ' ');
    with_tag += tail;
    without_tag = with_tag;
    without_tag.replace(without_tag.size() - tail.size(), tail.size(), tail.size(), ' ');

    source = scratch + "/source.html";
    std::ofstream(source, std::ios::binary) << with_tag;
  }
  ~PrintBench() { std::filesystem::remove_all(scratch); }
};

PrintBench& bench() {
  static PrintBench instance;
  return instance;
}

void print_document(benchmark::State& state, const std::string& html) {
  for (auto _ : state) {
    vordan::platform::Result<std::string> printed = commands::print_html(html, "Bulletin 3e A");
    if (!printed) {
      state.SkipWithError(printed.error().message.c_str());
      break;
    }
    state.PauseTiming();
    std::filesystem::remove(*printed);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}

void BM_PrintHtml24MiB(benchmark::State& state) { print_document(state, bench().with_tag); }
void BM_PrintHtml24MiBWithoutClosingTag(benchmark::State& state) {
  print_document(state, bench().without_tag);
}

void BM_CpSameFile(benchmark::State& state) {
  const std::string target = bench().scratch + "/tmp/copy.html";
  for (auto _ : state) {
    os::Command command = os::new_command("cp");
    os::add_command_arg(command, bench().source);
    os::add_command_arg(command, target);
    vordan::platform::Result<os::Child> child = os::spawn_process(command);
    if (!child || !os::wait_process(*child)) {
      state.SkipWithError("cp failed");
      break;
    }
    state.PauseTiming();
    std::filesystem::remove(target);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bench().with_tag.size()));
}

BENCHMARK(BM_CpSameFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PrintHtml24MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PrintHtml24MiBWithoutClosingTag)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
