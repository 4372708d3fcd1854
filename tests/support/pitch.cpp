// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/pitch.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace kx::test {

namespace {

std::vector<double> Windowed(const int16_t* samples, size_t frames, unsigned channels) {
  std::vector<double> x(frames);
  for (size_t i = 0; i < frames; ++i) {
    // A periodic Hann weight, 0 at the first frame and 1 at the middle, damps the cut edges, and i
    // * channels reads only the first channel.
    const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(frames));
    x[i] = samples[i * channels] * hann;
  }
  return x;
}

// Goertzel's recurrence: the power of one frequency.
double Power(const std::vector<double>& x, unsigned rate, double hz) {
  const double w = 2.0 * std::numbers::pi * hz / rate;
  const double k = 2.0 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (double v : x) {
    const double s0 = v + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  // The squared magnitude at w, from the last two states of the recurrence.
  return s1 * s1 + s2 * s2 - k * s1 * s2;
}

}  // namespace

double DominantHz(const int16_t* samples, size_t frames, unsigned channels, unsigned rate, double low_hz,
                  double high_hz) {
  const std::vector<double> x = Windowed(samples, frames, channels);
  double best_hz = 0, best_power = -1;
  // Each step multiplies by 2^(1/240), five cents, so 200 to 3000 Hz tries 938 frequencies; ties
  // keep the lower one and an empty range returns 0.
  for (double hz = low_hz; hz <= high_hz; hz *= std::pow(2.0, 5.0 / 1200.0)) {
    const double power = Power(x, rate, hz);
    if (power > best_power) {
      best_power = power;
      best_hz = hz;
    }
  }
  return best_hz;
}

double PowerAt(const int16_t* samples, size_t frames, unsigned channels, unsigned rate, double hz) {
  return Power(Windowed(samples, frames, channels), rate, hz);
}

// Negative below the reference; 880 Hz against 440 Hz gives 1200.
double Cents(double hz, double reference_hz) { return 1200.0 * std::log2(hz / reference_hz); }

}  // namespace kx::test
