// The program's first paints and memory against a minimal WebKitGTK program with the same two
// windows and pages (first_paint_reference.cpp), on a private desktop without a GPU:
//   - exec to splash painted: the first read of the splash window (XGetImage) whose page covers
//     more than 30 % of it;
//   - exec to main painted: the first read of "main" that shows the start page's background;
//   - splash closed to main painted;
//   - RSS and PSS of the whole process tree (the program, its web and network processes; the
//     local API's node is given apart, the reference has none) 10 s after "main" is shown, from
//     /proc/PID/smaps_rollup.
// Each round runs both programs one after the other, which goes first alternating, each on a
// desktop of its own; the figures are medians, lowest and highest over the rounds. A splash never
// painted before it closed counts as no figure, and the rounds where it was painted are counted.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "round_stats.h"
#include "support/desktop_session.h"
#include "support/window_pixels.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using vordan::testing::DesktopSession;
using vordan::testing::ScreenReader;
using vordan::testing::TestProcess;
using vordan::testing::WindowPixels;

const std::string kProgram = VORDAN_BINARY_DIR "/vordan-4417";
const std::string kReference = VORDAN_BINARY_DIR "/bench/vordan_first_paint_reference";

struct Memory {
  double rss_mb = 0, pss_mb = 0;            // program, web and network processes
  double node_rss_mb = 0, node_pss_mb = 0;  // the local API server
};

struct Run {
  std::optional<double> splash_painted_ms, main_painted_ms, gap_ms;
  Memory memory;
  bool ok = false;
};

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool page_background(std::uint32_t p) { return p == 0xfff3f5fau || p == 0xff10141fu; }

bool shows_page(const WindowPixels& frame) {
  for (const std::uint32_t p : frame.pixels) {
    if (page_background(p)) return true;
  }
  return false;
}

// Every process below `root`, `root` included.
std::vector<int> process_tree(int root) {
  std::map<int, std::vector<int>> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    int parent = 0;
    rest >> state >> parent;
    children[parent].push_back(std::stoi(name));
  }
  std::vector<int> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (int child : children[tree[i]]) tree.push_back(child);
  }
  return tree;
}

Memory tree_memory(int root) {
  Memory memory;
  for (int pid : process_tree(root)) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    double kb = 0, rss = 0, pss = 0;
    std::string line;
    while (std::getline(rollup, line)) {
      std::istringstream fields(line);
      fields >> key >> kb;
      if (key == "Rss:") rss = kb / 1024;
      if (key == "Pss:") pss = kb / 1024;
    }
    if (name == "node") {
      memory.node_rss_mb += rss;
      memory.node_pss_mb += pss;
    } else {
      memory.rss_mb += rss;
      memory.pss_mb += pss;
    }
  }
  return memory;
}

Run measure(const std::string& program) {
  Run run;
  DesktopSession session;
  ScreenReader screen(session.display());
  const auto start = Clock::now();
  TestProcess process = session.start({program}, "program");
  std::optional<unsigned long> splash, main;
  bool splash_seen = false, splash_gone = false;
  std::optional<double> main_shown_ms, splash_closed_ms;
  while (ms_since(start) < 40'000 && process.running()) {
    if (!splash) splash = screen.find_by_role("splashscreen", process.pid());
    if (!main) main = screen.find_by_role("main", process.pid());
    if (splash && !splash_gone) {
      const std::optional<WindowPixels> frame = screen.read(*splash);
      if (frame) {
        splash_seen = true;
        if (!run.splash_painted_ms && frame->painted_share(0xff000000u) > 0.3) {
          run.splash_painted_ms = ms_since(start);
        }
      } else if (splash_seen) {
        splash_gone = true;
        splash_closed_ms = ms_since(start);
      }
    }
    if (main) {
      const std::optional<WindowPixels> frame = screen.read(*main);
      if (frame && !main_shown_ms) main_shown_ms = ms_since(start);
      if (frame && shows_page(*frame)) {
        run.main_painted_ms = ms_since(start);
        break;
      }
    }
    std::this_thread::sleep_for(5ms);
  }
  if (run.main_painted_ms && splash_closed_ms) {
    run.gap_ms = *run.main_painted_ms - *splash_closed_ms;
  }
  if (main_shown_ms) {
    const double wait = *main_shown_ms + 10'000 - ms_since(start);
    if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(wait));
    run.memory = tree_memory(process.pid());
    run.ok = run.main_painted_ms.has_value();
  }
  if (!run.ok) {
    std::fprintf(stderr, "%s: splash %s, main %s, shown %s, running %d after %.0f ms\n%s\n",
                 program.c_str(), splash ? "found" : "missing", main ? "found" : "missing",
                 main_shown_ms ? "yes" : "no", process.running(), ms_since(start),
                 process.stderr_text().c_str());
  }
  process.stop();
  return run;
}

void BM_FirstPaintAndMemory(benchmark::State& state) {
  const std::string programs[2] = {kProgram, kReference};
  const char* names[2] = {"program", "reference"};
  std::map<std::string, std::vector<double>> figures;
  int round = 0, painted[2] = {0, 0};
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      const int side = (round + k) % 2;
      // A run whose web process could not start on its fresh desktop is tried again.
      Run run = measure(programs[side]);
      for (int attempt = 1; attempt < 3 && !run.ok; ++attempt) run = measure(programs[side]);
      if (!run.ok) {
        state.SkipWithError((std::string(names[side]) + " never painted main").c_str());
        return;
      }
      const std::string name = names[side];
      if (run.splash_painted_ms) {
        ++painted[side];
        figures[name + "_splash_ms"].push_back(*run.splash_painted_ms);
      }
      figures[name + "_main_ms"].push_back(*run.main_painted_ms);
      if (run.gap_ms) figures[name + "_gap_ms"].push_back(*run.gap_ms);
      figures[name + "_rss_mb"].push_back(run.memory.rss_mb);
      figures[name + "_pss_mb"].push_back(run.memory.pss_mb);
      if (side == 0) {
        figures["program_node_rss_mb"].push_back(run.memory.node_rss_mb);
        figures["program_node_pss_mb"].push_back(run.memory.node_pss_mb);
      }
    }
    ++round;
  }
  for (auto& [name, values] : figures) vordan::bench::put_spread(state, name, values);
  state.counters["program_splash_painted_rounds"] = painted[0];
  state.counters["reference_splash_painted_rounds"] = painted[1];
  state.counters["rounds"] = round;
}
BENCHMARK(BM_FirstPaintAndMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
