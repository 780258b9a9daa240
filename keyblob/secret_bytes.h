// Bytes that may be key material, wiped when their storage is given back: an
// allocator that wipes what it frees, and the byte vector that uses it. The
// storage goes, and is wiped, when the vector is destroyed or assigned a new
// one (`bytes = SecretBytes()`); clear() alone keeps it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "keyblob/wipe.h"

template <typename T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <typename U>
  explicit WipingAllocator(const WipingAllocator<U>&) {}

  T* allocate(std::size_t count) { return std::allocator<T>().allocate(count); }
  void deallocate(T* data, std::size_t count) {
    wipeBytes(data, count * sizeof(T));
    std::allocator<T>().deallocate(data, count);
  }
  template <typename U>
  bool operator==(const WipingAllocator<U>&) const {
    return true;
  }
};

// Bytes wiped when they go.
using SecretBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;
