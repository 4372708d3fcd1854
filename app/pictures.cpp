// The picture arrays; their run lists arrive with the artwork.
#include "app/pictures.h"

namespace kx::app {

uint32_t SnowflakeImage[1678];
uint32_t BackgroundPicture[140002];

void FillPictures() {}

}  // namespace kx::app
