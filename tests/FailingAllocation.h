// Memory that runs out on demand: the global allocation functions replaced
// by ones that, once `armed`, let `allowed` allocations succeed and fail
// every one after. A test program includes this in its one source file (a
// program can replace the allocation functions only once).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace failing_allocation {

inline bool armed = false;
inline long allowed = 0;  // allocations that still succeed once armed
inline long made = 0;     // allocations since arming

inline void* Allocate(size_t size) {
  if (armed && made++ >= allowed) throw std::bad_alloc();
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

inline void* AllocateOrNull(size_t size) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace failing_allocation

void* operator new(size_t size) { return failing_allocation::Allocate(size); }
void* operator new[](size_t size) { return failing_allocation::Allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return failing_allocation::AllocateOrNull(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return failing_allocation::AllocateOrNull(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }
