// SPDX-License-Identifier: GPL-2.0-or-later
// Rnd per draw against std::mt19937 scaled to a double the same way, in the same run.
#include <benchmark/benchmark.h>

#include <random>

#include "runtime/random.h"

namespace {

void BM_RndMersenne(benchmark::State& state) {
  kx::rt::Randomize(12345, kx::rt::RANDOM_MERSENNE);
  for (auto _ : state) benchmark::DoNotOptimize(kx::rt::Rnd(1.0f));
}
BENCHMARK(BM_RndMersenne);

void BM_RndFast(benchmark::State& state) {
  kx::rt::Randomize(12345, kx::rt::RANDOM_FAST);
  for (auto _ : state) benchmark::DoNotOptimize(kx::rt::Rnd(1.0f));
}
BENCHMARK(BM_RndFast);

// The reference: the standard library's MT19937, tempered word times 2^-32.
void BM_StdMt19937(benchmark::State& state) {
  std::mt19937 generator(12345);
  for (auto _ : state) benchmark::DoNotOptimize(generator() * (1.0 / 4294967296.0));
}
BENCHMARK(BM_StdMt19937);

}  // namespace
