// SPDX-License-Identifier: GPL-2.0-or-later
// Shared pieces of the fuzz targets: a reader that turns the fuzzer's bytes into arguments,
// the runtime's start, and sound that never reaches a device.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace kx::fuzz {

// Takes arguments off the front of the input; past its end every value reads as 0.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  uint8_t Byte() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }
  template <typename T>
  T Value() {
    T v{};
    const size_t n = size_ < sizeof v ? size_ : sizeof v;
    std::memcpy(&v, data_, n);
    data_ += n;
    size_ -= n;
    return v;
  }
  // Up to n bytes, fewer at the end of the input.
  const uint8_t* Bytes(size_t n, size_t* got) {
    *got = n < size_ ? n : size_;
    const uint8_t* p = data_;
    data_ += *got;
    size_ -= *got;
    return p;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

// Runs the start-up list and the runtime's init once per process.
void StartRuntime();

// For the targets that draw: no sound device, modes on the "Null" driver (no window), and the
// runtime started.
void StartDrawing();

// The kind byte and the text grid (1..40 columns, 1..25 rows) that open a console input.
struct Grid {
  uint8_t kind;
  int columns, rows;
};
Grid ReadGrid(Input& in);

// Points ALSA at an in-memory configuration: with a sink, "default" is a null device that
// swallows every sample; without, there is no "default" and every opening fails at once (the
// beep then rings the terminal bell).
void QuietAudio(bool sink);

// A float from the input: mostly small whole and half values around the screen, sometimes the
// raw bits (infinities, NaN, huge values).
float Coordinate(Input& in);

}  // namespace kx::fuzz
