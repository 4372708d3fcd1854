// SPDX-License-Identifier: GPL-2.0-or-later
// The program's two pictures: the snowflake sprite and the background scene, held as run lists
// generated at build time from app/pictures/*.svg and expanded into plain word arrays at start-up.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kx::app {

// `count` consecutive array words (1 or more) hold `word`.
struct PictureRun {
  uint32_t count;
  uint32_t word;
};

inline constexpr size_t kSnowflakeImageWords = 1678;      // 1 header word + 39 x 43 pixels
inline constexpr size_t kBackgroundPictureWords = 140002;  // 1 header word + 302 x 460 pixels + zero tail

// Image buffer of the snowflake: short header 0x002B013C, then 0x00RRGGBB pixels, 0xFF00FF
// transparent.
extern uint32_t SnowflakeImage[kSnowflakeImageWords];
// Header word 0x00CC0974, the opaque 302 x 460 scene, then 1,081 zero words.
extern uint32_t BackgroundPicture[kBackgroundPictureWords];

// The run lists (generated source); each covers its array from word 0 to the last word.
extern const PictureRun SnowflakeRuns[];
extern const size_t SnowflakeRunCount;
extern const PictureRun BackgroundRuns[];
extern const size_t BackgroundRunCount;

// Writes every word of SnowflakeImage and then of BackgroundPicture, in ascending order.
void FillPictures();

}  // namespace kx::app
