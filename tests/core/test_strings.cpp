// SPDX-License-Identifier: GPL-2.0-or-later
// Runtime strings: the temporary pool, buffer growth and reuse, allocation failure, assignment,
// comparison and code-page conversion.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/strings.h"

namespace kx::rt {
namespace {

std::string Text(const RtString* s) {
  return s && s->data ? std::string(s->data, static_cast<size_t>(StringLength(s))) : std::string();
}

// Allocation gate for the failure paths: refuses every request above `limit` bytes and records
// what was asked for.
size_t gate_limit = 0;
std::vector<size_t> gate_requests;
bool LimitGate(size_t bytes) {
  gate_requests.push_back(bytes);
  return bytes <= gate_limit;
}

class StringsTest : public ::testing::Test {
 protected:
  void SetUp() override { free_before_ = TempPoolFreeCount(); }
  void TearDown() override {
    SetStringAllocationGate(nullptr);
    // Every test gives back what it took from the pool.
    EXPECT_EQ(TempPoolFreeCount(), free_before_);
  }
  void LimitAllocations(size_t limit) {
    gate_limit = limit;
    gate_requests.clear();
    SetStringAllocationGate(LimitGate);
  }
  static void Free(RtString* s) {
    std::free(s->data);
    *s = RtString{nullptr, 0, 0};
  }
  int32_t free_before_ = 0;
};

TEST_F(StringsTest, TempStringPointsAtTheLiteralAndIsReusedFirst) {
  static const char literal[] = "  Warten ...";
  RtString* d = TempString(literal, 12);
  ASSERT_NE(d, NullString());
  EXPECT_EQ(d->data, literal);
  EXPECT_EQ(d->len, 12u);
  EXPECT_EQ(d->size, 12);
  EXPECT_EQ(TempPoolFreeCount(), free_before_ - 1);
  EXPECT_EQ(ReleaseTemp(d), 0);
  EXPECT_STREQ(literal, "  Warten ...");
  EXPECT_EQ(TempString("x", 1), d);  // the most recently released descriptor comes back first
  ReleaseTemp(d);

  struct Case { const char* bytes; int32_t size; int32_t length; };
  const Case sized[] = {{"Bitte", 6, 5}, {"Bitte", 0, 5}, {"Bitte", 1, 0}, {"Bitte", -4, 0}, {nullptr, 0, 0}};
  for (const Case& c : sized) {
    RtString* s = TempStringSized(c.bytes, c.size);
    EXPECT_EQ(StringLength(s), c.length) << "size " << c.size;
    ReleaseTemp(s);
  }
  RtString* z = TempStringZ(nullptr);
  EXPECT_EQ(StringLength(z), 0);
  ReleaseTemp(z);
  RtString* negative = TempString("abc", -3);
  EXPECT_EQ(StringLength(negative), 0);
  ReleaseTemp(negative);
}

TEST_F(StringsTest, ExhaustedPoolGivesTheSharedEmptyString) {
  std::vector<RtString*> taken;
  for (RtString* d = TempString("a", 1); d != NullString(); d = TempString("a", 1)) taken.push_back(d);
  EXPECT_EQ(static_cast<int32_t>(taken.size()), free_before_);
  EXPECT_EQ(TempPoolFreeCount(), 0);
  EXPECT_EQ(MakeCharString(2, 'o', 'k'), NullString());
  EXPECT_EQ(NewTempString(nullptr, 4), nullptr);
  EXPECT_EQ(ConvertCodePage(TempString("a", 1), 65001, 437), NullString());
  EXPECT_EQ(ReleaseTemp(NullString()), -1);
  EXPECT_EQ(NullString()->data, nullptr);
  EXPECT_EQ(NullString()->len, 0u);
  for (RtString* d : taken) EXPECT_EQ(ReleaseTemp(d), 0);
}

TEST_F(StringsTest, ReleaseOfNullForeignAndFreedDescriptors) {
  EXPECT_EQ(ReleaseTemp(nullptr), -1);

  char local[] = "mine";
  RtString borrowed{local, 4, 4};
  EXPECT_EQ(ReleaseTemp(&borrowed), -1);
  EXPECT_EQ(borrowed.data, local);  // not a temporary string: left alone

  // A foreign temporary string gives up its buffer (the leak checker sees it freed).
  RtString owned{};
  ASSERT_NE(StringAlloc(&owned, 10), nullptr);
  owned.len |= TEMP_STRING_BIT;
  EXPECT_EQ(ReleaseTemp(&owned), -1);
  EXPECT_EQ(owned.data, nullptr);
  EXPECT_EQ(owned.size, 0);

  // A second release of a pool descriptor must not put it on the free list twice.
  RtString* d = MakeCharString(3, 'a', 'b', 'c');
  EXPECT_EQ(ReleaseTemp(d), 0);
  EXPECT_EQ(ReleaseTemp(d), -1);
  EXPECT_EQ(TempPoolFreeCount(), free_before_);
  RtString* first = TempString("1", 1);
  RtString* second = TempString("2", 1);
  EXPECT_NE(first, second);
  ReleaseTemp(first);
  ReleaseTemp(second);

  // An address inside the pool that is no descriptor's start is refused untouched.
  RtString* inner = TempString("abc", 3);
  auto* odd = reinterpret_cast<RtString*>(reinterpret_cast<char*>(inner) + 4);
  EXPECT_EQ(ReleaseTemp(odd), -1);
  EXPECT_EQ(Text(inner), "abc");
  ReleaseTemp(inner);
}

TEST_F(StringsTest, BorrowedBytesOfALiteralAreNeverFreedOrWritten) {
  static const char literal[] = "Kerze";
  // Growing a descriptor of a literal with keep copies the bytes into a buffer of its own.
  RtString* d = TempString(literal, 5);
  ASSERT_TRUE(StringResize(d, 8, true));
  EXPECT_NE(d->data, literal);
  EXPECT_EQ(std::string(d->data, 5), "Kerze");
  d->len |= TEMP_STRING_BIT;  // now it owns the buffer, and the release frees it
  EXPECT_EQ(ReleaseTemp(d), 0);

  // A fresh temporary buffer or an assignment replace the borrowed pointer the same way.
  RtString* e = NewTempString(TempString(literal, 5), 3);
  ASSERT_NE(e, nullptr);
  EXPECT_NE(e->data, literal);
  ReleaseTemp(e);
  RtString* f = TempString(literal, 5);
  StringAssign(f, DESCRIPTOR_SIZE, "Tanne", 0, false, false);
  EXPECT_NE(f->data, literal);
  EXPECT_EQ(Text(f), "Tanne");
  f->len |= TEMP_STRING_BIT;
  ReleaseTemp(f);
  EXPECT_STREQ(literal, "Kerze");
}

TEST_F(StringsTest, AllocRoundsToThirtyTwoAndResizeGrowsByOneEighth) {
  RtString s{};
  ASSERT_NE(StringAlloc(&s, 1), nullptr);
  EXPECT_EQ(s.size, 32);
  EXPECT_EQ(s.data[1], '\0');
  ASSERT_TRUE(StringResize(&s, 40, false));
  EXPECT_EQ(s.size, 72);

  // A capacity of 72 stays for every length whose wanted capacity is at least 63.
  for (int32_t length = 33; length <= 72; ++length) {
    ASSERT_TRUE(StringResize(&s, length, true));
    ASSERT_EQ(s.size, 72) << length;
    ASSERT_EQ(StringLength(&s), length);
  }
  struct Case { int32_t length; int32_t size; };
  const Case replaced[] = {{32, 36}, {1, 36}, {0, 0}, {73, 108}, {100, 144}};
  for (const Case& c : replaced) {
    RtString t{};
    StringAlloc(&t, 1);
    ASSERT_TRUE(StringResize(&t, 40, false));
    ASSERT_EQ(t.size, 72);
    ASSERT_TRUE(StringResize(&t, c.length, false));
    EXPECT_EQ(t.size, c.size) << c.length;
    EXPECT_EQ(StringLength(&t), c.length);
    Free(&t);
  }

  // Growth with keep preserves the contents and the temporary bit.
  std::memcpy(s.data, "Frohe Weihnachten", 17);
  ASSERT_TRUE(StringResize(&s, 17, true));
  s.len |= TEMP_STRING_BIT;
  ASSERT_TRUE(StringResize(&s, 300, true));
  EXPECT_EQ(std::string(s.data, 17), "Frohe Weihnachten");
  EXPECT_EQ(s.len, TEMP_STRING_BIT | 300u);
  EXPECT_EQ(s.size, 360);
  Free(&s);
}

TEST_F(StringsTest, AllocationFailureFallsBackThenEmpties) {
  // The rounded request is refused, the exact one is served.
  LimitAllocations(101);
  RtString s{};
  ASSERT_NE(StringAlloc(&s, 100), nullptr);
  EXPECT_EQ(s.size, 100);
  EXPECT_EQ((std::vector<size_t>{129, 101}), gate_requests);

  // Growth with keep that cannot be had at all leaves the old buffer as it was.
  std::memcpy(s.data, "kept", 5);
  LimitAllocations(0);
  EXPECT_FALSE(StringResize(&s, 500, true));
  EXPECT_STREQ(s.data, "kept");
  EXPECT_EQ(StringLength(&s), 100);
  // Without keep the descriptor ends empty.
  EXPECT_FALSE(StringResize(&s, 500, false));
  EXPECT_EQ(s.data, nullptr);
  EXPECT_EQ(s.len, 0u);
  EXPECT_EQ(s.size, 0);
  EXPECT_EQ(StringAlloc(&s, 3), nullptr);
  EXPECT_EQ(s.data, nullptr);

  // Temporaries: the pool descriptor goes back, the shared empty string comes out.
  EXPECT_EQ(NewTempString(nullptr, 8), nullptr);
  EXPECT_EQ(MakeCharString(1, 'x'), NullString());
  EXPECT_EQ(ConvertCodePage(TempString("abc", 3), 65001, 437), NullString());

  // Assignment of a literal ends with an empty destination and the source released.
  RtString dest{};
  StringAssign(&dest, DESCRIPTOR_SIZE, TempString("Bitte", 5), DESCRIPTOR_SIZE, false, true);
  EXPECT_EQ(dest.data, nullptr);
  EXPECT_EQ(dest.len, 0u);
}

TEST_F(StringsTest, LengthsNearTheThirtyOneBitLimitStayInRange) {
  // The gate refuses everything, so no huge block is really taken; what matters is that the
  // sizes asked for are computed without overflow and fit the descriptor's 31-bit capacity.
  struct Case { int32_t length; size_t alloc_request; size_t resize_request; };
  const Case cases[] = {
      {0x7FFFFFE0, 0x7FFFFFE1u, 0x80000000u},
      {0x7FFFFFE1, 0x80000000u, 0x80000000u},
      {0x7FFFFFFF, 0x80000000u, 0x80000000u},
  };
  for (const Case& c : cases) {
    LimitAllocations(1 << 20);
    RtString s{};
    EXPECT_EQ(StringAlloc(&s, c.length), nullptr);
    ASSERT_FALSE(gate_requests.empty());
    EXPECT_EQ(gate_requests.front(), c.alloc_request) << c.length;
    EXPECT_EQ(s.len, 0u);
    gate_requests.clear();
    EXPECT_FALSE(StringResize(&s, c.length, false));
    ASSERT_FALSE(gate_requests.empty());
    EXPECT_EQ(gate_requests.front(), c.resize_request) << c.length;
    EXPECT_EQ(s.data, nullptr);
    EXPECT_EQ(NewTempString(nullptr, c.length), nullptr);
  }
  RtString s{};
  EXPECT_EQ(StringAlloc(&s, -1), nullptr);
  EXPECT_FALSE(StringResize(&s, -1, true));
  EXPECT_EQ(NewTempString(nullptr, -1), nullptr);
  EXPECT_EQ(MakeCharString(-2), NullString());
  EXPECT_EQ(MakeCharString(0), NullString());
}

TEST_F(StringsTest, AssignToDescriptors) {
  // A temporary string hands its buffer over; the pool descriptor goes back.
  RtString dest{};
  RtString* temp = MakeCharString(5, 'H', 'a', 'l', 'l', 'o');
  char* buffer = temp->data;
  StringAssign(&dest, DESCRIPTOR_SIZE, temp, DESCRIPTOR_SIZE, false, true);
  EXPECT_EQ(dest.data, buffer);
  EXPECT_EQ(dest.len, 5u);
  EXPECT_EQ(Text(&dest), "Hallo");

  // A literal is copied; similar lengths reuse the buffer.
  static const char long_text[] = "0123456789012345678901234567890123456789012345678901234567890";
  StringAssign(&dest, DESCRIPTOR_SIZE, TempString(long_text, 40), DESCRIPTOR_SIZE, false, false);
  EXPECT_EQ(dest.size, 72);
  char* reused = dest.data;
  StringAssign(&dest, DESCRIPTOR_SIZE, TempString(long_text, 60), DESCRIPTOR_SIZE, false, false);
  EXPECT_EQ(dest.data, reused);
  EXPECT_EQ(Text(&dest), std::string(long_text, 60));
  EXPECT_EQ(dest.data[60], '\0');

  // A part of the destination assigned to it (a$ = MID$(a$, 3, 5)).
  StringAssign(&dest, DESCRIPTOR_SIZE, TempString(dest.data + 2, 5), DESCRIPTOR_SIZE, false, false);
  EXPECT_EQ(Text(&dest), "23456");

  // A plain zero-terminated source; then the empty string frees the buffer.
  StringAssign(&dest, DESCRIPTOR_SIZE, "Schnee", 0, false, false);
  EXPECT_EQ(Text(&dest), "Schnee");
  StringAssign(&dest, DESCRIPTOR_SIZE, "", 1, false, false);
  EXPECT_EQ(dest.data, nullptr);
  EXPECT_EQ(dest.size, 0);

  // Null destination and the shared empty string only release the source.
  StringAssign(nullptr, DESCRIPTOR_SIZE, TempString("x", 1), DESCRIPTOR_SIZE, false, false);
  StringAssign(NullString(), DESCRIPTOR_SIZE, MakeCharString(1, 'x'), DESCRIPTOR_SIZE, false, false);
  EXPECT_EQ(NullString()->data, nullptr);
  EXPECT_EQ(NullString()->len, 0u);
}

TEST_F(StringsTest, AssignToFixedBuffers) {
  struct Case { const char* source; int32_t dest_size; bool fill_rest; const char* expected; int expected_bytes; };
  // Buffers start as 8 'x' bytes; expected lists all 8 bytes.
  const Case cases[] = {
      {"abcdef", 4, false, "abc\0xxxx", 8},
      {"ab", 8, false, "ab\0xxxxx", 8},
      {"ab", 8, true, "ab\0\0\0\0\0\0", 8},
      {"abcdefgh", 8, true, "abcdefg\0", 8},
      {"abc", 0, true, "abc\0xxxx", 8},  // 0: no limit, nothing to fill
      {"", 8, false, "\0xxxxxxx", 8},
  };
  for (const Case& c : cases) {
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    StringAssign(buffer, c.dest_size, TempStringZ(c.source), DESCRIPTOR_SIZE, c.fill_rest, false);
    EXPECT_EQ(std::string(buffer, 8), std::string(c.expected, c.expected_bytes))
        << c.source << " into " << c.dest_size;
  }
  // A fixed-length source without a terminator is read only up to its size.
  const char unterminated[4] = {'w', 'x', 'y', 'z'};
  RtString dest{};
  StringAssign(&dest, DESCRIPTOR_SIZE, unterminated, 4, false, true);
  EXPECT_EQ(Text(&dest), "wxyz");
  Free(&dest);
}

TEST_F(StringsTest, CompareResults) {
  struct Case { const char* a; const char* b; int32_t expected; };
  const Case cases[] = {
      {"abc", "abd", -1}, {"abd", "abc", 1}, {"ab", "abc", -1}, {"abc", "ab", 1},
      {"", "", 0},        {"abc", "abc", 0}, {"x", nullptr, 1}, {"", nullptr, 0},
      {nullptr, "x", -1}, {nullptr, nullptr, 0}, {"\xFF", "a", 1},  // bytes compare unsigned
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StringCompare(c.a, 0, c.b, 0), c.expected) << (c.a ? c.a : "null") << " / " << (c.b ? c.b : "null");
    // The same through descriptors, which the comparison releases.
    EXPECT_EQ(StringCompare(TempStringZ(c.a), DESCRIPTOR_SIZE, TempStringZ(c.b), DESCRIPTOR_SIZE), c.expected);
  }
  // The key loop's test: a key's temporary against the empty literal (size 1).
  EXPECT_EQ(StringCompare(NullString(), DESCRIPTOR_SIZE, "", 1), 0);
  EXPECT_EQ(StringCompare(MakeCharString(1, 27), DESCRIPTOR_SIZE, "", 1), 1);
  // Descriptors of equal bytes with embedded zeros compare by length, not by terminator.
  EXPECT_EQ(StringCompare(TempString("a\0b", 3), DESCRIPTOR_SIZE, TempString("a\0c", 3), DESCRIPTOR_SIZE), -1);
}

TEST_F(StringsTest, ConvertCodePageReplacesWhatCannotBeConverted) {
  struct Case { const char* source; int32_t from; int32_t to; const char* expected; };
  const Case cases[] = {
      {"Gr\xC3\xBC\xC3\x9F" "e", 65001, 437, "Gr\x81\xE1" "e"},   // Grüße
      {"Gr\x81\xE1" "e", 437, 65001, "Gr\xC3\xBC\xC3\x9F" "e"},
      {"\xDB\xB0", 437, 65001, "\xE2\x96\x88\xE2\x96\x91"},          // block, light shade
      {"a\xFF" "b\xC3", 65001, 437, "a?b?"},                         // invalid and truncated UTF-8
      {"\xE2\x82\xAC 5", 65001, 437, "? 5"},                         // the euro sign has no CP437 byte
      {"plain", 0, 437, "plain"},
  };
  for (const Case& c : cases) {
    RtString* out = ConvertCodePage(TempStringZ(c.source), c.from, c.to);
    EXPECT_EQ(Text(out), c.expected) << c.source;
    if (out != NullString()) {
      EXPECT_TRUE(out->len & TEMP_STRING_BIT);
      EXPECT_EQ(out->data[StringLength(out)], '\0');
    }
    ReleaseTemp(out);
  }
  // Every byte value of the PC set survives the round trip through UTF-8.
  std::string all;
  for (int i = 1; i < 256; ++i) all.push_back(static_cast<char>(i));
  RtString* utf8 = ConvertCodePage(TempString(all.data(), 255), 437, 65001);
  RtString* back = ConvertCodePage(utf8, 65001, 437);
  EXPECT_EQ(Text(back), all);
  ReleaseTemp(back);

  EXPECT_EQ(ConvertCodePage(TempString("abc", 3), 65001, 99999), NullString());  // no such set
  EXPECT_EQ(ConvertCodePage(TempString("", 0), 65001, 437), NullString());
  EXPECT_EQ(ConvertCodePage(nullptr, 65001, 437), NullString());
}

}  // namespace
}  // namespace kx::rt
