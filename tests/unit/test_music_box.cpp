// SPDX-License-Identifier: GPL-2.0-or-later
// The music box rendered in memory: the carols' bars add up and their accompaniment lies under
// the melody, melody and accompaniment sound at their pitches, a note sounds as a struck tine
// (inharmonic, its upper modes dying first, a long ring), no note starts with a step, the whole
// loop stays below -6 dBFS, and a skip moves to another carol, also when asked from another
// thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/music_box.h"
#include "support/music_box_ear.h"
#include "support/pitch.h"

namespace kx::platform {
namespace {

constexpr unsigned kRate = 48000;

TEST(MusicBox, EveryBarAddsUpToItsMetreAndTheAccompanimentLiesUnderTheMelody) {
  const auto& carols = MusicBoxCarols();
  ASSERT_GE(carols.size(), 3u);
  EXPECT_EQ(carols[0].title, "Stille Nacht, heilige Nacht");
  for (const MusicBoxCarol& c : carols) {
    ASSERT_GE(c.bar_sums.size(), 8u) << c.title;
    EXPECT_EQ(c.accompaniment_bar_sums, c.bar_sums) << c.title << ": the accompaniment keeps the melody's bars";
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
    ASSERT_GE(c.accompaniment.size(), c.bar_sums.size()) << c.title << ": a bass note or chord in every bar";
    for (const MusicBoxNote& a : c.accompaniment) {
      EXPECT_GE(a.midi, 53) << c.title << " at " << a.start_s << " s: within the comb";
      // Below the melody note sounding when it is struck (or the next one, in a pickup's rest).
      const MusicBoxNote* melody = &c.notes[0];
      for (const MusicBoxNote& m : c.notes) {
        if (m.start_s <= a.start_s + 1e-9) melody = &m;
      }
      EXPECT_LT(a.midi, melody->midi) << c.title << " at " << a.start_s << " s";
    }
  }
  // "Stil-le Nacht, hei-li-ge Nacht": G A G E twice, in 6/8 (dotted eighth, sixteenth, eighth,
  // dotted quarter), an octave up; under it C, then E and G.
  const int kOpening[] = {79, 81, 79, 76, 79, 81, 79, 76, 86, 86, 83};
  const double kUnits[] = {3, 1, 2, 6, 3, 1, 2, 6, 4, 2, 6};
  const MusicBoxCarol& silent_night = carols[0];
  for (size_t i = 0; i < std::size(kOpening); ++i) {
    EXPECT_EQ(silent_night.notes[i].midi, kOpening[i]) << i;
    EXPECT_NEAR(silent_night.notes[i].length_s / silent_night.notes[0].length_s, kUnits[i] / 3, 1e-9) << i;
  }
  EXPECT_EQ(silent_night.accompaniment[0].midi, 60);
  EXPECT_EQ(silent_night.accompaniment[1].midi, 64);
  EXPECT_EQ(silent_night.accompaniment[2].midi, 67);
}

std::vector<int16_t> Render(size_t frames, unsigned channels = 1) {
  MusicBox box(kRate);
  std::vector<int16_t> out(frames * channels);
  box.Render(out.data(), frames, channels);
  return out;
}

double LoopSeconds() {
  double loop_s = 0;
  for (const MusicBoxCarol& c : MusicBoxCarols()) loop_s += c.length_s + kMusicBoxPause;
  return loop_s;
}

TEST(MusicBox, MelodyAndAccompanimentSoundAtTheirPitchesInEveryCarol) {
  const std::vector<int16_t> pcm = Render(static_cast<size_t>(LoopSeconds() * kRate), 2);
  double start_s = 0;
  for (const MusicBoxCarol& c : MusicBoxCarols()) {
    const auto from = static_cast<size_t>(std::llround(start_s * kRate));
    const test::Heard heard{pcm.data() + from * 2, pcm.size() / 2 - from, 2, kRate};
    for (const std::string& fault : test::MelodyOffPitch(heard, c, 11)) ADD_FAILURE() << c.title << ": " << fault;
    for (const std::string& fault : test::AccompanimentMissing(heard, c, 12)) ADD_FAILURE() << c.title << ": " << fault;
    start_s += c.length_s + kMusicBoxPause;
  }
}

// The first melody note of the first carol that sounds with nothing struck near it: its
// strike in samples.
const MusicBoxNote& LoneNote(const MusicBoxCarol& c) {
  for (const MusicBoxNote& m : c.notes) {
    bool alone = true;
    for (const MusicBoxNote& a : c.accompaniment) alone = alone && std::abs(a.start_s - m.start_s) > 0.3;
    if (alone && m.length_s >= 0.15) return m;
  }
  return c.notes[0];
}

TEST(MusicBox, ANoteSoundsAsAStruckTineNotAsAnOrgan) {
  const MusicBoxCarol& carol = MusicBoxCarols()[0];
  const MusicBoxNote& note = LoneNote(carol);
  ASSERT_GT(note.start_s, 0.0) << "a melody note away from the accompaniment's strikes";
  const std::vector<int16_t> pcm = Render(static_cast<size_t>((carol.length_s + kMusicBoxPause) * kRate));
  const size_t frames = kRate * 6 / 100;  // 60 ms
  auto db = [&](double at_s, double hz) {
    const auto from = static_cast<size_t>(at_s * kRate);
    return 10 * std::log10(test::PowerAt(pcm.data() + from, frames, 1, kRate, hz) + 1e-9);
  };
  const double f = note.hz;
  const double onset = note.start_s + 0.004;
  // A clamped bar's second mode lies at 6.27 times its first, between the 6th and 7th
  // harmonics; an organ pipe or a string has those and the 2nd and 3rd, a tine none of them.
  const double mode2 = db(onset, 6.267 * f);
  EXPECT_GT(mode2, db(onset, f) - 26) << "the bright attack: the second mode is heard";
  EXPECT_GT(mode2, db(onset, 6 * f) + 10);
  EXPECT_GT(mode2, db(onset, 7 * f) + 10);
  EXPECT_LT(db(onset, 2 * f), db(onset, f) - 30) << "no second harmonic";
  EXPECT_LT(db(onset, 3 * f), db(onset, f) - 30) << "no third harmonic";
  // The second mode dies away much sooner than the fundamental: a tenth of a second on, it has
  // fallen further by more than 6 dB.
  const double later = note.start_s + 0.12;
  EXPECT_LT(db(later, 6.267 * f) - db(later, f), mode2 - db(onset, f) - 6);

  // The last note rings on into the pause: its fundamental takes more than a second to fall
  // to 1/e (8.7 dB).
  const MusicBoxNote& last = carol.notes.back();
  const double t = carol.length_s + 0.2;
  const double fall_db = db(t, last.hz) - db(t + 1.0, last.hz);
  EXPECT_GT(fall_db, 1.0) << "it fades";
  EXPECT_LT(fall_db, 8.7) << "slower than 1/e a second";
}

TEST(MusicBox, NoStepAtAnyStrikeAndTheWholeLoopStaysBelowMinus6dBFS) {
  const auto& carols = MusicBoxCarols();
  std::vector<int16_t> pcm = Render(static_cast<size_t>((LoopSeconds() + 3) * kRate));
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
  auto peak_of = [&](size_t from, size_t to) {
    int p = 0;
    for (size_t i = from; i < to && i < pcm.size(); ++i) p = std::max(p, std::abs(static_cast<int>(pcm[i])));
    return p;
  };
  // At each strike, of the melody or the accompaniment, the step from one sample to the next is
  // no larger than the notes' own ringing right after.
  double carol_start = 0;
  size_t checked = 0;
  for (const MusicBoxCarol& c : carols) {
    for (const auto* line : {&c.notes, &c.accompaniment}) {
      for (const MusicBoxNote& n : *line) {
        const auto at = static_cast<size_t>(std::llround((carol_start + n.start_s) * kRate));
        const int boundary = max_jump(at - 3, at + 4);
        const int ringing = max_jump(at + kRate / 200, at + kRate / 20);
        EXPECT_LE(boundary, ringing + 2) << c.title << " at " << n.start_s << " s";
        ++checked;
      }
    }
    // The last notes ring out in the pause: its last tenth of a second is far quieter than
    // its first, and than the carol.
    const auto pause = static_cast<size_t>((carol_start + c.length_s) * kRate);
    const auto next = static_cast<size_t>((carol_start + c.length_s + kMusicBoxPause) * kRate);
    EXPECT_LT(peak_of(next - kRate / 10, next), peak_of(pause, pause + kRate / 10) / 3) << c.title;
    EXPECT_LT(peak_of(next - kRate / 10, next), peak / 8) << c.title;
    carol_start += c.length_s + kMusicBoxPause;
  }
  EXPECT_GT(checked, 400u);
}

TEST(MusicBox, TheSamplesDoNotDependOnHowTheCallsDivideThem) {
  const size_t frames = kRate * 3;
  const std::vector<int16_t> whole = Render(frames, 2);
  MusicBox box(kRate);
  std::vector<int16_t> pieces(frames * 2);
  const size_t kSizes[] = {1, 63, 64, 65, 4800, 127, 3};
  for (size_t done = 0, i = 0; done < frames; ++i) {
    const size_t n = std::min(kSizes[i % std::size(kSizes)], frames - done);
    box.Render(pieces.data() + done * 2, n, 2);
    done += n;
  }
  EXPECT_TRUE(whole == pieces);
  for (size_t i = 0; i < frames; ++i) ASSERT_EQ(whole[2 * i], whole[2 * i + 1]) << "both channels alike";
}

TEST(MusicBox, SkipMovesToTheStartOfAnotherCarolRoundTheLoop) {
  const auto& carols = MusicBoxCarols();
  const size_t n = carols.size();
  struct Case {
    std::vector<int> skips;
    size_t carol;
  };
  const Case kCases[] = {
      {{1}, 1}, {{-1}, n - 1}, {{1, 1}, 2}, {{static_cast<int>(n) + 1}, 1}, {{1, -2}, n - 1}, {{-static_cast<int>(n) - 2}, n - 2},
  };
  for (const Case& c : kCases) {
    MusicBox box(kRate);
    std::vector<int16_t> pcm(kRate * 3);
    box.Render(pcm.data(), kRate, 1);  // a second into the first carol, its notes ringing
    for (int by : c.skips) box.Skip(by);
    EXPECT_EQ(box.carol(), 0u) << "until the next Render";
    box.Render(pcm.data() + kRate, pcm.size() - kRate, 1);
    ASSERT_EQ(box.carol(), c.carol) << c.skips.size() << " skips, the first " << c.skips[0];
    EXPECT_EQ(box.title(), carols[c.carol].title);
    int ringing = 0;
    for (size_t i = kRate - kRate / 20; i < kRate; ++i) ringing = std::max(ringing, std::abs(pcm[i] - pcm[i - 1]));
    for (size_t i = kRate; i < kRate + 4; ++i) {
      EXPECT_LE(std::abs(pcm[i] - pcm[i - 1]), ringing + 2) << "the old carol is damped, not cut";
    }
    // The new carol begins at once: its first notes sound at their pitches.
    const test::Heard heard{pcm.data() + kRate, pcm.size() - kRate, 1, kRate};
    for (const std::string& fault : test::MelodyOffPitch(heard, carols[c.carol], 2)) {
      ADD_FAILURE() << carols[c.carol].title << ": " << fault;
    }
  }
}

TEST(MusicBox, ItsCarolCanBeAskedAndSkippedFromAnotherThreadWhileItPlays) {
  MusicBox box(kRate);
  std::atomic<bool> done{false};
  // The player: renders in tenths of a second, as the radio's worker does.
  std::thread player([&] {
    std::vector<int16_t> pcm(kRate / 10 * 2);
    while (!done.load()) box.Render(pcm.data(), kRate / 10, 2);
  });
  const auto& carols = MusicBoxCarols();
  for (size_t want = 1; want <= carols.size(); ++want) {
    box.Skip(1);
    const auto start = std::chrono::steady_clock::now();
    while (box.carol() != want % carols.size() && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
      std::this_thread::yield();
    }
    EXPECT_EQ(box.carol(), want % carols.size());
    EXPECT_EQ(box.title(), carols[want % carols.size()].title);
  }
  done = true;
  player.join();
}

}  // namespace
}  // namespace kx::platform
