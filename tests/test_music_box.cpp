// SPDX-License-Identifier: GPL-2.0-or-later
// The music box rendered in memory: the carols' bars add up, the first carol's notes sound at
// their pitches, no note starts with a step, and the whole loop stays below -6 dBFS.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/music_box.h"
#include "support/pitch.h"

namespace kx::platform {
namespace {

constexpr unsigned kRate = 48000;

TEST(MusicBox, EveryBarOfEveryCarolAddsUpToItsMetre) {
  const auto& carols = MusicBoxCarols();
  ASSERT_GE(carols.size(), 3u);
  EXPECT_EQ(carols[0].title, "Stille Nacht, heilige Nacht");
  for (const MusicBoxCarol& c : carols) {
    ASSERT_GE(c.bar_sums.size(), 8u) << c.title;
    for (size_t i = 0; i < c.bar_sums.size(); ++i) {
      int expected = c.bar_units;
      if (c.pickup_units && i == 0) expected = c.pickup_units;
      if (c.pickup_units && i + 1 == c.bar_sums.size()) expected = c.bar_units - c.pickup_units;
      EXPECT_EQ(c.bar_sums[i], expected) << c.title << ", bar " << i;
    }
    for (const MusicBoxNote& n : c.notes) {
      EXPECT_GE(n.midi, 70) << c.title << ": a music box plays high";
      EXPECT_LE(n.midi, 90) << c.title;
    }
  }
  // "Stil-le Nacht, hei-li-ge Nacht": G A G E twice, in 6/8 (dotted eighth, sixteenth, eighth,
  // dotted quarter), an octave up.
  const int kOpening[] = {79, 81, 79, 76, 79, 81, 79, 76, 86, 86, 83};
  const double kUnits[] = {3, 1, 2, 6, 3, 1, 2, 6, 4, 2, 6};
  const MusicBoxCarol& silent_night = carols[0];
  for (size_t i = 0; i < std::size(kOpening); ++i) {
    EXPECT_EQ(silent_night.notes[i].midi, kOpening[i]) << i;
    EXPECT_NEAR(silent_night.notes[i].length_s / silent_night.notes[0].length_s, kUnits[i] / 3, 1e-9) << i;
  }
}

std::vector<int16_t> Render(size_t frames, unsigned channels = 1) {
  MusicBox box(kRate);
  std::vector<int16_t> out(frames * channels);
  box.Render(out.data(), frames, channels);
  return out;
}

TEST(MusicBox, FirstNotesSoundAtTheirPitches) {
  const MusicBoxCarol& carol = MusicBoxCarols()[0];
  std::vector<int16_t> pcm = Render(static_cast<size_t>(8 * kRate), 2);
  for (size_t i = 0; i < 11; ++i) {
    const MusicBoxNote& n = carol.notes[i];
    // From just after the strike, for up to 100 ms of the note.
    const size_t from = static_cast<size_t>((n.start_s + 0.01) * kRate);
    const size_t frames = static_cast<size_t>(std::min(0.1, n.length_s - 0.02) * kRate);
    const double hz = test::DominantHz(pcm.data() + from * 2, frames, 2, kRate, 200, 3000);
    EXPECT_LT(std::abs(test::Cents(hz, n.hz)), 50) << "note " << i << ": " << hz << " Hz for " << n.hz;
  }
}

TEST(MusicBox, NoStepAtAnyNoteAndTheWholeLoopStaysBelowMinus6dBFS) {
  const auto& carols = MusicBoxCarols();
  double loop_s = 0;
  for (const MusicBoxCarol& c : carols) loop_s += c.length_s + kMusicBoxPause;
  std::vector<int16_t> pcm = Render(static_cast<size_t>((loop_s + 3) * kRate));
  int peak = 0;
  for (int16_t v : pcm) peak = std::max(peak, std::abs(static_cast<int>(v)));
  EXPECT_LT(peak, kMusicBoxPeak) << "the loudest sample is below -6 dBFS, and the guard never clips";
  EXPECT_GT(peak, kMusicBoxPeak / 4) << "and it is not near silence either";

  auto max_jump = [&](size_t from, size_t to) {
    int jump = 0;
    for (size_t i = std::max<size_t>(from, 1); i < to && i < pcm.size(); ++i) {
      jump = std::max(jump, std::abs(pcm[i] - pcm[i - 1]));
    }
    return jump;
  };
  // Each note's start, and each voice's end (2.5 s later): the step from one sample to the next
  // there is no larger than the notes' own ringing right after.
  double carol_start = 0;
  size_t checked = 0;
  for (const MusicBoxCarol& c : carols) {
    for (const MusicBoxNote& n : c.notes) {
      for (double t : {carol_start + n.start_s, carol_start + n.start_s + 2.5}) {
        const size_t at = static_cast<size_t>(std::llround(t * kRate));
        const int boundary = max_jump(at - 3, at + 4);
        const int ringing = max_jump(at + kRate / 200, at + kRate / 20);
        EXPECT_LE(boundary, ringing + 2) << c.title << " at " << t - carol_start << " s";
        ++checked;
      }
    }
    carol_start += c.length_s + kMusicBoxPause;
  }
  EXPECT_GT(checked, 200u);
  // The pause between carols is silent once the last notes have rung out.
  const size_t pause_end = static_cast<size_t>((carols[0].length_s + kMusicBoxPause) * kRate);
  EXPECT_EQ(max_jump(pause_end - kRate / 10, pause_end - 1), 0) << "silence before the second carol";
}

}  // namespace
}  // namespace kx::platform
