// SPDX-License-Identifier: GPL-2.0-or-later
// Best-of-samples timing shared by the benchmarks that put our routines beside a peer
// library's: the best sample is the one least disturbed by a busy machine.
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace kx::bench {

// Repetitions per timed sample: about 256 K pixels, so that a sample lasts tens of
// microseconds whatever the image size.
inline int ChunkFor(double pixels) { return pixels >= 262144 ? 1 : static_cast<int>(262144 / pixels); }

// Seconds per call of fn: the best of `samples` samples of `chunk` calls each.
template <typename Fn>
double BestSeconds(Fn fn, int chunk, int samples = 40) {
  using Clock = std::chrono::steady_clock;
  double best = 1e30;
  for (int sample = 0; sample < samples; ++sample) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < chunk; ++i) {
      fn();
      benchmark::ClobberMemory();
    }
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best / chunk;
}

// Times fn in the benchmark loop (one sample per iteration) and reports our best time per
// call, the peer's and their ratio (below 1: we are faster).
template <typename Fn>
void TimeAgainstPeer(benchmark::State& state, Fn fn, int chunk, double peer_seconds) {
  using Clock = std::chrono::steady_clock;
  double best = 1e30;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < chunk; ++i) {
      fn();
      benchmark::ClobberMemory();
    }
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  best /= chunk;
  state.counters["ns"] = best * 1e9;
  state.counters["peer_ns"] = peer_seconds * 1e9;
  state.counters["ratio"] = best / peer_seconds;
}

}  // namespace kx::bench
