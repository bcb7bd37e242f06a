// Exhausted memory is not an error the host can report or recover from: a failed allocation
// writes one line naming its size and ends the process at once, without unwinding.
#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#include "src/platform/process_end.h"

namespace {

void* allocate(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) kestrova::platform::allocation_failed(size);
  return p;
}

// The C runtime has no aligned malloc that free() takes back: these blocks come from
// _aligned_malloc and go back through _aligned_free, which the aligned deletes below use.
void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
  void* p = ::_aligned_malloc(size ? size : 1, static_cast<std::size_t>(alignment));
  if (!p) kestrova::platform::allocation_failed(size);
  return p;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return allocate_aligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocate_aligned(size, a); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate_aligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate_aligned(size, a);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { ::_aligned_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { ::_aligned_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { ::_aligned_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { ::_aligned_free(p); }
