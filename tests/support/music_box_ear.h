// SPDX-License-Identifier: GPL-2.0-or-later
// Listening to the music box: its melody and its accompaniment checked against the note data,
// in a rendering or in an ALSA capture of it (the first channel is read). Each check returns one
// line per fault, so that a failing test says which note and what it heard.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/music_box.h"

namespace kx::test {

struct Heard {
  const int16_t* pcm;
  size_t frames;
  unsigned channels;
  unsigned rate;
};

// The first `count` melody notes of `carol`, each within a quarter tone of its pitch, the
// carol starting at the first frame.
std::vector<std::string> MelodyOffPitch(const Heard& heard, const platform::MusicBoxCarol& carol, size_t count);

// At each of the first `count` moments the accompaniment strikes: the strongest pitch below
// the melody (and below what still rings of it) is one of the accompaniment's notes struck in
// the last second and a half, within a quarter tone, and at most 26 dB weaker than the melody.
std::vector<std::string> AccompanimentMissing(const Heard& heard, const platform::MusicBoxCarol& carol, size_t count);

}  // namespace kx::test
