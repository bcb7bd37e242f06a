// Exhausted memory is not an error the host can report or recover from: a failed allocation
// writes one line naming its size and ends the process at once, without unwinding.
#include <cstddef>
#include <cstdlib>
#include <new>

#include "src/platform/process_end.h"

namespace {

// Serves every operator new below; the forms without an alignment pass 0 and so take the malloc
// branch. It never returns null.
void* allocate(std::size_t size, std::size_t alignment) {
  void* p = nullptr;
  // malloc already aligns for max_align_t. Larger powers of two go to posix_memalign, which needs
  // a multiple of the pointer size.
  if (alignment <= alignof(std::max_align_t)) {
    // malloc(0) may answer null, which would be mistaken for exhausted memory below, so an empty
    // request takes one byte.
    p = std::malloc(size ? size : 1);
  } else if (posix_memalign(&p, alignment, size ? size : 1) != 0) {
    // A failed posix_memalign need not leave the pointer null, and the test below relies on that.
    p = nullptr;
  }
  if (!p) kestrova::platform::allocation_failed(size);
  return p;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size, 0); }
void* operator new[](std::size_t size) { return allocate(size, 0); }
// The nothrow forms also end the process on failure, so a caller's null test never fires.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) {
  return allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return allocate(size, static_cast<std::size_t>(a));
}
// free() takes back blocks of both malloc and posix_memalign, so no delete needs the size or
// alignment.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
