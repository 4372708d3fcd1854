// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the runtime's strings: temporaries from the pool, allocation and growth
// (with allocations failing on the input's say), assignment, comparison and code-page
// conversion, with any lengths and any mix of descriptors and plain byte buffers.
//
// Preconditions the target keeps, as any caller must: a fixed destination buffer is as large
// as the size passed (size 0, "unlimited", gets room for the longest source); a plain source
// is zero-terminated; a descriptor consumed by an operation is not used again; is_new is only
// passed for a descriptor that holds no buffer; MakeCharString gets as many values as it is
// told.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "runtime/rt_string.h"
#include "runtime/strings.h"

namespace {

using kx::fuzz::Input;
namespace rt = kx::rt;

constexpr int kSlots = 4;
constexpr size_t kLargestAllowed = 1 << 20;  // larger allocations fail, as out of memory

uint32_t failures = 0;  // bit n set: the n-th allocation from now fails

bool Gate(size_t bytes) {
  const bool fail = failures & 1;
  failures >>= 1;
  return !fail && bytes <= kLargestAllowed;
}

struct State {
  rt::RtString slots[kSlots] = {};
  std::vector<rt::RtString*> temps;  // live descriptors from the pool or NullString
  std::deque<std::string> texts;     // bytes the temporaries point at
};

// A descriptor operand: a slot, or a live temporary (taken out of the list when `consume`).
rt::RtString* Operand(State& st, uint8_t pick, bool consume) {
  if (!(pick & 0x80) || st.temps.empty()) return &st.slots[pick % kSlots];
  const size_t i = pick % st.temps.size();
  rt::RtString* d = st.temps[i];
  if (consume) st.temps.erase(st.temps.begin() + static_cast<long>(i));
  return d;
}

void CheckSlot(const rt::RtString& s) {
  if (s.len & rt::TEMP_STRING_BIT) std::abort();
  if (!s.data) return;
  const int32_t length = rt::StringLength(&s);
  if (length > s.size || s.data[length] != '\0') std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  rt::SetStringAllocationGate(Gate);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  State st;
  const int32_t pool_before = rt::TempPoolFreeCount();
  while (!in.empty()) {
    const uint8_t op = in.Byte();
    failures = (op & 0x08) ? in.Byte() : 0;
    switch (op & 7) {
      case 0: {  // a temporary descriptor over bytes of the input
        size_t n = 0;
        const uint8_t* bytes = in.Bytes(in.Byte(), &n);
        st.texts.emplace_back(reinterpret_cast<const char*>(bytes), n);
        const std::string& text = st.texts.back();
        rt::RtString* d;
        switch (op >> 4 & 3) {
          case 0: d = rt::TempString(text.c_str(), (op & 0x40) ? in.Value<int32_t>() % (static_cast<int32_t>(n) + 1) : static_cast<int32_t>(n)); break;
          case 1: d = rt::TempStringZ(text.c_str()); break;
          case 2: d = rt::TempStringSized(text.c_str(), in.Byte() % (static_cast<int32_t>(n) + 2)); break;
          default: {
            const uint8_t c = in.Byte();
            switch (in.Byte() % 5) {
              case 0: d = rt::MakeCharString(static_cast<int8_t>(in.Byte()) < 0 ? -1 : 0); break;
              case 1: d = rt::MakeCharString(1, c); break;
              case 2: d = rt::MakeCharString(2, c, c ^ 0x80); break;
              case 3: d = rt::MakeCharString(3, c, 0, 255); break;
              default: d = rt::MakeCharString(4, c, c, c, c); break;
            }
          }
        }
        if (!d) std::abort();
        st.temps.push_back(d);
        break;
      }
      case 1: {  // a temporary string of its own buffer, new or over a slot
        const int32_t length = (op & 0x10) ? in.Value<int32_t>() : in.Value<uint16_t>();
        rt::RtString* given = (op & 0x20) ? &st.slots[in.Byte() % kSlots] : nullptr;
        rt::RtString* d = rt::NewTempString(given, length);
        if (d && !given) st.temps.push_back(d);
        if (d && given) {
          // A slot made temporary is handed to the pool's rules: release it at once.
          std::memset(d->data, 'x', static_cast<size_t>(rt::StringLength(d)));
          rt::ReleaseTemp(d);
        }
        break;
      }
      case 2: {  // allocation and growth of a slot
        rt::RtString& s = st.slots[in.Byte() % kSlots];
        const int32_t length = (op & 0x10) ? in.Value<int32_t>() : in.Value<uint16_t>() % 2048;
        if (op & 0x20) {
          if (!s.data) rt::StringAlloc(&s, length);
        } else {
          rt::StringResize(&s, length, op & 0x40);
        }
        CheckSlot(s);
        break;
      }
      case 3: {  // assignment: descriptor or buffer to descriptor or buffer
        const uint8_t pick = in.Byte();
        const bool source_descriptor = pick & 1, dest_descriptor = pick & 2;
        std::string plain;
        const void* source;
        int32_t source_size;
        size_t source_length;
        if (source_descriptor) {
          const rt::RtString* d = Operand(st, in.Byte(), true);
          source = d;
          source_size = rt::DESCRIPTOR_SIZE;
          source_length = d->data ? static_cast<size_t>(rt::StringLength(d)) : 0;
        } else {
          size_t n = 0;
          const uint8_t* bytes = in.Bytes(in.Byte(), &n);
          plain.assign(reinterpret_cast<const char*>(bytes), n);
          source = plain.c_str();
          source_size = static_cast<int32_t>(in.Byte() % 64);
          source_length = plain.size();
        }
        if (dest_descriptor) {
          rt::RtString& d = st.slots[in.Byte() % kSlots];
          rt::StringAssign(&d, rt::DESCRIPTOR_SIZE, source, source_size, false, (pick & 4) && !d.data);
          CheckSlot(d);
        } else {
          const int32_t dest_size = in.Byte() % 40;
          // Room for the whole source when the size says "unlimited".
          std::vector<char> buffer(dest_size ? dest_size : source_length + 1, '?');
          rt::StringAssign(buffer.data(), dest_size, source, source_size, pick & 8, false);
        }
        break;
      }
      case 4: {  // comparison
        const uint8_t pick = in.Byte();
        std::string pa, pb;
        auto side = [&](bool descriptor, std::string& plain, int32_t* sz) -> const void* {
          if (descriptor) {
            *sz = rt::DESCRIPTOR_SIZE;
            return (pick & 4) ? nullptr : Operand(st, in.Byte(), true);
          }
          size_t n = 0;
          const uint8_t* bytes = in.Bytes(in.Byte() % 16, &n);
          plain.assign(reinterpret_cast<const char*>(bytes), n);
          *sz = static_cast<int32_t>(in.Byte() % 20);
          return (pick & 8) ? nullptr : plain.c_str();
        };
        int32_t sa, sb;
        const void* a = side(pick & 1, pa, &sa);
        const void* b = side(pick & 2, pb, &sb);
        const int32_t r = rt::StringCompare(a, sa, b, sb);
        if (r < -1 || r > 1) std::abort();
        break;
      }
      case 5: {  // code-page conversion (consumes its argument)
        static const int32_t kPages[] = {0, 437, 65001, 1252, -1, 99999};
        rt::RtString* d = Operand(st, in.Byte(), true);
        rt::RtString* out = rt::ConvertCodePage(d, kPages[in.Byte() % 6], kPages[in.Byte() % 6]);
        if (!out) std::abort();
        st.temps.push_back(out);
        break;
      }
      default: {  // release of any operand: a slot, a temporary, the shared empty string
        rt::RtString* d = Operand(st, in.Byte(), true);
        const int32_t r = rt::ReleaseTemp(d);
        if (r != 0 && r != -1) std::abort();
        break;
      }
    }
  }
  failures = 0;
  for (rt::RtString* d : st.temps) rt::ReleaseTemp(d);
  for (rt::RtString& s : st.slots) rt::StringAssign(&s, rt::DESCRIPTOR_SIZE, rt::NullString(), rt::DESCRIPTOR_SIZE, false, false);
  // Every descriptor taken from the pool went back to it.
  if (rt::TempPoolFreeCount() != pool_before) std::abort();
  return 0;
}
