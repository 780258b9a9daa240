#include <malloc.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "blob/libcrypto_memory.h"
#include "keyblob/wipe.h"

namespace {

void* allocate(std::size_t size, const char*, int) {
  return std::malloc(size);
}

void release(void* block, const char*, int) {
  if (block != nullptr) {
    wipeBytes(block, malloc_usable_size(block));
    std::free(block);
  }
}

// Never the system's realloc, which frees a block it moves without wiping it.
// libcrypto itself turns a size of 0 into a free and a null block into a
// malloc before it comes here.
void* reallocate(void* block, std::size_t size, const char* file, int line) {
  if (block == nullptr) {
    return allocate(size, file, line);
  }
  const std::size_t held = malloc_usable_size(block);
  void* moved = std::malloc(size);
  if (moved == nullptr) {
    return nullptr;  // the old block stays the caller's
  }
  std::memcpy(moved, block, std::min(held, size));
  release(block, file, line);
  return moved;
}

}  // namespace

bool wipeLibcryptoMemory() {
  return CRYPTO_set_mem_functions(allocate, reallocate, release) == 1;
}
