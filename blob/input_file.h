// An input file read whole, within a size limit, for untrusted input: only a
// regular file is read (never a FIFO, a device or a folder, which could block
// or never end), and never more than the limit.
#pragma once

#include <cstddef>
#include <string>

#include "keyblob/secret_bytes.h"

// Key blobs and key files are a few kilobytes: an RSA key of 16384 bits in
// PEM is about 13 KiB.
inline constexpr std::size_t kInputLimit = 1 << 20;

// The file's bytes, or false with `reason`.
// "-" is standard input, read up to the limit.
bool readInputFile(const std::string& path, std::size_t limit, SecretBytes& bytes,
                   std::string& reason);
