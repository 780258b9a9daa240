/*
 * Turns a --passin or --passout argument into a PassphraseSource, then lets a Passphrase fetch the
 * text on the first get. The text comes from the argument itself, an environment variable, the
 * first line of a file or descriptor, or the terminal. Both the value and any failure reason are
 * kept, so later calls repeat the first outcome without reading or asking again.
 */
#include "blob/passphrase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace {

// A passphrase is a line; a file of more than this is not one.
constexpr std::size_t kLineLimit = std::size_t{64} * 1024;

const char* const kHowToGive =
    "give it with --passin pass:TEXT, env:VAR, file:PATH or fd:N, or run on a terminal";

// Reads up to the first line end, a byte at a time, so that nothing after it
// is taken from a descriptor that others read too.
bool readLine(int fd, SecretBytes& line, std::string& reason) {
  line.clear();
  line.reserve(256);
  for (;;) {
    std::uint8_t byte = 0;
    const ssize_t got = ::read(fd, &byte, 1);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      reason = std::strerror(errno);
      return false;
    }
    // End of input without a line end still succeeds, so an empty file or descriptor gives an
    // empty passphrase.
    if (got == 0 || byte == '\n') {
      break;
    }
    // The size is checked before the byte is added, so a line of exactly kLineLimit bytes is taken
    // and one more byte is refused.
    if (line.size() >= kLineLimit) {
      reason = "a passphrase of more than " + std::to_string(kLineLimit) + " bytes";
      return false;
    }
    line.push_back(byte);
  }
  // CR LF counts as one line end, so p, w, CR, LF yields pw.
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  return true;
}

bool readFileLine(const std::string& path, SecretBytes& line, std::string& reason) {
  // O_NOCTTY keeps a terminal named as the path from becoming the controlling terminal.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    reason = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat status {};
  bool read = false;
  if (fstat(fd, &status) != 0) {
    reason = path + ": " + std::strerror(errno);
  } else if (S_ISDIR(status.st_mode)) {
    reason = path + ": " + std::strerror(EISDIR);
  } else {
    read = readLine(fd, line, reason);
  }
  (void)::close(fd);  // read-only: nothing to lose
  return read;
}

}  // namespace

std::optional<PassphraseSource> parsePassphraseSource(std::string_view text, std::string& error) {
  // Only the first colon splits, so pass:a:b gives the text a:b; pass: may be empty, while env:
  // and file: need a value.
  const std::size_t colon = text.find(':');
  const std::string_view kind = text.substr(0, colon);
  const std::string_view value =
      colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  PassphraseSource source;
  source.value = std::string(value);
  if (colon == std::string_view::npos) {
    error = "passphrase source '" + std::string(text) +
            "' is not pass:TEXT, env:VAR, file:PATH or fd:N";
    return std::nullopt;
  }
  if (kind == "pass") {
    source.kind = PassphraseSource::Kind::Text;
    return source;
  }
  if (kind == "env" && !value.empty()) {
    source.kind = PassphraseSource::Kind::Environment;
    return source;
  }
  if (kind == "file" && !value.empty()) {
    source.kind = PassphraseSource::Kind::File;
    return source;
  }
  if (kind == "fd") {
    int fd = -1;
    const auto [end, result] = std::from_chars(value.data(), value.data() + value.size(), fd);
    // The whole value must be a non-negative decimal number, so fd:3x, fd: and fd:-1 all reach the
    // error below.
    if (result == std::errc() && end == value.data() + value.size() && !value.empty() && fd >= 0) {
      source.kind = PassphraseSource::Kind::Descriptor;
      source.descriptor = fd;
      return source;
    }
  }
  error =
      "passphrase source '" + std::string(text) + "' is not pass:TEXT, env:VAR, file:PATH or fd:N";
  return std::nullopt;
}

SecretBytes firstLine(const SecretBytes& bytes) {
  auto end = std::find(bytes.begin(), bytes.end(), '\n');
  // end is compared with begin before looking back, so empty input or a leading LF gives an empty
  // line.
  if (end != bytes.begin() && *(end - 1) == '\r') {
    --end;
  }
  return SecretBytes(bytes.begin(), end);
}

const SecretBytes* Passphrase::get(std::string& reason) {
  // Every call after the first returns the kept result, a failure included, so the source is read
  // or the terminal prompted only once.
  if (asked_) {
    reason = reason_;
    return value_ ? &*value_ : nullptr;
  }
  asked_ = true;
  SecretBytes value;
  bool obtained = false;
  switch (source_.kind) {
    case PassphraseSource::Kind::Text:
      value.assign(source_.value.begin(), source_.value.end());
      obtained = true;
      break;
    case PassphraseSource::Kind::Environment: {
      const char* text = std::getenv(source_.value.c_str());
      obtained = text != nullptr;
      if (obtained) {
        // A variable that is set but empty gives an empty passphrase, not a failure.
        value.assign(text, text + std::strlen(text));
      } else {
        reason_ = "a passphrase is needed, and " + source_.value + " is not set";
      }
      break;
    }
    case PassphraseSource::Kind::File:
      obtained = readFileLine(source_.value, value, reason_);
      break;
    case PassphraseSource::Kind::Descriptor:
      obtained = readLine(source_.descriptor, value, reason_);
      if (!obtained) {
        reason_ = "fd:" + std::to_string(source_.descriptor) + ": " + reason_;
      }
      break;
    case PassphraseSource::Kind::Terminal: {
      obtained = askOnTerminal(prompt_, value, reason_);
      // With confirm_, the second answer must equal the first byte for byte; otherwise nothing is
      // kept.
      if (obtained && confirm_) {
        SecretBytes again;
        obtained = askOnTerminal("Again, to confirm: ", again, reason_);
        if (obtained && again != value) {
          obtained = false;
          reason_ = "the two passphrases differ";
        }
      }
      // askOnTerminal leaves reason empty when there is no terminal, so an empty reason here is
      // replaced by how to give a passphrase.
      if (!obtained && reason_.empty()) {
        reason_ = std::string("a passphrase is needed: ") + kHowToGive;
      }
      break;
    }
  }
  if (obtained) {
    value_ = std::move(value);
  }
  // On success reason_ is empty, so the caller's reason is cleared as well.
  reason = reason_;
  return value_ ? &*value_ : nullptr;
}
