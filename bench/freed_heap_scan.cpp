// freed_heap_scan.so, loaded with LD_PRELOAD: counts the blocks freed with a
// secret in them. Every block handed to free() (or given up by realloc) is
// searched, before it goes, for the number in TARNWICK_SCAN_HEX, big-endian
// (as our buffers hold numbers) and little-endian (as libcrypto's and GMP's
// limbs hold them on this machine). At exit the count goes to standard error
// (and, with TARNWICK_SCAN_TRACE set, where each such block was freed):
//
//   freed blocks holding the secret: N
//
// For example, the count for an RSA key's first prime while tarnwick-blob
// imports it:
//
//   p=$(openssl pkey -in key.pem -text -noout | sed -n '/^prime1:/,/^prime2:/p' |
//       grep -v prime | tr -d ' :\n')
//   export TARNWICK_SCAN_HEX=$p LD_PRELOAD=build/bench/libfreed_heap_scan.so
//   build/bench/tarnwick-blob import --out key.blob key.pem
#include <execinfo.h>
#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// glibc's own, under the names it exports for such wrappers.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" void __libc_free(void* ptr);
extern "C" void* __libc_realloc(void* ptr, size_t size);
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

namespace {

constexpr std::size_t kMaxSecret = 2048;
std::uint8_t bigEndian[kMaxSecret];
std::uint8_t littleEndian[kMaxSecret];
std::size_t secretSize = 0;
std::atomic<long> found{0};
bool ready = false;
bool tracing = false;
thread_local bool inTrace = false;

int hexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

bool contains(const std::uint8_t* block, std::size_t size, const std::uint8_t* needle) {
  if (size < secretSize) {
    return false;
  }
  for (std::size_t at = 0; at + secretSize <= size; ++at) {
    if (block[at] == needle[0] && std::memcmp(block + at, needle, secretSize) == 0) {
      return true;
    }
  }
  return false;
}

void scan(void* block) {
  if (!ready || block == nullptr) {
    return;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(block);
  const std::size_t size = malloc_usable_size(block);
  if (contains(bytes, size, bigEndian) || contains(bytes, size, littleEndian)) {
    ++found;
    // With TARNWICK_SCAN_TRACE set, where each such block was freed.
    if (tracing && !inTrace) {
      inTrace = true;
      void* frames[24];
      const int count = backtrace(frames, 24);
      (void)std::fprintf(stderr, "--- block of %zu bytes\n", size);
      backtrace_symbols_fd(frames, count, 2);
      inTrace = false;
    }
  }
}

void report() {
  (void)std::fprintf(stderr, "freed blocks holding the secret: %ld\n", found.load());
}

__attribute__((constructor)) void setUp() {
  const char* hex = std::getenv("TARNWICK_SCAN_HEX");
  if (hex == nullptr) {
    return;
  }
  const std::size_t digits = std::strlen(hex);
  if (digits < 16 || digits % 2 != 0 || digits / 2 > kMaxSecret) {
    return;
  }
  secretSize = digits / 2;
  for (std::size_t i = 0; i < secretSize; ++i) {
    const int high = hexValue(hex[2 * i]);
    const int low = hexValue(hex[2 * i + 1]);
    if (high < 0 || low < 0) {
      return;
    }
    bigEndian[i] = static_cast<std::uint8_t>(high * 16 + low);
    littleEndian[secretSize - 1 - i] = bigEndian[i];
  }
  tracing = std::getenv("TARNWICK_SCAN_TRACE") != nullptr;
  ready = std::atexit(report) == 0;
}

}  // namespace

extern "C" void free(void* ptr) {
  scan(ptr);
  __libc_free(ptr);
}

extern "C" void* realloc(void* ptr, size_t size) {
  // A block that moves is freed by the system's realloc: scanned first.
  scan(ptr);
  return __libc_realloc(ptr, size);
}
