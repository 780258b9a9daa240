#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "blob/input_file.h"

namespace {

// Reads to the end, but never more than one byte past the limit.
bool readToEnd(int fd, std::size_t limit, SecretBytes& bytes, std::string& reason) {
  bytes.assign(limit + 1, 0);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      reason = std::strerror(errno);
      return false;
    }
    if (got == 0) {
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  if (done > limit) {
    reason = "too large for a key (more than " + std::to_string(limit) + " bytes)";
    return false;
  }
  return true;
}

}  // namespace

bool readInputFile(const std::string& path, std::size_t limit, SecretBytes& bytes,
                   std::string& reason) {
  if (path == "-") {
    return readToEnd(STDIN_FILENO, limit, bytes, reason);
  }
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  struct stat status {};
  bool read = false;
  if (fstat(fd, &status) != 0) {
    reason = std::strerror(errno);
  } else if (S_ISDIR(status.st_mode)) {
    reason = std::strerror(EISDIR);
  } else if (!S_ISREG(status.st_mode)) {
    reason = "not a regular file";
  } else if (static_cast<std::uint64_t>(status.st_size) > limit) {
    reason = "too large for a key (" + std::to_string(status.st_size) + " bytes; at most " +
             std::to_string(limit) + ")";
  } else {
    read = readToEnd(fd, limit, bytes, reason);  // it may have grown since fstat
  }
  (void)close(fd);  // read-only: nothing to lose
  return read;
}
