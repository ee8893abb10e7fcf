// The allocation fault of the tests' build (seam.h): operator new replaced in
// the test program, counting while a fault is armed; the Nth counted
// allocation fails. The reader library is C to its callers and never
// throws, so its own allocations (it is a C++ emulator here) are not
// counted: the reader's calls are wrapped below and pause the count.
#include <dlfcn.h>

#include <cstdlib>
#include <new>

#include "comm.h"
#include "seam.h"

namespace testenv {
namespace {

struct AllocFault {
  long left = 0;  // > 0: armed; the allocation that brings it to 0 fails
  bool fired = false;
};

AllocFault &Alloc() {
  static AllocFault fault;
  return fault;
}

// Whether this allocation is the one that fails.
bool Fails() {
  AllocFault &a = Alloc();
  if (a.left <= 0 || AllocationPaused()) return false;
  if (--a.left > 0) return false;
  a.fired = true;
  return true;
}

void *Allocate(std::size_t size) {
  if (Fails()) throw std::bad_alloc();
  if (void *p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

void *AllocateOrNull(std::size_t size) noexcept {
  if (Fails()) return nullptr;
  return std::malloc(size ? size : 1);
}

}  // namespace

void FailAllocation(long nth) { Alloc() = AllocFault{nth, false}; }
void ClearAllocationFault() { Alloc() = AllocFault{}; }
bool AllocationFailed() { return Alloc().fired; }

}  // namespace testenv

// Every form the library or the C++ runtime may call, each pair on malloc
// and free, so that a sanitizer's own operators never meet ours.
void *operator new(std::size_t size) { return testenv::Allocate(size); }
void *operator new[](std::size_t size) { return testenv::Allocate(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return testenv::AllocateOrNull(size); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return testenv::AllocateOrNull(size); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }

// The reader's five calls, forwarded to libcomm.so with the count paused.
namespace {

template <typename F>
F Real(const char *name) {
  static_assert(sizeof(F) == sizeof(void *));
  void *f = dlsym(RTLD_NEXT, name);
  // A linker that drops a library all of whose calls the program defines.
  if (!f) f = dlsym(dlopen("libcomm.so.0", RTLD_NOW | RTLD_GLOBAL), name);
  if (!f) std::abort();
  F real;
  __builtin_memcpy(&real, &f, sizeof f);
  return real;
}

}  // namespace

extern "C" {

int32_t GetNew(int32_t com, char *status, char *card_no, char *card_data, int32_t timeout) {
  static auto real = Real<decltype(&GetNew)>("GetNew");
  testenv::AllocationPause pause;
  return real(com, status, card_no, card_data, timeout);
}

int32_t Down(int32_t com, const char *request, const char *server_ip, int32_t port, int32_t code,
             char *status, char *result1, char *result2, char *result3, char *result4, char *result5,
             int32_t timeout) {
  static auto real = Real<decltype(&Down)>("Down");
  testenv::AllocationPause pause;
  return real(com, request, server_ip, port, code, status, result1, result2, result3, result4, result5,
              timeout);
}

int32_t EraseInfo(int32_t com, const char *request, char *status, int32_t timeout) {
  static auto real = Real<decltype(&EraseInfo)>("EraseInfo");
  testenv::AllocationPause pause;
  return real(com, request, status, timeout);
}

int32_t Purchase(int32_t com, const char *record, const char *amount, char *result1, char *result2,
                 char *result3, int32_t timeout) {
  static auto real = Real<decltype(&Purchase)>("Purchase");
  testenv::AllocationPause pause;
  return real(com, record, amount, result1, result2, result3, timeout);
}

int32_t Mod(int32_t com, const char *update, char *status, int32_t timeout) {
  static auto real = Real<decltype(&Mod)>("Mod");
  testenv::AllocationPause pause;
  return real(com, update, status, timeout);
}

}  // extern "C"
