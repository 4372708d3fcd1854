// SPDX-License-Identifier: GPL-2.0-or-later
// Runtime strings: the pool of 256 temporary descriptors, buffer sizing, assignment, comparison
// and code-page conversion. Everything here runs on the program's main thread; nothing locks.
#include "runtime/strings.h"

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>

namespace kx::rt {

namespace {

constexpr uint32_t LENGTH_MASK = 0x7FFFFFFFu;
constexpr int64_t MAX_LENGTH = 0x7FFFFFFF;

// Two link words, then the descriptor. A free node is on the singly linked free list (next
// only); a node in use is on the doubly linked used list.
struct PoolNode {
  PoolNode* next;
  PoolNode* prev;
  RtString descriptor;
  bool in_use;
};

PoolNode pool_nodes[TEMP_POOL_SIZE];
PoolNode* free_head = nullptr;
PoolNode* used_head = nullptr;
bool pool_built = false;
RtString null_string = {nullptr, 0, 0};
bool (*allocation_gate)(size_t bytes) = nullptr;

void BuildPool() {
  if (pool_built) return;
  pool_built = true;
  // Linked so that the first node is taken first.
  for (int i = TEMP_POOL_SIZE - 1; i >= 0; --i) {
    pool_nodes[i] = PoolNode{free_head, nullptr, RtString{nullptr, 0, 0}, false};
    free_head = &pool_nodes[i];
  }
}

// The node holding descriptor d when d is exactly a pool descriptor; null for any other address,
// including addresses inside the array that are not a descriptor's.
PoolNode* PoolNodeOf(const RtString* d) {
  auto address = reinterpret_cast<uintptr_t>(d);
  auto base = reinterpret_cast<uintptr_t>(&pool_nodes[0]);
  if (address < base || address >= base + sizeof pool_nodes) return nullptr;
  uintptr_t offset = address - base;
  if (offset % sizeof(PoolNode) != offsetof(PoolNode, descriptor)) return nullptr;
  return &pool_nodes[offset / sizeof(PoolNode)];
}

bool InPool(const RtString* d) {
  auto address = reinterpret_cast<uintptr_t>(d);
  auto base = reinterpret_cast<uintptr_t>(&pool_nodes[0]);
  return address >= base && address < base + sizeof pool_nodes;
}

RtString* TakeDescriptor() {
  BuildPool();
  PoolNode* node = free_head;
  if (!node) return nullptr;
  free_head = node->next;
  node->next = used_head;
  node->prev = nullptr;
  if (used_head) used_head->prev = node;
  used_head = node;
  node->in_use = true;
  node->descriptor = RtString{nullptr, 0, 0};
  return &node->descriptor;
}

void ReturnNode(PoolNode* node) {
  if (node->prev) node->prev->next = node->next;
  else used_head = node->next;
  if (node->next) node->next->prev = node->prev;
  node->descriptor = RtString{nullptr, 0, 0};
  node->in_use = false;
  node->prev = nullptr;
  node->next = free_head;
  free_head = node;
}

void* Allocate(size_t bytes) {
  if (allocation_gate && !allocation_gate(bytes)) return nullptr;
  return std::malloc(bytes);
}

void* Reallocate(void* block, size_t bytes) {
  if (allocation_gate && !allocation_gate(bytes)) return nullptr;
  return std::realloc(block, bytes);
}

// A buffer for `wanted` bytes plus the terminator, or failing that one of exactly `length`
// bytes; `old` (when given) is reallocated. The capacity obtained goes to *capacity; null when
// neither could be had (then `old` is untouched).
char* ObtainBlock(char* old, int64_t wanted, int32_t length, int64_t* capacity) {
  const auto get = [old](int64_t bytes) {
    return static_cast<char*>(old ? Reallocate(old, static_cast<size_t>(bytes) + 1)
                                  : Allocate(static_cast<size_t>(bytes) + 1));
  };
  *capacity = wanted;
  char* block = get(wanted);
  if (!block) {
    *capacity = length;
    block = get(length);
  }
  return block;
}

// A pool descriptor without bit 31 points at bytes it does not own (a literal, say); the
// sizing and assignment routines must neither free nor grow those.
bool OwnsBuffer(const RtString* d) {
  return !(InPool(d) && !(d->len & TEMP_STRING_BIT));
}

void SetLength(RtString* d, int32_t length) {
  d->len = (d->len & TEMP_STRING_BIT) | static_cast<uint32_t>(length);
  if (d->data) d->data[length] = '\0';
}

// Length of a plain byte source: up to its zero byte, never beyond a positive buffer size.
int32_t ByteLength(const char* bytes, int32_t size) {
  if (!bytes) return 0;
  size_t limit = size > 0 ? static_cast<size_t>(size) : static_cast<size_t>(MAX_LENGTH);
  return static_cast<int32_t>(strnlen(bytes, limit));
}

}  // namespace

void SetStringAllocationGate(bool (*gate)(size_t bytes)) { allocation_gate = gate; }

int32_t TempPoolFreeCount() {
  BuildPool();
  int32_t count = 0;
  for (PoolNode* node = free_head; node; node = node->next) ++count;
  return count;
}

RtString* NullString() { return &null_string; }

RtString* TempString(const char* bytes, int32_t length) {
  RtString* d = TakeDescriptor();
  if (!d) return &null_string;
  if (length < 0 || !bytes) length = 0;
  d->data = const_cast<char*>(bytes);
  d->len = static_cast<uint32_t>(length);
  d->size = length;
  return d;
}

RtString* TempStringZ(const char* bytes) { return TempString(bytes, ByteLength(bytes, 0)); }

RtString* TempStringSized(const char* bytes, int32_t size) {
  if (size == 0) return TempStringZ(bytes);
  return TempString(bytes, size > 0 ? size - 1 : 0);
}

RtString* NewTempString(RtString* descriptor, int32_t length) {
  if (descriptor == &null_string || length < 0) return nullptr;
  RtString* d = descriptor ? descriptor : TakeDescriptor();
  if (!d) return nullptr;
  if (!StringResize(d, length, false)) {
    if (!descriptor) ReturnNode(PoolNodeOf(d));
    return nullptr;
  }
  d->len |= TEMP_STRING_BIT;
  return d;
}

RtString* MakeCharString(int32_t n, ...) {
  if (n <= 0) return &null_string;
  RtString* d = NewTempString(nullptr, n);
  if (!d) return &null_string;
  va_list args;
  va_start(args, n);
  for (int32_t i = 0; i < n; ++i) d->data[i] = static_cast<char>(va_arg(args, int));
  va_end(args);
  return d;
}

int32_t ReleaseTemp(RtString* descriptor) {
  if (!descriptor || descriptor == &null_string) return -1;
  if (InPool(descriptor)) {
    PoolNode* node = PoolNodeOf(descriptor);
    // Not a descriptor of the pool, or one already free: a second release must not put the
    // node on the free list twice.
    if (!node || !node->in_use) return -1;
    if (descriptor->len & TEMP_STRING_BIT) std::free(descriptor->data);
    ReturnNode(node);
    return 0;
  }
  if (descriptor->len & TEMP_STRING_BIT) {
    std::free(descriptor->data);
    *descriptor = RtString{nullptr, 0, 0};
  }
  return -1;
}

RtString* StringAlloc(RtString* descriptor, int32_t length) {
  if (!descriptor || descriptor == &null_string) return nullptr;
  if (length < 0) {
    *descriptor = RtString{nullptr, 0, 0};
    return nullptr;
  }
  // 64-bit arithmetic: rounding 0x7FFFFFE1 and above up to 32 leaves the 31-bit range, and the
  // capacity must stay a valid size, so it is capped at the largest length.
  int64_t rounded = (static_cast<int64_t>(length) + 31) & ~int64_t{31};
  if (rounded > MAX_LENGTH) rounded = MAX_LENGTH;
  int64_t capacity;
  char* block = ObtainBlock(nullptr, rounded, length, &capacity);
  if (!block) {
    *descriptor = RtString{nullptr, 0, 0};
    return nullptr;
  }
  descriptor->data = block;
  descriptor->size = static_cast<int32_t>(capacity);
  descriptor->len = static_cast<uint32_t>(length);
  block[length] = '\0';
  return descriptor;
}

bool StringResize(RtString* descriptor, int32_t length, bool keep) {
  if (!descriptor || descriptor == &null_string || length < 0) return false;
  // The wanted capacity: the 32-rounded length plus one eighth, 36 bytes per 32.
  int64_t wanted = (static_cast<int64_t>(length) + 31) / 32 * 36;
  if (wanted > MAX_LENGTH) wanted = MAX_LENGTH;

  if (!OwnsBuffer(descriptor)) {
    // Borrowed bytes: start a buffer of our own, copying what is to be kept.
    const char* borrowed = descriptor->data;
    int32_t borrowed_length = StringLength(descriptor);
    int64_t capacity;
    char* block = ObtainBlock(nullptr, wanted, length, &capacity);
    if (!block) {
      if (!keep) *descriptor = RtString{nullptr, 0, 0};
      return false;
    }
    if (keep && borrowed) {
      std::memcpy(block, borrowed, static_cast<size_t>(borrowed_length < length ? borrowed_length : length));
    }
    descriptor->data = block;
    descriptor->size = static_cast<int32_t>(capacity);
    SetLength(descriptor, length);
    return true;
  }

  int32_t size = descriptor->size;
  if (descriptor->data && size >= length && wanted >= size - (size >> 3)) {
    SetLength(descriptor, length);
    return true;
  }

  if (keep) {
    int64_t capacity;
    char* block = ObtainBlock(descriptor->data, wanted, length, &capacity);
    if (!block) return false;  // the old buffer stays as it was
    descriptor->data = block;
    descriptor->size = static_cast<int32_t>(capacity);
    SetLength(descriptor, length);
    return true;
  }

  std::free(descriptor->data);
  descriptor->data = nullptr;
  descriptor->size = 0;
  int64_t capacity;
  char* block = ObtainBlock(nullptr, wanted, length, &capacity);
  if (!block) {
    *descriptor = RtString{nullptr, 0, 0};
    return false;
  }
  descriptor->data = block;
  descriptor->size = static_cast<int32_t>(capacity);
  SetLength(descriptor, length);
  return true;
}

void StringAssign(void* destination, int32_t destination_size, const void* source,
                  int32_t source_size, bool fill_rest, bool is_new) {
  const bool source_is_descriptor = source_size == DESCRIPTOR_SIZE;
  auto* source_descriptor =
      source_is_descriptor ? static_cast<RtString*>(const_cast<void*>(source)) : nullptr;
  const char* bytes = nullptr;
  int32_t length = 0;
  if (source_is_descriptor) {
    if (source_descriptor) {
      bytes = source_descriptor->data;
      length = bytes ? StringLength(source_descriptor) : 0;
    }
  } else {
    bytes = static_cast<const char*>(source);
    length = ByteLength(bytes, source_size);
  }

  auto release_source = [&] {
    if (source_is_descriptor) ReleaseTemp(source_descriptor);
  };

  // The shared empty string is never a destination: it would stop being empty for everyone.
  if (!destination || destination == &null_string || destination_size < DESCRIPTOR_SIZE) {
    release_source();
    return;
  }

  if (destination_size != DESCRIPTOR_SIZE) {
    auto* buffer = static_cast<char*>(destination);
    int32_t count = length;
    if (destination_size > 0 && count > destination_size - 1) count = destination_size - 1;
    if (count > 0) std::memmove(buffer, bytes, static_cast<size_t>(count));
    buffer[count] = '\0';
    if (fill_rest && destination_size > count + 1) {
      std::memset(buffer + count + 1, 0, static_cast<size_t>(destination_size - count - 1));
    }
    release_source();
    return;
  }

  auto* target = static_cast<RtString*>(destination);
  if (source_descriptor == target) return;  // assigning a string to itself changes nothing

  if (length == 0) {
    if (!is_new && OwnsBuffer(target)) std::free(target->data);
    *target = RtString{nullptr, 0, 0};
    release_source();
    return;
  }

  if (source_descriptor && (source_descriptor->len & TEMP_STRING_BIT)) {
    // A temporary string hands its buffer over.
    if (!is_new && OwnsBuffer(target)) std::free(target->data);
    target->data = source_descriptor->data;
    target->len = static_cast<uint32_t>(length);
    target->size = source_descriptor->size;
    *source_descriptor = RtString{nullptr, 0, 0};
    ReleaseTemp(source_descriptor);
    return;
  }

  // Bytes that lie inside the destination's own buffer (a part of itself) would be freed by the
  // resize before the copy; take them aside first.
  char* scratch = nullptr;
  auto start = reinterpret_cast<uintptr_t>(target->data);
  auto from = reinterpret_cast<uintptr_t>(bytes);
  if (!is_new && target->data && from >= start && from <= start + static_cast<uint32_t>(target->size)) {
    scratch = static_cast<char*>(Allocate(static_cast<size_t>(length)));
    if (!scratch) {
      if (OwnsBuffer(target)) std::free(target->data);
      *target = RtString{nullptr, 0, 0};
      release_source();
      return;
    }
    std::memcpy(scratch, bytes, static_cast<size_t>(length));
    bytes = scratch;
  }

  bool ok;
  if (is_new) {
    ok = StringAlloc(target, length) != nullptr;
  } else if (StringLength(target) != length || !target->data || !OwnsBuffer(target)) {
    ok = StringResize(target, length, false);
  } else {
    ok = true;
  }
  if (ok) {
    std::memcpy(target->data, bytes, static_cast<size_t>(length));
    target->data[length] = '\0';
  }
  std::free(scratch);
  release_source();
}

int32_t StringCompare(const void* a, int32_t a_size, const void* b, int32_t b_size) {
  auto side = [](const void* p, int32_t size, const unsigned char** bytes, int32_t* length) {
    if (size == DESCRIPTOR_SIZE) {
      auto* d = static_cast<const RtString*>(p);
      *bytes = d ? reinterpret_cast<const unsigned char*>(d->data) : nullptr;
      *length = *bytes ? StringLength(d) : 0;
    } else {
      *bytes = static_cast<const unsigned char*>(p);
      *length = ByteLength(static_cast<const char*>(p), size);
    }
  };
  const unsigned char* pa;
  const unsigned char* pb;
  int32_t la, lb;
  side(a, a_size, &pa, &la);
  side(b, b_size, &pb, &lb);

  int32_t result = 0;
  if (pa && pb) {
    int32_t shorter = la < lb ? la : lb;
    int cmp = shorter > 0 ? std::memcmp(pa, pb, static_cast<size_t>(shorter)) : 0;
    if (cmp != 0) result = cmp < 0 ? -1 : 1;
    else if (la != lb) result = la < lb ? -1 : 1;
  } else if (pa) {
    result = la != 0 ? 1 : 0;
  } else if (pb) {
    result = lb != 0 ? -1 : 0;
  }

  if (a_size == DESCRIPTOR_SIZE) ReleaseTemp(static_cast<RtString*>(const_cast<void*>(a)));
  if (b_size == DESCRIPTOR_SIZE && b != a) ReleaseTemp(static_cast<RtString*>(const_cast<void*>(b)));
  return result;
}

namespace {

// iconv name of a code page number; 0 is the locale's character set.
void CharsetName(int32_t page, char* name, size_t size) {
  if (page == 0) {
    const char* codeset = nl_langinfo(CODESET);
    // The plain C locale reports ASCII; UTF-8 reads every ASCII text the same and also the
    // program's own UTF-8 literals, which ASCII would turn into replacement marks.
    if (!codeset || !*codeset || std::strcmp(codeset, "ANSI_X3.4-1968") == 0 ||
        std::strcmp(codeset, "ASCII") == 0) {
      codeset = "UTF-8";
    }
    std::snprintf(name, size, "%s", codeset);
  } else if (page == 65001) {
    std::snprintf(name, size, "UTF-8");
  } else {
    std::snprintf(name, size, "CP%d", static_cast<int>(page));
  }
}

// Converts with iconv; every unit the converter rejects (bytes invalid in the source set,
// characters missing from the target set, a truncated sequence at the end) becomes the
// replacement, and `unit` input bytes are skipped for it. Returns the output length or -1.
int64_t ConvertAll(iconv_t cd, const char* in, size_t in_length, size_t unit, char* out,
                   size_t out_capacity, const char* replacement, size_t replacement_length) {
  char* in_ptr = const_cast<char*>(in);
  size_t in_left = in_length;
  char* out_ptr = out;
  size_t out_left = out_capacity;
  while (in_left > 0) {
    size_t r = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    if (r != static_cast<size_t>(-1)) break;
    if (errno == EILSEQ || errno == EINVAL) {
      if (out_left < replacement_length) return -1;
      std::memcpy(out_ptr, replacement, replacement_length);
      out_ptr += replacement_length;
      out_left -= replacement_length;
      size_t skip = unit < in_left ? unit : in_left;
      in_ptr += skip;
      in_left -= skip;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
    } else {
      return -1;  // E2BIG cannot happen with the capacities below
    }
  }
  // Flush any final shift sequence.
  if (iconv(cd, nullptr, nullptr, &out_ptr, &out_left) == static_cast<size_t>(-1)) return -1;
  return static_cast<int64_t>(out_ptr - out);
}

}  // namespace

RtString* ConvertCodePage(RtString* descriptor, int32_t from_page, int32_t to_page) {
  const char* bytes = descriptor ? descriptor->data : nullptr;
  size_t length = bytes ? static_cast<size_t>(StringLength(descriptor)) : 0;

  char from_name[64];
  char to_name[64];
  CharsetName(from_page, from_name, sizeof from_name);
  CharsetName(to_page, to_name, sizeof to_name);

  RtString* result = &null_string;
  char* wide = nullptr;
  char* narrow = nullptr;
  iconv_t decode = iconv_open("UTF-32LE", from_name);
  iconv_t encode = iconv_open(to_name, "UTF-32LE");
  if (decode != reinterpret_cast<iconv_t>(-1) && encode != reinterpret_cast<iconv_t>(-1)) {
    if (length > 0) {
      // Each source byte decodes to at most one character (4 bytes here), and each character
      // encodes to at most 4 bytes in the character sets we name.
      size_t wide_capacity = length * 4;
      wide = static_cast<char*>(Allocate(wide_capacity));
      static const char wide_mark[4] = {'?', 0, 0, 0};
      int64_t wide_length =
          wide ? ConvertAll(decode, bytes, length, 1, wide, wide_capacity, wide_mark, 4) : -1;
      if (wide_length >= 0) {
        size_t narrow_capacity = static_cast<size_t>(wide_length) + 16;
        narrow = static_cast<char*>(Allocate(narrow_capacity));
        int64_t narrow_length =
            narrow ? ConvertAll(encode, wide, static_cast<size_t>(wide_length), 4, narrow,
                                narrow_capacity, "?", 1)
                   : -1;
        if (narrow_length >= 0 && narrow_length <= MAX_LENGTH) {
          RtString* d = NewTempString(nullptr, static_cast<int32_t>(narrow_length));
          if (d) {
            std::memcpy(d->data, narrow, static_cast<size_t>(narrow_length));
            result = d;
          }
        }
      }
    }
  }
  if (decode != reinterpret_cast<iconv_t>(-1)) iconv_close(decode);
  if (encode != reinterpret_cast<iconv_t>(-1)) iconv_close(encode);
  std::free(wide);
  std::free(narrow);
  ReleaseTemp(descriptor);
  return result;
}

}  // namespace kx::rt
