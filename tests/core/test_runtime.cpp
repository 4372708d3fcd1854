// SPDX-License-Identifier: GPL-2.0-or-later
// Runtime start-up, error state, context slots, locks and the processor word.
#include <gtest/gtest.h>

#include <cerrno>  // program_invocation_short_name

#include "runtime/runtime.h"

namespace kx::rt {
namespace {

TEST(Runtime, SetErrorStoresAndReturnsTheCode) {
  EXPECT_EQ(SetError(4), 4);
  EXPECT_EQ(LastError(), 4);
  EXPECT_EQ(SetError(0), 0);
  EXPECT_EQ(LastError(), 0);
}

TEST(Runtime, ContextSlotIsCreatedOnceAndKept) {
  void* first = GetContextSlot(2, 16);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetContextSlot(2, 4096), first);
  EXPECT_EQ(GetContextSlot(5, 16), nullptr);
}

TEST(Runtime, NullLockDoesNothing) {
  LockAcquire(nullptr);
  LockRelease(nullptr);
  LockDestroy(nullptr);
  RuntimeLock* lock = LockCreate();
  LockAcquire(lock);
  LockRelease(lock);
  LockDestroy(lock);
}

TEST(Runtime, CpuWordIsCachedAndReportsFamily) {
  uint32_t word = CpuIdentify();
  EXPECT_NE(word, 0u);
  EXPECT_EQ(CpuIdentify(), word);
#if defined(__x86_64__) || defined(__aarch64__)
  EXPECT_NE(word & CPU_HAS_SIMD, 0u);  // every x86-64 has MMX and SSE2, every AArch64 NEON
  CpuAllowSimd(false);
  EXPECT_EQ(CpuIdentify() & CPU_HAS_SIMD, 0u);
  CpuAllowSimd(true);
  EXPECT_EQ(CpuIdentify(), word);
#endif
}

TEST(Runtime, ProgramFileNameIsTheLastPathPart) {
  char buffer[4096];
  const char* name = ProgramFileName(buffer, sizeof buffer);
  EXPECT_STREQ(name, program_invocation_short_name);  // this test program's own name
}

TEST(Runtime, SecondStartupOnlyCounts) {
  RunStartupList();
  int32_t before = RuntimeInitCount();
  RuntimeInit(3, nullptr, 7);
  RuntimeStartup();
  EXPECT_EQ(RuntimeInitCount(), before + 1);
  EXPECT_EQ(Runtime().language_mode, 7);  // not cleared by the second start-up
  RuntimeFinish();
  RuntimeInit(0, nullptr, 0);
}

}  // namespace
}  // namespace kx::rt
