// The two pictures of the program, expanded from run lists at start-up.
#pragma once
#include <cstdint>

namespace kx::app {

struct PictureRun {
  uint32_t count;
  uint32_t word;
};

extern uint32_t SnowflakeImage[1678];
extern uint32_t BackgroundPicture[140002];

void FillPictures();

}  // namespace kx::app
