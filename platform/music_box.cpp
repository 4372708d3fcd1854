// SPDX-License-Identifier: GPL-2.0-or-later
// The music box's carols and its synthesis (see music_box.h).
//
// Each note strikes a voice of a few partials: the fundamental, two weaker harmonics and a
// faint inharmonic "ting" as a plucked tine has; higher partials die away faster. Each partial
// is a damped oscillator turned by one complex multiplication per sample, so that a sounding
// note costs a few multiplications and no sine. A voice fades in over 2 ms from silence and
// out over 50 ms at the end of its life, so no note begins or ends with a step.
#include "platform/music_box.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace kx::platform {
namespace {

// Notes are written as <name><octave>-<sixteenths>, "r-<sixteenths>" for a rest; "|" ends a
// bar. Written at the carols' usual pitch; the music box plays them an octave higher.
struct CarolText {
  const char* title;
  double sixteenth_s;
  int bar_units;
  int pickup_units;
  const char* notes;
};

constexpr CarolText kCarols[] = {
    {"Stille Nacht, heilige Nacht", 0.19, 12, 0,
     "G4-3 A4-1 G4-2 E4-6 | G4-3 A4-1 G4-2 E4-6 | D5-4 D5-2 B4-6 | C5-4 C5-2 G4-6 | "
     "A4-4 A4-2 C5-3 B4-1 A4-2 | G4-3 A4-1 G4-2 E4-6 | A4-4 A4-2 C5-3 B4-1 A4-2 | G4-3 A4-1 G4-2 E4-6 | "
     "D5-4 D5-2 F5-3 D5-1 B4-2 | C5-6 E5-6 | C5-3 G4-1 E4-2 G4-3 F4-1 D4-2 | C4-12 |"},
    {"O Tannenbaum", 0.17, 12, 4,
     "C4-4 | F4-3 F4-1 F4-6 G4-2 | A4-3 A4-1 A4-6 A4-2 | G4-2 A4-2 Bb4-4 E4-4 | G4-4 F4-6 C5-2 | "
     "C5-2 A4-2 D5-6 C5-2 | C5-2 Bb4-2 Bb4-6 Bb4-2 | Bb4-2 G4-2 C5-6 Bb4-2 | Bb4-2 A4-2 A4-4 C4-4 | "
     "F4-3 F4-1 F4-6 G4-2 | A4-3 A4-1 A4-6 A4-2 | G4-2 A4-2 Bb4-4 E4-4 | G4-4 F4-4 |"},
    {"Morgen kommt der Weihnachtsmann", 0.15, 16, 0,
     "C4-4 C4-4 G4-4 G4-4 | A4-4 A4-4 G4-8 | F4-4 F4-4 E4-4 E4-4 | D4-4 D4-4 C4-8 | "
     "G4-4 G4-4 F4-4 F4-4 | E4-4 E4-4 D4-8 | G4-4 G4-4 F4-4 F4-4 | E4-4 E4-4 D4-8 | "
     "C4-4 C4-4 G4-4 G4-4 | A4-4 A4-4 G4-8 | F4-4 F4-4 E4-4 E4-4 | D4-4 D4-4 C4-8 |"},
    {"Deck the Halls", 0.13, 16, 0,
     "G4-6 F4-2 E4-4 D4-4 | C4-4 D4-4 E4-4 C4-4 | D4-2 E4-2 F4-2 D4-2 E4-6 D4-2 | C4-4 B3-4 C4-8 | "
     "G4-6 F4-2 E4-4 D4-4 | C4-4 D4-4 E4-4 C4-4 | D4-2 E4-2 F4-2 D4-2 E4-6 D4-2 | C4-4 B3-4 C4-8 | "
     "D4-6 E4-2 F4-4 D4-4 | E4-6 F4-2 G4-4 D4-4 | E4-2 F#4-2 G4-4 A4-2 B4-2 C5-4 | B4-4 A4-4 G4-8 | "
     "G4-6 F4-2 E4-4 D4-4 | C4-4 D4-4 E4-4 C4-4 | A4-2 A4-2 A4-2 A4-2 G4-6 F4-2 | E4-4 D4-4 C4-8 |"},
};

constexpr int kTranspose = 12;

double MidiHz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

MusicBoxCarol Parse(const CarolText& text) {
  MusicBoxCarol carol;
  carol.title = text.title;
  carol.bar_units = text.bar_units;
  carol.pickup_units = text.pickup_units;
  int units = 0;
  int bar = 0;
  for (const char* p = text.notes; *p;) {
    while (*p == ' ') ++p;
    if (!*p) break;
    if (*p == '|') {
      carol.bar_sums.push_back(bar);
      bar = 0;
      ++p;
      continue;
    }
    static constexpr int kSteps[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G from C
    const bool rest = *p == 'r';
    int midi = 0;
    if (!rest) {
      midi = kSteps[*p - 'A'];
      ++p;
      if (*p == '#') midi += 1, ++p;
      if (*p == 'b') midi -= 1, ++p;
      midi += (*p - '0' + 1) * 12 + kTranspose;
    }
    ++p;
    p += *p == '-';
    char* end = nullptr;
    const int length = static_cast<int>(std::strtol(p, &end, 10));
    p = end;
    if (!rest) {
      carol.notes.push_back({units * text.sixteenth_s, length * text.sixteenth_s, midi, MidiHz(midi)});
    }
    units += length;
    bar += length;
  }
  carol.length_s = units * text.sixteenth_s;
  return carol;
}

// Partials of a struck note: frequency ratio, amplitude, and decay time as a share of the
// fundamental's.
struct PartialShape {
  double ratio, amplitude, decay_share;
};
constexpr PartialShape kShape[] = {
    {1.0, 1.0, 1.0},
    {2.0, 0.22, 0.4},
    {3.0, 0.07, 0.25},
    {5.4, 0.05, 0.08},
};
// The fundamental's decay time (to 1/e) at C5; higher notes die away faster.
constexpr double kDecayAtC5 = 0.9;
// A voice's gain in full-scale units; with the notes of the loop overlapping as they ring, the
// loudest sample stays below -6 dBFS (the tests render the whole loop to see it).
constexpr double kVoiceGain = 0.17 * 32767.0;
constexpr double kAttackS = 0.002;
constexpr double kLifeS = 2.5;
constexpr double kFadeS = 0.05;

}  // namespace

const std::vector<MusicBoxCarol>& MusicBoxCarols() {
  static const std::vector<MusicBoxCarol>* carols = [] {
    auto* list = new std::vector<MusicBoxCarol>;
    for (const CarolText& text : kCarols) list->push_back(Parse(text));
    return list;
  }();
  return *carols;
}

MusicBox::MusicBox(unsigned rate) : rate_(rate ? rate : 48000) {
  carol_samples_ = static_cast<uint64_t>(std::llround((MusicBoxCarols()[0].length_s + kMusicBoxPause) * rate_));
}

void MusicBox::Strike(double hz) {
  Voice* voice = &voices_[0];
  for (Voice& v : voices_) {
    if (!v.active) {
      voice = &v;
      break;
    }
    if (v.age > voice->age) voice = &v;
  }
  const double decay = kDecayAtC5 * std::sqrt(523.25 / hz);
  voice->count = 0;
  for (const PartialShape& shape : kShape) {
    const double f = hz * shape.ratio;
    if (f >= 0.45 * rate_) continue;
    const double w = 2.0 * std::numbers::pi * f / rate_;
    const double r = std::exp(-1.0 / (decay * shape.decay_share * rate_));
    Partial& p = voice->partials[voice->count++];
    p.re = shape.amplitude * kVoiceGain;  // the output is the imaginary part: a sine from zero
    p.im = 0.0;
    p.rot_re = r * std::cos(w);
    p.rot_im = r * std::sin(w);
  }
  voice->active = true;
  voice->age = 0;
  voice->attack = static_cast<uint32_t>(kAttackS * rate_) + 1;
  voice->life = static_cast<uint32_t>(kLifeS * rate_);
  voice->fade = static_cast<uint32_t>(kFadeS * rate_);
}

uint64_t MusicBox::NoteSample(const MusicBoxNote& note) const {
  return static_cast<uint64_t>(std::llround(note.start_s * rate_));
}

double MusicBox::NextSample() {
  const std::vector<MusicBoxCarol>& carols = MusicBoxCarols();
  if (sample_in_carol_ >= carol_samples_) {
    carol_ = (carol_ + 1) % carols.size();
    next_note_ = 0;
    next_note_sample_ = 0;
    sample_in_carol_ = 0;
    carol_samples_ = static_cast<uint64_t>(std::llround((carols[carol_].length_s + kMusicBoxPause) * rate_));
  }
  if (sample_in_carol_ >= next_note_sample_) {
    const std::vector<MusicBoxNote>& notes = carols[carol_].notes;
    while (next_note_ < notes.size() && NoteSample(notes[next_note_]) <= sample_in_carol_) {
      Strike(notes[next_note_++].hz);
    }
    next_note_sample_ = next_note_ < notes.size() ? NoteSample(notes[next_note_]) : UINT64_MAX;
  }
  ++sample_in_carol_;

  double sum = 0.0;
  for (Voice& v : voices_) {
    if (!v.active) continue;
    double s = 0.0;
    for (int i = 0; i < v.count; ++i) {
      Partial& p = v.partials[i];
      s += p.im;
      const double re = p.re * p.rot_re - p.im * p.rot_im;
      p.im = p.re * p.rot_im + p.im * p.rot_re;
      p.re = re;
    }
    if (v.age < v.attack) {
      s *= 0.5 - 0.5 * std::cos(std::numbers::pi * v.age / v.attack);
    } else if (v.age + v.fade > v.life) {
      s *= static_cast<double>(v.life - v.age) / v.fade;
    }
    sum += s;
    if (++v.age >= v.life) v.active = false;
    // The higher partials die away first: drop them once they are below a quarter of a step.
    if ((v.age & 255) == 0) {
      while (v.count > 1 && std::abs(v.partials[v.count - 1].re) + std::abs(v.partials[v.count - 1].im) < 0.25) --v.count;
    }
  }
  return sum;
}

void MusicBox::SkipCarol(int step) {
  const int n = static_cast<int>(MusicBoxCarols().size());
  const int target = ((static_cast<int>(carol_) + step) % n + n) % n;
  // The next sample finds the carol over and starts the one after `carol_`: the target.
  carol_ = static_cast<size_t>((target + n - 1) % n);
  sample_in_carol_ = carol_samples_ = 0;
}

void MusicBox::Render(int16_t* out, size_t frames, unsigned channels) {
  for (size_t i = 0; i < frames; ++i) {
    double s = NextSample();
    // Never reached with the carols as they are; a guard against a change that makes the box
    // louder than its bound.
    if (s > kMusicBoxPeak) s = kMusicBoxPeak;
    if (s < -kMusicBoxPeak) s = -kMusicBoxPeak;
    const auto v = static_cast<int16_t>(std::lround(s));
    for (unsigned c = 0; c < channels; ++c) *out++ = v;
  }
}

}  // namespace kx::platform
