// SPDX-License-Identifier: GPL-2.0-or-later
// Runtime context, error state, context slots, the runtime lock, the processor word and the
// start-up/exit sequence.
#include "runtime/runtime.h"

#include <cfenv>
#include <cstdlib>
#include <cstring>
#include <new>
#include <semaphore>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace kx::rt {

void ResetConsoleState();  // console.cpp

namespace {

RuntimeContext runtime_context;
int32_t init_count = 0;
void* context_slots[5];
uint32_t cpu_word = 0;
bool simd_allowed = true;
bool startup_list_done = false;

// The exit-time destructor list holds one entry.
void (*const destructor_list[])() = {RuntimeFinish};

void RunDestructors() {
  for (auto* entry : destructor_list) entry();
}

}  // namespace

RuntimeContext& Runtime() { return runtime_context; }

int32_t SetError(int32_t code) {
  auto* ctx = static_cast<ErrorContext*>(GetContextSlot(CONTEXT_SLOT_ERROR, sizeof(ErrorContext)));
  if (ctx) ctx->last_error = code;
  return code;
}

int32_t LastError() {
  auto* ctx = static_cast<ErrorContext*>(GetContextSlot(CONTEXT_SLOT_ERROR, sizeof(ErrorContext)));
  return ctx ? ctx->last_error : 0;
}

void* GetContextSlot(int index, size_t size) {
  if (index < 0 || index > 4) return nullptr;
  if (!context_slots[index]) context_slots[index] = std::calloc(1, size);
  return context_slots[index];
}

struct RuntimeLock {
  std::binary_semaphore semaphore{1};
};

RuntimeLock* LockCreate() { return new (std::nothrow) RuntimeLock; }

void LockDestroy(RuntimeLock* lock) { delete lock; }

void LockAcquire(RuntimeLock* lock) {
  if (lock) lock->semaphore.acquire();
}

void LockRelease(RuntimeLock* lock) {
  if (lock) lock->semaphore.release();
}

uint32_t CpuIdentify() {
  if (cpu_word == 0) {
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
      uint32_t family = (eax >> 8) & 0xF;
      uint32_t word = family << 24;
      if (family == 15) word |= ((eax >> 16) & 0xF) << 28;
      word |= edx & 0x00FFFFFF;
      // No packed SIMD without SSE2 (EDX bit 26, always there on x86-64); the graphics core
      // also asks that its vector target be at least SSSE3.
      if (!(edx & (1u << 26))) word &= ~CPU_HAS_SIMD;
      cpu_word = word;
    } else {
      cpu_word = 0x04000000;
    }
#elif defined(__aarch64__)
    cpu_word = 0x04000000 | CPU_HAS_SIMD;  // Advanced SIMD (NEON) is part of every AArch64 core
#else
    cpu_word = 0x04000000;  // no packed-SIMD set of our own on this processor
#endif
  }
  return simd_allowed ? cpu_word : (cpu_word & ~CPU_HAS_SIMD);
}

void CpuAllowSimd(bool allow) {
  CpuIdentify();
  simd_allowed = allow;
}

char* ProgramFileName(char* buffer, size_t size) {
  if (!buffer || size == 0) return buffer;
  ssize_t n = readlink("/proc/self/exe", buffer, size - 1);
  if (n < 0) n = 0;
  buffer[n] = '\0';
  char* slash = std::strrchr(buffer, '/');
  return slash ? slash + 1 : buffer;
}

void RuntimeStartup() {
  if (init_count++ != 0) return;
  std::memset(&runtime_context, 0, sizeof runtime_context);
  // Round to nearest; arithmetic that wants the 64-bit mantissa uses long double.
  std::fesetround(FE_TONEAREST);
  ResetConsoleState();
}

void RuntimeFinish() { --init_count; }

int32_t RuntimeInitCount() { return init_count; }

void RunStartupList() {
  if (startup_list_done) return;
  startup_list_done = true;
  // Entries run from the last to the first: RuntimeStartup, then the exception-support set-up,
  // which C++ needs no code for.
  RuntimeStartup();
  std::atexit(RunDestructors);
}

void RuntimeInit(int32_t argc, char** argv, int32_t language_mode) {
  runtime_context.argc = argc;
  runtime_context.argv = argv;
  runtime_context.language_mode = language_mode;
}

void RuntimeEnd(int32_t code) { std::exit(code); }

void RegisterExitHandler(void (*handler)()) { std::atexit(handler); }

}  // namespace kx::rt
