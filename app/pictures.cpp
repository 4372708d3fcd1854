// SPDX-License-Identifier: GPL-2.0-or-later
// Expansion of the picture run lists into the two picture arrays.
#include "app/pictures.h"

#include "runtime/page_populate.h"

namespace kx::app {

uint32_t SnowflakeImage[kSnowflakeImageWords];
uint32_t BackgroundPicture[kBackgroundPictureWords];

namespace {

// The generated lists are checked at build time to cover their arrays exactly; the bound here
// only keeps a damaged list from writing past the end.
void ExpandRuns(const PictureRun* runs, size_t run_count, uint32_t* words, size_t word_count) {
  size_t index = 0;
  for (size_t r = 0; r < run_count; ++r) {
    for (uint32_t n = 0; n < runs[r].count && index < word_count; ++n) words[index++] = runs[r].word;
  }
}

}  // namespace

void FillPictures() {
  // Half a megabyte written once from the start: its pages come in one call, not a fault each.
  rt::PopulatePages(BackgroundPicture, sizeof BackgroundPicture);
  ExpandRuns(SnowflakeRuns, SnowflakeRunCount, SnowflakeImage, kSnowflakeImageWords);
  ExpandRuns(BackgroundRuns, BackgroundRunCount, BackgroundPicture, kBackgroundPictureWords);
}

}  // namespace kx::app
