// SPDX-License-Identifier: GPL-2.0-or-later
// Pitch of a stretch of sound, for the music box's tests: the strongest frequency of a
// Hann-windowed stretch, searched in steps of a twentieth of a semitone.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kx::test {

// `samples` holds `frames` frames of `channels` channels; the first channel is read.
double DominantHz(const int16_t* samples, size_t frames, unsigned channels, unsigned rate, double low_hz,
                  double high_hz);

// The power of `hz` in the same Hann-windowed stretch (Goertzel's recurrence), in squared
// sample units: to compare the strength of two frequencies.
double PowerAt(const int16_t* samples, size_t frames, unsigned channels, unsigned rate, double hz);

// Distance of `hz` from `reference_hz` in cents (a hundredth of a semitone).
double Cents(double hz, double reference_hz);

}  // namespace kx::test
