// The run's reusable byte buffer for one exported key blob at a time, in
// wiped memory (SecretBytes): its content is wiped before every resize, when
// it is released, and so as soon as the blob's file is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "keyblob/secret_bytes.h"

class ExportBuffer {
 public:
  ExportBuffer() = default;
  ExportBuffer(const ExportBuffer&) = delete;
  ExportBuffer& operator=(const ExportBuffer&) = delete;

  // Discards the content and leaves exactly `size` zero bytes. False when the
  // memory cannot be had; the buffer is then empty.
  bool resize(std::size_t size);

  // Wipes and frees the content; the buffer is empty afterwards.
  void release();

  std::uint8_t* data() { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  SecretBytes bytes_;
};
