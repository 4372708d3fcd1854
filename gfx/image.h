// SPDX-License-Identifier: GPL-2.0-or-later
// Image buffers in memory: the short and long header forms, PUT and GET.
#pragma once
#include <cstdint>

#include "gfx/put_blenders.h"

namespace kx::gfx {

inline constexpr int32_t PUT_WHOLE_IMAGE = -65536;  // sx1 value: the whole source image
inline constexpr uint32_t IMAGE_LONG_HEADER_TYPE = 7;
inline constexpr int32_t IMAGE_LONG_HEADER_SIZE = 32;
inline constexpr int32_t IMAGE_SHORT_HEADER_SIZE = 4;

// A header read into plain numbers.
struct ImageInfo {
  int32_t bpp;  // short headers with 0 take the target's
  int32_t width, height;
  int32_t pitch;  // bytes from one row to the next
  const uint8_t* pixels;
};

// Reads either header form. target_bpp stands in for a short header's bytes per pixel of 0.
// False when a long header holds a negative size or pitch.
bool ReadImageHeader(const void* image, int32_t target_bpp, ImageInfo* info);

// The runtime's descriptor of an array, as GET sees it: only data and size are read.
struct ArrayDimension {
  int32_t element_count;
  int32_t lower_bound;
  int32_t upper_bound;
};
struct ArrayDescriptor {
  void* data;
  void* base;  // the same address again
  int32_t size;  // bytes
  int32_t element_size;
  int32_t dimensions;
  ArrayDimension dim[2];
};

// Draws source (or its sub-rectangle sx1, sy1 - sx2, sy2) at (x, y) of target (null: the work
// page). coord_type 0..3: bit 0 sub-rectangle corner 2 relative to corner 1, bit 1 position
// relative to the last point. mode/blender as the PUT mode; mode 6 with a 1-byte source on a
// 4-byte target puts alpha bytes whatever the blender. Returns and stores the error number.
int32_t PutImage(const void* target, float x, float y, const void* source, int32_t sx1,
                 int32_t sy1, int32_t sx2, int32_t sy2, int32_t coord_type, int32_t mode,
                 PutBlender blender, int32_t alpha, int32_t param1, int32_t param2);

// Saves the rectangle (x1, y1) - (x2, y2) of target (null: the work page) to destination as an
// image buffer: long header when the runtime's language_mode is 0, short otherwise. The
// rectangle must lie inside the view. With a descriptor of size above 0, the image must fit
// the array. Returns and stores the error number; on error nothing is written.
int32_t GetImage(const void* target, float x1, float y1, float x2, float y2, void* destination,
                 int32_t coord_flags, const ArrayDescriptor* descriptor);

}  // namespace kx::gfx
