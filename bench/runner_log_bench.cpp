// The runner's log follower on a job of 10,000 sources whose log grows in 100 chunks: each poll
// reads on from where the last one stopped, so the last chunk costs about what the first does.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/text.h"
#include "runner/logic/log_follower.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSources = 10000;
constexpr int kChunks = 100;

std::string marker(int job, int source) {
  std::string h = std::to_string(job) + "*" + std::to_string(source) + "*1";
  h.resize(20, ' ');
  return "*" + h;
}

// The UTF-16 bytes of one chunk: a status line, a second one and the result per source.
std::string chunk(int first, int count) {
  std::string t;
  for (int s = first; s < first + count; ++s) {
    t += marker(s, s) + "/photos/set/img_" + std::to_string(s) + ".jpg#\r\n";
    t += marker(s, s) + "Saved as /out/img_" + std::to_string(s) + ".png#Done#\r\n";
    t += marker(s, s) + (s % 7 ? "_done" : "_fail") + "\r\n";
  }
  return pav::platform::utf8_to_utf16le(t);
}

void BM_FollowLogInChunks(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("runner_log_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path log = dir / "job.log";
  std::vector<std::string> files;
  for (int s = 1; s <= kSources; ++s) files.push_back("/photos/set/img_" + std::to_string(s) + ".jpg");
  std::vector<std::string> chunks;
  const int per = kSources / kChunks;
  for (int c = 0; c < kChunks; ++c) chunks.push_back(chunk(c * per + 1, per));

  double first = 0, last = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(log);
    std::int64_t now = 0;
    pav::runner::TLogFollower f(files, 10, {}, [&now] { return now; });
    std::ofstream out(log, std::ios::binary);
    state.ResumeTiming();
    for (int c = 0; c < kChunks; ++c) {
      out << chunks[static_cast<std::size_t>(c)];
      out.flush();
      const auto t0 = std::chrono::steady_clock::now();
      f.poll(log);
      (void)f.take_changed();
      const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
      if (c == 0) first += us;
      if (c == kChunks - 1) last += us;
    }
    benchmark::DoNotOptimize(f.percent());
  }
  state.counters["first_chunk_us"] = benchmark::Counter(first, benchmark::Counter::kAvgIterations);
  state.counters["last_chunk_us"] = benchmark::Counter(last, benchmark::Counter::kAvgIterations);
  state.counters["last_over_first"] = first > 0 ? last / first : 0;
  fs::remove_all(dir);
}
BENCHMARK(BM_FollowLogInChunks)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
