/*
 * Releases the old content first, so a failed allocation leaves the buffer empty rather than
 * stale.
 */
#include "app/export_buffer.h"

#include <new>

bool ExportBuffer::resize(std::size_t size) {
  release();
  try {
    bytes_.assign(size, 0);
  } catch (const std::bad_alloc&) {
    release();
    return false;
  }
  return true;
}

void ExportBuffer::release() {
  bytes_ = SecretBytes();  // the storage goes, wiped
}
