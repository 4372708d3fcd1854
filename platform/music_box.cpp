// SPDX-License-Identifier: GPL-2.0-or-later
// The music box's carols and its synthesis (see music_box.h).
//
// A music box's tine is a bar clamped at one end: its modes lie at 1, 6.27, 17.55 and 34.39
// times the fundamental, not on the harmonic series, and the higher ones die away far sooner.
// Each mode is a resonator: a decaying sine computed by a two-term recurrence, no sine call per
// sample. A strike starts each mode from zero together with a copy of opposite sign that dies
// within a millisecond, so that the sound swells in without a step; a damper makes the modes
// of a tine die within a few tens of milliseconds, a fade without a step either.
#include "platform/music_box.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace kx::platform {
namespace {

// Notes are written as <name><octave>-<sixteenths>, notes struck together joined by "+"
// ("E3+G3-6"), "r-<sixteenths>" for a rest; "|" ends a bar. Written at the carols' usual pitch;
// the music box plays them an octave higher. The accompaniment is the harmony the carols are
// sung to: bass on the strong beats, the chord's other notes between.
struct CarolText {
  const char* title;
  double sixteenth_s;
  int bar_units;
  int pickup_units;
  const char* notes;
  const char* accompaniment;
};

constexpr CarolText kCarols[] = {
    // C major, 6/8: C C G7 C | F C F C | G7 C C-G7 C.
    {"Stille Nacht, heilige Nacht", 0.19, 12, 0,
     "G4-3 A4-1 G4-2 E4-6 | G4-3 A4-1 G4-2 E4-6 | D5-4 D5-2 B4-6 | C5-4 C5-2 G4-6 | "
     "A4-4 A4-2 C5-3 B4-1 A4-2 | G4-3 A4-1 G4-2 E4-6 | A4-4 A4-2 C5-3 B4-1 A4-2 | G4-3 A4-1 G4-2 E4-6 | "
     "D5-4 D5-2 F5-3 D5-1 B4-2 | C5-6 E5-6 | C5-3 G4-1 E4-2 G4-3 F4-1 D4-2 | C4-12 |",
     "C3-6 E3+G3-6 | C3-6 E3+G3-6 | G2-6 F3+B3-6 | C3-6 E3+G3-6 | "
     "F2-6 A3+C4-6 | C3-6 E3+G3-6 | F2-6 A3+C4-6 | C3-6 E3+G3-6 | "
     "G2-6 F3+B3-6 | C3-6 E3+G3-6 | C3-6 G2+F3+B3-6 | C3+E3+G3-12 |"},
    // F major, 3/4 from a quarter's pickup: F F C7 C7-F | F-Bb C7 C7 F | F F C7 C7-F.
    {"O Tannenbaum", 0.17, 12, 4,
     "C4-4 | F4-3 F4-1 F4-6 G4-2 | A4-3 A4-1 A4-6 A4-2 | G4-2 A4-2 Bb4-4 E4-4 | G4-4 F4-6 C5-2 | "
     "C5-2 A4-2 D5-6 C5-2 | C5-2 Bb4-2 Bb4-6 Bb4-2 | Bb4-2 G4-2 C5-6 Bb4-2 | Bb4-2 A4-2 A4-4 C4-4 | "
     "F4-3 F4-1 F4-6 G4-2 | A4-3 A4-1 A4-6 A4-2 | G4-2 A4-2 Bb4-4 E4-4 | G4-4 F4-4 |",
     "r-4 | F2-4 A3+C4-4 A3+C4-4 | F2-4 A3+C4-4 A3+C4-4 | C3-4 E3+Bb3-4 E3+Bb3-4 | C3-4 A3+C4-4 A3+C4-4 | "
     "F2-4 Bb3+D4-4 Bb3+D4-4 | C3-4 E3+Bb3-4 E3+Bb3-4 | G2-4 E3+Bb3-4 E3+Bb3-4 | F2-4 A3+C4-4 F3+A3-4 | "
     "F2-4 A3+C4-4 A3+C4-4 | F2-4 A3+C4-4 A3+C4-4 | C3-4 E3+Bb3-4 E3+Bb3-4 | C3-4 F2+A3+C4-4 |"},
    // C major, 4/4, two chords a bar: C F-C F-C G7-C | C-G7 C-G C-G7 C-G | C F-C F-C G7-C.
    {"Morgen kommt der Weihnachtsmann", 0.15, 16, 0,
     "C4-4 C4-4 G4-4 G4-4 | A4-4 A4-4 G4-8 | F4-4 F4-4 E4-4 E4-4 | D4-4 D4-4 C4-8 | "
     "G4-4 G4-4 F4-4 F4-4 | E4-4 E4-4 D4-8 | G4-4 G4-4 F4-4 F4-4 | E4-4 E4-4 D4-8 | "
     "C4-4 C4-4 G4-4 G4-4 | A4-4 A4-4 G4-8 | F4-4 F4-4 E4-4 E4-4 | D4-4 D4-4 C4-8 |",
     "C3-4 E3+G3-4 G2-4 E3+G3-4 | F2-4 A3+C4-4 C3-4 E3+G3-4 | F2-4 A3+C4-4 C3-4 E3+G3-4 | G2-4 F3+B3-4 C3-4 E3+G3-4 | "
     "C3-4 E3+G3-4 G2-4 F3+B3-4 | C3-4 E3+G3-4 G2-4 G3+B3-4 | C3-4 E3+G3-4 G2-4 F3+B3-4 | C3-4 E3+G3-4 G2-4 G3+B3-4 | "
     "C3-4 E3+G3-4 G2-4 E3+G3-4 | F2-4 A3+C4-4 C3-4 E3+G3-4 | F2-4 A3+C4-4 C3-4 E3+G3-4 | G2-4 F3+B3-4 C3-4 E3+G3-4 |"},
    // C major, 4/4: C C-G7-C G7-C F-G7-C, twice | G7 C-G D7 G-D7-G (to the dominant and
    // back) | C C-G7-C F-C C-G7-C.
    {"Deck the Halls", 0.13, 16, 0,
     "G4-6 F4-2 E4-4 D4-4 | C4-4 D4-4 E4-4 C4-4 | D4-2 E4-2 F4-2 D4-2 E4-6 D4-2 | C4-4 B3-4 C4-8 | "
     "G4-6 F4-2 E4-4 D4-4 | C4-4 D4-4 E4-4 C4-4 | D4-2 E4-2 F4-2 D4-2 E4-6 D4-2 | C4-4 B3-4 C4-8 | "
     "D4-6 E4-2 F4-4 D4-4 | E4-6 F4-2 G4-4 D4-4 | E4-2 F#4-2 G4-4 A4-2 B4-2 C5-4 | B4-4 A4-4 G4-8 | "
     "G4-6 F4-2 E4-4 D4-4 | C4-4 D4-4 E4-4 C4-4 | A4-2 A4-2 A4-2 A4-2 G4-6 F4-2 | E4-4 D4-4 C4-8 |",
     "C3-4 E3+G3-4 G2-4 E3+G3-4 | C3-4 F3+B3-4 C3-4 E3+G3-4 | G2-4 F3+B3-4 C3-4 E3+G3-4 | F2+A3-4 G2+F3-4 C3+E3+G3-8 | "
     "C3-4 E3+G3-4 G2-4 E3+G3-4 | C3-4 F3+B3-4 C3-4 E3+G3-4 | G2-4 F3+B3-4 C3-4 E3+G3-4 | F2+A3-4 G2+F3-4 C3+E3+G3-8 | "
     "G2-4 F3+B3-4 D3-4 F3+B3-4 | C3-4 E3+G3-4 G2-4 G3+B3-4 | D3-4 G3+B3-4 D3-4 F#3+C4-4 | G2-4 F#3+C4-4 G2+G3+B3-8 | "
     "C3-4 E3+G3-4 G2-4 E3+G3-4 | C3-4 F3+B3-4 C3-4 E3+G3-4 | F2-4 A3+C4-4 C3-4 E3+G3-4 | C3+G3-4 G2+F3+B3-4 C3+E3+G3-8 |"},
};

constexpr int kTranspose = 12;

double MidiHz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// Reads one line of note text into `notes`; returns the sixteenths of each bar.
std::vector<int> ParseLine(const char* text, double sixteenth_s, std::vector<MusicBoxNote>& notes, int& units) {
  std::vector<int> bar_sums;
  units = 0;
  int bar = 0;
  std::vector<int> chord;
  for (const char* p = text; *p;) {
    while (*p == ' ') ++p;
    if (!*p) break;
    if (*p == '|') {
      bar_sums.push_back(bar);
      bar = 0;
      ++p;
      continue;
    }
    static constexpr int kSteps[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G from C
    chord.clear();
    if (*p == 'r') {
      ++p;
    } else {
      for (;;) {
        int midi = kSteps[*p - 'A'];
        ++p;
        if (*p == '#') midi += 1, ++p;
        if (*p == 'b') midi -= 1, ++p;
        midi += (*p - '0' + 1) * 12 + kTranspose;
        ++p;
        chord.push_back(midi);
        if (*p != '+') break;
        ++p;
      }
    }
    p += *p == '-';
    char* end = nullptr;
    const int length = static_cast<int>(std::strtol(p, &end, 10));
    p = end;
    for (int midi : chord) notes.push_back({units * sixteenth_s, length * sixteenth_s, midi, MidiHz(midi)});
    units += length;
    bar += length;
  }
  return bar_sums;
}

MusicBoxCarol Parse(const CarolText& text) {
  MusicBoxCarol carol;
  carol.title = text.title;
  carol.bar_units = text.bar_units;
  carol.pickup_units = text.pickup_units;
  int units = 0;
  int accompaniment_units = 0;
  carol.bar_sums = ParseLine(text.notes, text.sixteenth_s, carol.notes, units);
  carol.accompaniment_bar_sums =
      ParseLine(text.accompaniment, text.sixteenth_s, carol.accompaniment, accompaniment_units);
  carol.length_s = std::max(units, accompaniment_units) * text.sixteenth_s;
  return carol;
}

// The modes of a tine: frequency as a multiple of the fundamental's, amplitude at the strike,
// and decay time as a share of the fundamental's. Modes above kHighestModeHz are left out:
// they would be shrill, or past half the sample rate.
struct Mode {
  double ratio, amplitude, decay_share;
};
constexpr Mode kModes[] = {
    {1.0, 1.0, 1.0},
    {6.267, 0.35, 0.1},
    {17.55, 0.2, 0.025},
    {34.39, 0.1, 0.01},
};
constexpr double kHighestModeHz = 12000;
// The fundamental's decay time (to 1/e) at C5; lower tines ring longer.
constexpr double kRingAtC5 = 1.5;
// A tine that has decayed this far (-30 dB) is damped slowly.
constexpr double kRingOutNepers = 3.45;
constexpr double kRingOutDampS = 0.08;
// A tine struck again, or cut short by a skip, is damped first.
constexpr double kDampS = 0.01;
// The time constant of the swell at a strike.
constexpr double kOnsetS = 0.0004;
// Amplitudes in full-scale units: a melody tine's fundamental, and an accompaniment tine's.
// With the notes of the loop ringing together the loudest sample stays near -7.5 dBFS, below
// -6 dBFS (the tests render the whole loop to see it).
constexpr double kMelodyGain = 0.10 * 32767.0;
constexpr double kAccompanimentGain = 0.042 * 32767.0;
// A resonator below this amplitude is dropped: a quarter of a step.
constexpr double kSilent = 0.25;
// Resonators are dropped and tines ring out only at multiples of this many samples, so that
// the output does not depend on how Render's calls divide it.
constexpr uint64_t kBlock = 64;

}  // namespace

const std::vector<MusicBoxCarol>& MusicBoxCarols() {
  static const std::vector<MusicBoxCarol>* carols = [] {
    auto* list = new std::vector<MusicBoxCarol>;
    for (const CarolText& text : kCarols) list->push_back(Parse(text));
    return list;
  }();
  return *carols;
}

MusicBox::MusicBox(unsigned rate) : rate_(rate ? rate : 48000) { StartCarol(0); }

void MusicBox::StartCarol(size_t carol) {
  const std::vector<MusicBoxCarol>& carols = MusicBoxCarols();
  carol %= carols.size();
  carol_.store(carol, std::memory_order_relaxed);
  next_melody_ = 0;
  next_accompaniment_ = 0;
  next_strike_ = 0;
  sample_in_carol_ = 0;
  carol_samples_ = static_cast<uint64_t>(std::llround((carols[carol].length_s + kMusicBoxPause) * rate_));
}

uint64_t MusicBox::NoteSample(const MusicBoxNote& note) const {
  return static_cast<uint64_t>(std::llround(note.start_s * rate_));
}

// Makes the resonators of `tine` die with time constant `time_s` from now on, and lets go of
// the tine. Changing the recurrence's factors keeps its last two values: no step.
void MusicBox::Damp(size_t tine, double time_s) {
  const double damped = std::exp(-1.0 / (time_s * rate_));
  for (size_t i = 0; i < resonators_; ++i) {
    if (owner_[i] != tine) continue;
    owner_[i] = kTines;
    if (radius_[i] <= damped) continue;  // dies sooner anyway
    const double now = amplitude_[i] * std::pow(radius_[i], static_cast<double>(now_ - since_[i]));
    const double cos_w = c_[i] / (2.0 * radius_[i]);
    c_[i] = 2.0 * damped * cos_w;
    d_[i] = damped * damped;
    radius_[i] = damped;
    amplitude_[i] = now;
    since_[i] = now_;
    end_[i] = now_ + (now > kSilent ? static_cast<uint64_t>(std::log(now / kSilent) * time_s * rate_) : 0);
  }
  tines_[tine].ringing = false;
}

void MusicBox::RemoveResonator(size_t i) {
  const size_t last = --resonators_;
  c_[i] = c_[last], d_[i] = d_[last], y1_[i] = y1_[last], y2_[i] = y2_[last];
  end_[i] = end_[last], owner_[i] = owner_[last], amplitude_[i] = amplitude_[last];
  radius_[i] = radius_[last], since_[i] = since_[last];
  c_[last] = d_[last] = y1_[last] = y2_[last] = 0.0;
}

void MusicBox::Strike(const MusicBoxNote& note, double gain) {
  // One tine per pitch, as on a comb: struck again, it is damped first.
  size_t tine = kTines;
  for (size_t t = 0; t < kTines; ++t) {
    if (tines_[t].ringing && tines_[t].midi == note.midi) Damp(t, kDampS);
    if (!tines_[t].ringing && tine == kTines) tine = t;
  }
  if (tine == kTines) {  // every tine rings: damp the one closest to ringing out
    tine = 0;
    for (size_t t = 1; t < kTines; ++t) {
      if (tines_[t].ring_out_at < tines_[tine].ring_out_at) tine = t;
    }
    Damp(tine, kDampS);
  }
  const double decay = kRingAtC5 * std::sqrt(523.25 / note.hz);
  for (const Mode& mode : kModes) {
    const double hz = note.hz * mode.ratio;
    if (hz > kHighestModeHz || hz >= 0.45 * rate_) continue;
    if (resonators_ + 2 > kResonators) break;
    const double w = 2.0 * std::numbers::pi * hz / rate_;
    const double amplitude = gain * mode.amplitude;
    // The mode, and its copy of opposite sign that dies at once: together A (r^n - q^n) sin(wn).
    const struct {
      double time_s, sign;
    } kParts[] = {{decay * mode.decay_share, 1.0}, {kOnsetS, -1.0}};
    for (const auto& [time_s, sign] : kParts) {
      const double r = std::exp(-1.0 / (time_s * rate_));
      const double a = sign * amplitude;
      const size_t i = resonators_++;
      c_[i] = 2.0 * r * std::cos(w);
      d_[i] = r * r;
      // The two values before n = 0 of a r^n sin(wn).
      y1_[i] = -a * std::sin(w) / r;
      y2_[i] = -a * std::sin(2.0 * w) / (r * r);
      owner_[i] = static_cast<uint16_t>(tine);
      amplitude_[i] = amplitude;
      radius_[i] = r;
      since_[i] = now_;
      end_[i] = now_ + static_cast<uint64_t>(std::max(0.0, std::log(amplitude / kSilent)) * time_s * rate_);
    }
  }
  tines_[tine].ringing = true;
  tines_[tine].midi = note.midi;
  tines_[tine].ring_out_at = now_ + static_cast<uint64_t>(kRingOutNepers * decay * rate_);
}

void MusicBox::Housekeeping() {
  for (size_t t = 0; t < kTines; ++t) {
    if (tines_[t].ringing && tines_[t].ring_out_at <= now_) Damp(t, kRingOutDampS);
  }
  for (size_t i = resonators_; i-- > 0;) {
    if (end_[i] <= now_) RemoveResonator(i);
  }
}

// Adds `frames` samples of every sounding resonator to `mix`, four resonators at a time: four
// independent recurrences keep the processor's pipeline full.
void MusicBox::Synthesise(double* mix, size_t frames) {
  for (size_t j = 0; j < resonators_; j += 4) {
    double a0 = y1_[j], a1 = y1_[j + 1], a2 = y1_[j + 2], a3 = y1_[j + 3];
    double b0 = y2_[j], b1 = y2_[j + 1], b2 = y2_[j + 2], b3 = y2_[j + 3];
    const double c0 = c_[j], c1 = c_[j + 1], c2 = c_[j + 2], c3 = c_[j + 3];
    const double d0 = d_[j], d1 = d_[j + 1], d2 = d_[j + 2], d3 = d_[j + 3];
    for (size_t n = 0; n < frames; ++n) {
      const double t0 = c0 * a0 - d0 * b0;
      const double t1 = c1 * a1 - d1 * b1;
      const double t2 = c2 * a2 - d2 * b2;
      const double t3 = c3 * a3 - d3 * b3;
      b0 = a0, b1 = a1, b2 = a2, b3 = a3;
      a0 = t0, a1 = t1, a2 = t2, a3 = t3;
      mix[n] += (t0 + t1) + (t2 + t3);
    }
    y1_[j] = a0, y1_[j + 1] = a1, y1_[j + 2] = a2, y1_[j + 3] = a3;
    y2_[j] = b0, y2_[j + 1] = b1, y2_[j + 2] = b2, y2_[j + 3] = b3;
  }
}

void MusicBox::Render(int16_t* out, size_t frames, unsigned channels) {
  if (const int by = skip_.exchange(0, std::memory_order_relaxed)) {
    for (size_t t = 0; t < kTines; ++t) {
      if (tines_[t].ringing) Damp(t, kDampS);
    }
    const auto n = static_cast<long>(MusicBoxCarols().size());
    StartCarol(static_cast<size_t>(((static_cast<long>(carol()) + by) % n + n) % n));
  }
  const std::vector<MusicBoxCarol>& carols = MusicBoxCarols();
  double mix[kBlock];
  while (frames > 0) {
    if (now_ % kBlock == 0) Housekeeping();
    if (sample_in_carol_ >= carol_samples_) StartCarol(carol() + 1);
    if (sample_in_carol_ >= next_strike_) {
      const MusicBoxCarol& playing = carols[carol()];
      while (next_melody_ < playing.notes.size() && NoteSample(playing.notes[next_melody_]) <= sample_in_carol_) {
        Strike(playing.notes[next_melody_++], kMelodyGain);
      }
      while (next_accompaniment_ < playing.accompaniment.size() &&
             NoteSample(playing.accompaniment[next_accompaniment_]) <= sample_in_carol_) {
        Strike(playing.accompaniment[next_accompaniment_++], kAccompanimentGain);
      }
      next_strike_ = UINT64_MAX;
      if (next_melody_ < playing.notes.size()) next_strike_ = NoteSample(playing.notes[next_melody_]);
      if (next_accompaniment_ < playing.accompaniment.size()) {
        next_strike_ = std::min(next_strike_, NoteSample(playing.accompaniment[next_accompaniment_]));
      }
    }
    // Up to the next block, strike, carol or the end of the call, whichever comes first.
    uint64_t run = std::min<uint64_t>({kBlock - now_ % kBlock, frames, next_strike_ - sample_in_carol_,
                                       carol_samples_ - sample_in_carol_});
    std::fill(mix, mix + run, 0.0);
    Synthesise(mix, run);
    for (size_t n = 0; n < run; ++n) {
      // Never reached with the carols as they are; a guard against a change that makes the box
      // louder than its bound.
      const double s = std::clamp(mix[n], -static_cast<double>(kMusicBoxPeak), static_cast<double>(kMusicBoxPeak));
      const auto v = static_cast<int16_t>(std::lround(s));
      for (unsigned c = 0; c < channels; ++c) *out++ = v;
    }
    now_ += run;
    sample_in_carol_ += run;
    frames -= run;
  }
}

}  // namespace kx::platform
