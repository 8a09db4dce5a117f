// Load cost per line of the two text formats a user's folders hold: a
// registry hive with every value in one key, and a tuning text of distinct
// names. The per-line time should stay flat from 10^3 to 10^5 lines.
#include <windows.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Utils/TuningControl.h"

namespace {

std::string Home() {
  static std::string home = [] {
    std::string h = std::filesystem::temp_directory_path().string() + "/qm_bench_loaders_" + std::to_string(getpid());
    std::filesystem::create_directories(h + "/config/registry");
    setenv("QUELLMOOR_HOME", h.c_str(), 1);
    return h;
  }();
  return home;
}

void RegistryHive(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::string text = "QMREG 1\nK Software\\Bench\n";
  for (int i = 0; i < n; ++i) text += "V :Value" + std::to_string(i) + " 1 =3100\n";
  const std::string file = Home() + "/config/registry/HKEY_LOCAL_MACHINE.reg";
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A new file identity each round, so the hive is parsed again.
    std::ofstream(file, std::ios::binary) << text << "V :Round 1 =" << (round++ % 2 ? "3100" : "313200") << "\nEND\n";
    state.ResumeTiming();
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Bench", 0, KEY_READ, &key) == ERROR_SUCCESS) RegCloseKey(key);
  }
  state.counters["ns_per_line"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void TuningText(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<std::string> lines;
  for (int i = 0; i < n; ++i) lines.push_back("Group.Value" + std::to_string(i) + " 1.5");
  for (auto _ : state) {
    TuningControl t;
    t.LoadLines(lines, 2);
    benchmark::DoNotOptimize(t);
  }
  state.counters["ns_per_line"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(RegistryHive)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(TuningText)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
