#include "keyblob/wipe.h"

#include <atomic>

void wipeBytes(void* data, std::size_t size) {
  if (data == nullptr) {
    return;
  }
  // Each byte stored through a volatile pointer: the compiler may not drop
  // the stores, even to memory about to be freed.
  auto* bytes = static_cast<volatile unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = 0;
  }
  std::atomic_signal_fence(std::memory_order_seq_cst);
}
